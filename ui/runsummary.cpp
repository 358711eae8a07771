// SPDX-License-Identifier: GPL-3.0-or-later
#include "runsummary.h"

#include <QCoreApplication>
#include <QDir>
#include <QStringList>

#include "bytes/systempath.h"

namespace {

// Free functions have no class context for their translations, so this fixed one stands in for it.
QString tr(const char* text)
{
    return QCoreApplication::translate("Halvora", text);
}

// A path that a narrow label may wrap after each folder separator.
QString wrappable(const QString& path)
{
    QString text = displayPath(QDir::toNativeSeparators(path));
    // U+200B is a zero-width space: unseen, but a place where a line may break. "/a/b" gets one
    // after each slash. The result is for a label only, as the added characters make it a
    // different path.
    text.replace(QDir::separator(), QString(QDir::separator()) + QChar(0x200B));
    return text;
}

// A path, or a text naming paths, as the window shows it: bytes of a name that are not UTF-8 as
// \xHH.
QString shown(const QString& path)
{
    return displayPath(QDir::toNativeSeparators(path));
}

// Picks the sentence by two things: which name was too long, and whether the limit is on the whole
// path or on the file name alone. With 260 bytes against a limit of 255 the output's sentence ends
// "has a file name of 260 bytes; its file system takes file names of at most 255 bytes."
QString nameTooLongSentence(const RunFailure& f)
{
    using Name = RunFailure::Name;
    // Still holds its own %1, which each case fills with nameLimit before the text goes in as %3
    // of the sentence.
    const QString limit = f.wholePath ? tr("the system takes paths of at most %1 bytes")
                                      : tr("its file system takes file names of at most %1 bytes");
    switch (f.name) {
        case Name::Output:
            // The three values go in with one arg call, which replaces them in a single pass, so a
            // "%2" inside a file name is left as it is. Chained calls would replace it.
            return (f.wholePath ? tr("The output path %1 is %2 bytes long; %3.")
                                : tr("The output %1 has a file name of %2 bytes; %3."))
                .arg(shown(f.path), QString::number(f.nameBytes), limit.arg(f.nameLimit));
        case Name::Log:
            return (f.wholePath ? tr("The log path %1 is %2 bytes long; %3.")
                                : tr("The log %1 has a file name of %2 bytes; %3."))
                .arg(shown(f.path), QString::number(f.nameBytes), limit.arg(f.nameLimit));
        case Name::TemporaryOutput:
            // The path named is the output's, while the byte count is that of the temporary name,
            // so the two need not match.
            return (f.wholePath ? tr("The output %1 is written under a temporary path of %2 bytes first; %3.")
                                : tr("The output %1 is written under a temporary name of %2 bytes first; %3."))
                .arg(shown(f.path), QString::number(f.nameBytes), limit.arg(f.nameLimit));
    }
    return {};
}

}  // namespace

