// SPDX-License-Identifier: GPL-3.0-or-later
#include "failuretext.h"

namespace {

// "the output NAME has a file name of 257 bytes; its file system takes at most 255": the name
// and the limit it passes.
QString nameTooLongText(const RunFailure& f)
{
    using Name = RunFailure::Name;
    // The %1 stays open here and is filled with f.nameLimit in the case that uses it, so both
    // messages below share one wording for the limit.
    const QString limit = f.wholePath ? QStringLiteral("the system takes paths of at most %1 bytes")
                                      : QStringLiteral("its file system takes file names of at most %1 bytes");
    const QString size = QStringLiteral("%1 bytes").arg(f.nameBytes);
    // There is no default label; a value without a case falls through to the empty text at the
    // end.
    switch (f.name) {
        case Name::Output:
        case Name::Log:
            // The five texts go into one arg call, which replaces all markers in a single pass, so
            // a "%1" inside the path is not taken for a marker. With wholePath set, 5000 bytes and
            // a limit of 4096, the log's message ends "is a path of 5000 bytes; the system takes
            // paths of at most 4096 bytes".
            return QStringLiteral("the %1 %2 %3 %4; %5")
                .arg(f.name == Name::Log ? QStringLiteral("log") : QStringLiteral("output"), f.path,
                     f.wholePath ? QStringLiteral("is a path of") : QStringLiteral("has a file name of"), size,
                     limit.arg(f.nameLimit));
        case Name::TemporaryOutput:
            // The size belongs to the temporary name while the path shown is the output's, so the
            // output's own name may be within the limit: one of 250 bytes can still fail when its
            // temporary name has 260.
            return QStringLiteral("the output %1 is written under a temporary %2 of %3 first; %4")
                .arg(f.path, f.wholePath ? QStringLiteral("path") : QStringLiteral("name"), size,
                     limit.arg(f.nameLimit));
    }
    return {};
}

}  // namespace

// The kind decides which other fields of the failure are read, so whoever sets a kind must fill
// the fields its case uses here. A kind without a case would give an empty message.
QString failureText(const RunFailure& f)
{
    using Kind = RunFailure::Kind;
    switch (f.kind) {
        case Kind::NotRecognised:
            return QStringLiteral("%1 is not a stream Halvora recognises").arg(f.path);
        case Kind::NothingToWrite:
            // The end comes first in the sentence, hence first in the arguments: a start of 10 and
            // an end of 4 read as "would end at frame 4, before its start at frame 10".
            return QStringLiteral(
                       "these settings leave nothing to write: the range would end at frame %1, before its "
                       "start at frame %2")
                .arg(f.rangeEnd)
                .arg(f.rangeStart);
        // For these two kinds the detail is the whole message, so it has to read as a complete
        // statement that names its own path.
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
            // Equal sizes mean the change shows elsewhere than in the length. Without this branch
            // the message would give the same size twice as if that were the difference.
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
        case Kind::NameTooLong:
            return nameTooLongText(f);
        case Kind::ContainerUnwritten:
            return QStringLiteral("the container %1 could not be written: %2").arg(f.path, f.detail);
        // No failure gives no text; reportRun asks for one only when a run is neither ok nor
        // aborted.
        case Kind::None:
            break;
    }
    return {};
}
