#include "failuretext.h"

QString failureText(const RunFailure& f)
{
    using Kind = RunFailure::Kind;
    switch (f.kind) {
        case Kind::NotRecognised:
            return QStringLiteral("%1 is not a stream Halvora recognises").arg(f.path);
        case Kind::NothingToWrite:
            return QStringLiteral(
                       "these settings leave nothing to write: the range would end at frame %1, before its "
                       "start at frame %2")
                .arg(f.rangeEnd)
                .arg(f.rangeStart);
        case Kind::PathConflict:
        case Kind::OutputRefused:
            return f.detail;
        case Kind::NoRoom:
            return QStringLiteral(
                       "not enough room for the output %1: it needs about %2, and its file system has %3 "
                       "free")
                .arg(f.path, sizeText(f.bytesNeeded), sizeText(f.bytesFree));
        case Kind::InputUnreadable:
            return QStringLiteral("cannot read the input %1: %2").arg(f.path, f.detail);
        case Kind::LogIsSymbolicLink:
            return QStringLiteral(
                       "the log %1 is a symbolic link, which is not followed; remove it or choose another "
                       "log path")
                .arg(f.path);
        case Kind::LogUnwritable:
            return QStringLiteral("cannot write the log %1: %2").arg(f.path, f.detail);
        case Kind::OutputUncreatable:
            return QStringLiteral("cannot write the output %1: %2").arg(f.path, f.detail);
        case Kind::OutputIncomplete:
            return QStringLiteral("the output %1 could not be written completely: %2").arg(f.path, f.detail);
        case Kind::InputIncomplete:
            return QStringLiteral("the input %1 could not be read completely: %2").arg(f.path, f.detail);
        case Kind::InputChanged:
            if (f.sizeAnalysed == f.sizeNow)
                return QStringLiteral(
                           "the input %1 changed while it was read: %2 when analysed and now, but modified "
                           "since")
                    .arg(f.path, sizeText(double(f.sizeAnalysed)));
            return QStringLiteral("the input %1 changed while it was read: %2 when analysed, %3 now")
                .arg(f.path, sizeText(double(f.sizeAnalysed)), sizeText(double(f.sizeNow)));
        case Kind::ProcessingFailed:
            return QStringLiteral("processing failed");
        case Kind::LogIncomplete:
            return QStringLiteral("the log %1 could not be written: %2").arg(f.path, f.detail);
        case Kind::OutputNotPlaced:
            return QStringLiteral("the output %1 could not be put in place: %2").arg(f.path, f.detail);
        case Kind::None:
            break;
    }
    return {};
}
