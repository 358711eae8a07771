/*
 * Runs files through the engine: it opens descriptors, wraps them in sources, sinks and streams,
 * and hands those to a format's analyser or processor. analyseFile picks the format by extension,
 * while runProcessing goes by the format id the analysis carries. A run keeps a fixed order: path
 * conflicts are ruled out, the log header is written, output, input and log are opened, and the
 * processor is called. Then the output is flushed and closed, and the first error found, looking
 * at writing, then reading, then processing, becomes the text of the RunResult.
 */
#include "processingrun.h"

#include <QDir>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "formats.h"
#include "report.h"
#include "runlog.h"
#include "streams.h"

namespace {

// An open file descriptor, closed when it goes.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd(fd) {}
    ~Descriptor() { close(); }
    // A copy would close the same number twice, perhaps after the system had given it to another
    // file.
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd; }
    explicit operator bool() const { return fd >= 0; }
    // Closes it; returns the error of the close, 0 when none.
    int close()
    {
        if (fd < 0) return 0;
        const int result = ::close(fd);
        // Cleared even when ::close failed, so that the destructor does not close the number
        // again.
        fd = -1;
        return result == 0 ? 0 : errno;
    }

private:
    int fd;
};

int openFile(const QString& path, int flags)
{
    // The mode matters only with O_CREAT: a new file gets 0666 less the umask. O_CLOEXEC closes
    // the descriptor in any program this process executes.
    return ::open(path.toUtf8().constData(), flags | O_CLOEXEC, 0666);
}
constexpr int forReading = O_RDONLY;
constexpr int forWriting = O_WRONLY | O_CREAT | O_TRUNC;
constexpr int forAppending = O_WRONLY | O_CREAT | O_APPEND;

QString errorText(int errorNumber)
{
    return QString::fromLocal8Bit(std::strerror(errorNumber));
}

// The log's header blocks: the input block empties the log, the target block is appended.
void writeLogHeader(const QString& logPath, const StreamInfo& info, const Target& target)
{
    // Each call opens and closes the log by itself. A failed open is passed over here;
    // runProcessing opens the log again later and reports a failure of that open.
    const auto write = [&](int flags, const QString& text) {
        Descriptor fd(openFile(logPath, flags));
        if (!fd) return;
        FileSink sink(fd.get());
        OutputStream(sink).write(text.toUtf8());
    };
    write(forWriting, logInputInfo(info));
    write(forAppending, logTargetInfo(info, target));
}

}  // namespace

bool namesSameFile(const QString& a, const QString& b)
{
    struct stat sa {
    }, sb{};
    // Device and inode together identify a file, and stat follows symbolic links. The test needs
    // both paths to exist.
    if (::stat(a.toUtf8().constData(), &sa) == 0 && ::stat(b.toUtf8().constData(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    // Reached when either path cannot be looked at, such as an output not yet created. Only the
    // spelling counts then: from the folder /a, "x/../b" and "/a/b" both become "/a/b".
    return QDir::cleanPath(QFileInfo(a).absoluteFilePath()) == QDir::cleanPath(QFileInfo(b).absoluteFilePath());
}

Analysis analyseFile(const QString& path)
{
    Descriptor fd(openFile(path, forReading));
    if (!fd) {
        Analysis a = Analysis::unrecognised();
        a.outcome = Analysis::Outcome::Unreadable;
        return a;
    }
    const StreamFormat* format = formatForExtension(extensionOf(path));
    // Returns before a byte is read; the extension alone decides this.
    if (!format) return Analysis::unrecognised();
    FileSource source(fd.get());
    InputStream input(source);
    Analysis a = format->analyse(input);
    if (!a.recognised()) a.info.fileType = QStringLiteral("unknown");
    return a;
}

QString overwriteConflict(const QString& inputPath, const QString& outputPath, const QString& logPath)
{
    if (namesSameFile(inputPath, outputPath))
        return QStringLiteral("the output %1 is the input file; writing it would destroy the input").arg(outputPath);
    if (namesSameFile(inputPath, logPath))
        return QStringLiteral("the log %1 is the input file; writing it would destroy the input").arg(logPath);
    if (namesSameFile(outputPath, logPath))
        return QStringLiteral("the log %1 is the output file; choose another log path").arg(logPath);
    return {};
}

RunResult runProcessing(const RunPaths& paths, const Analysis& analysis, const Target& target, CrcMode crcMode,
                        const std::atomic<bool>& abortFlag, const ProgressReport& progress)
{
    RunResult result;
    // Must come before writeLogHeader and the opening of the output, since both empty an existing
    // file.
    result.error = overwriteConflict(paths.input, paths.output, paths.log);
    if (!result.error.isEmpty()) return result;

    writeLogHeader(paths.log, analysis.info, target);

    Descriptor output(openFile(paths.output, forWriting));
    if (!output) {
        result.error = QStringLiteral("cannot write the output %1: %2").arg(paths.output, errorText(errno));
        return result;
    }
    Descriptor input(openFile(paths.input, forReading));
    if (!input) {
        result.error = QStringLiteral("cannot read the input %1: %2").arg(paths.input, errorText(errno));
        return result;
    }
    // Appending keeps the header blocks already written to the log.
    Descriptor logFile(openFile(paths.log, forAppending));
    if (!logFile) {
        result.error = QStringLiteral("cannot write the log %1: %2").arg(paths.log, errorText(errno));
        return result;
    }
    const StreamFormat* format = formatById(analysis.info.format);
    if (!format || !analysis.recognised()) {
        result.error = QStringLiteral("%1 is not a stream Halvora recognises").arg(paths.input);
        return result;
    }

    // Declared after the descriptors, so the streams, sinks and source are destroyed before the
    // Descriptor destructors run.
    FileSource source(input.get(), FileSource::Reading::Ahead);
    InputStream in(source);
    FileSink outputSink(output.get());
    OutputStream out(outputSink, OutputStream::Writer::Thread);
    FileSink logSink(logFile.get());
    OutputStream logStream(logSink);
    RunLog log(logStream);

    const RunContext context{in, out, log, analysis, target, crcMode, abortFlag, progress};
    result.ok = format->process(context);

    // A full disk or a failed write shows in the stream's error state or, for the last buffered
    // bytes, only when the output is flushed and closed.
    int writeError = out.flush() ? 0 : out.failure();
    // The close runs in either case, but its error counts only when the flush gave none: a flush
    // that failed with ENOSPC keeps ENOSPC whatever the close returns.
    if (const int closeError = output.close(); writeError == 0) writeError = closeError;
    if (writeError != 0) {
        result.ok = false;
        result.error = QStringLiteral("the output %1 could not be written completely: %2")
                           .arg(paths.output, errorText(writeError));
        log.line(QStringLiteral("ERROR: the output file could not be written completely."));
    } else if (in.failed()) {
        // Overrides the processor's own verdict: a run over input that was cut off by a read error
        // has failed even if process() returned true.
        result.ok = false;
        result.error =
            QStringLiteral("the input %1 could not be read completely: %2").arg(paths.input, errorText(in.failure()));
        log.line(QStringLiteral("ERROR: the input could not be read completely."));
    }
    // Left for a processor that returned false while neither stream reported an error, so a failed
    // run always carries a text.
    if (!result.ok && result.error.isEmpty()) result.error = QStringLiteral("processing failed");
    return result;
}