// Each kind reads only the fields its sentence names. The text carries no break characters:
// runSummary adds them for its label, and the queue stores the sentence as it is for its rows and
// tooltips. A new kind needs a case here, or its failure is shown without a reason.
QString failureSentence(const RunFailure& f)
{
    using Kind = RunFailure::Kind;
    switch (f.kind) {
        case Kind::NotRecognised:
            return tr("%1 is not a stream Halvora recognises.").arg(shown(f.path));
        case Kind::NothingToWrite:
            // Both numbers are frames: an end of 20 and a start of 50 read as a range ending at
            // frame 20, before its start at frame 50.
            return tr("These settings leave nothing to write: the range would end at frame %1, before its start at "
                      "frame %2.")
                .arg(f.rangeEnd)
                .arg(f.rangeStart);
        case Kind::PathConflict:
            // `detail` is a text here and not a single path, so its separators are left alone and
            // only displayPath is applied.
            return tr("The run would overwrite a file it needs: %1.").arg(displayPath(f.detail));
        case Kind::OutputRefused:
            return tr("The output cannot be written there: %1.").arg(displayPath(f.detail));
        case Kind::NoRoom:
            return tr("Not enough room for the output %1: it needs about %2, and its file system has %3 free.")
                .arg(shown(f.path), sizeText(f.bytesNeeded), sizeText(f.bytesFree));
        case Kind::InputUnreadable:
            return tr("Cannot read the input %1: %2.").arg(shown(f.path), f.detail);
        case Kind::LogIsSymbolicLink:
            return tr("The log %1 is a symbolic link, which is not followed; remove it or choose another log path.")
                .arg(shown(f.path));
        case Kind::LogUnwritable:
            return tr("Cannot write the log %1: %2.").arg(shown(f.path), f.detail);
        case Kind::OutputUncreatable:
            return tr("Cannot write the output %1: %2.").arg(shown(f.path), f.detail);
        case Kind::OutputIncomplete:
            return tr("The output %1 could not be written completely: %2.").arg(shown(f.path), f.detail);
        case Kind::InputIncomplete:
            return tr("The input %1 could not be read completely: %2.").arg(shown(f.path), f.detail);
        case Kind::InputChanged:
            // With equal sizes, two identical figures would look like a contradiction, so this
            // sentence gives the size once and says that the file was modified.
            if (f.sizeAnalysed == f.sizeNow)
                return tr("The input %1 changed while it was read: %2 when analysed and now, but modified since.")
                    .arg(shown(f.path), sizeText(double(f.sizeAnalysed)));
            return tr("The input %1 changed while it was read: %2 when analysed, %3 now.")
                .arg(shown(f.path), sizeText(double(f.sizeAnalysed)), sizeText(double(f.sizeNow)));
        case Kind::ProcessingFailed:
            return tr("Processing failed; the log says why.");
        case Kind::LogIncomplete:
            return tr("The log %1 could not be written: %2.").arg(shown(f.path), f.detail);
        case Kind::OutputNotPlaced:
            return tr("The output %1 could not be put in place: %2.").arg(shown(f.path), f.detail);
        case Kind::NameTooLong:
            return nameTooLongSentence(f);
        case Kind::ContainerUnwritten:
            return tr("The container %1 could not be written: %2.").arg(shown(f.path), f.detail);
        case Kind::None:
            break;
    }
    // Reached for None, where there is nothing to explain; the callers here ask only after a run
    // that did not succeed.
    return {};
}

// Builds an outcome part and a log part, one line each, or two for a success. `aborted` is the
// caller's word and wins over the result, so a stopped run is not described as a failure. The log
// line is added in all three cases, since a run that stopped or failed may have left a log.
QString runSummary(const RunResult& result, bool aborted)
{
    QStringList lines;
    if (aborted) {
        lines << tr("Aborted.");
    } else if (result.ok()) {
        const RunCounts& counts = result.counts;
        lines << tr("Finished OK. Written: %1").arg(wrappable(result.outputPath));
        // The count means different things by unit: sample frames are reported as samples,
        // anything else as frames.
        const QString written =
            counts.unit == RunCounts::Unit::SampleFrames ? tr("Samples written: %1.") : tr("Frames written: %1.");
        // The pointer to the log is given only when there is something to look up; a count of 0 is
        // still stated.
        const QString errors =
            counts.errors() > 0 ? tr("Errors counted: %1 (see the log).") : tr("Errors counted: %1.");
        lines << written.arg(counts.written) + QLatin1Char(' ') + errors.arg(counts.errors());
    } else {
        // The whole sentence goes through wrappable, so the paths inside it can break in the label
        // too.
        lines << tr("Finished with error. %1").arg(wrappable(failureSentence(result.failure)));
    }
    // Tested first, because logBesideOutput says something only about a log that exists.
    if (result.logPath.isEmpty())
        lines << tr("No log was written.");
    else if (result.logBesideOutput)
        lines << tr("Log (beside the output: the input's folder takes none): %1").arg(wrappable(result.logPath));
    else
        lines << tr("Log: %1").arg(wrappable(result.logPath));
    return lines.join(QLatin1Char('\n'));
}
