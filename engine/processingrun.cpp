#include "processingrun.h"

#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "formats.h"
#include "report.h"

namespace {

struct FileCloser {
    void operator()(FILE* f) const
    {
        if (f) std::fclose(f);
    }
};
using File = std::unique_ptr<FILE, FileCloser>;

FILE* openFile(const QString& path, const char* mode)
{
    return std::fopen(path.toUtf8().constData(), mode);
}

QString lastError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Large stdio buffers: frames are a few kilobytes, and the default buffer would cost a system
// call for every one or two of them. (glibc takes the size only together with a buffer.)
constexpr size_t streamBufferSize = 1 << 20;
struct StreamBuffer {
    std::unique_ptr<char[]> bytes{new char[streamBufferSize]};
    void attach(FILE* f) { std::setvbuf(f, bytes.get(), _IOFBF, streamBufferSize); }
};

void writeText(FILE* f, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), f);
}

// The log's header blocks: the input block empties the log, the target block is appended.
void writeLogHeader(const QString& logPath, const StreamInfo& info, const QString& extension)
{
    if (File log{openFile(logPath, "w")}) writeText(log.get(), logInputInfo(info, extension));
    if (File log{openFile(logPath, "a")}) writeText(log.get(), logTargetInfo(info, extension));
}

}  // namespace

bool namesSameFile(const QString& a, const QString& b)
{
    struct stat sa {
    }, sb{};
    if (::stat(a.toUtf8().constData(), &sa) == 0 && ::stat(b.toUtf8().constData(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    return QDir::cleanPath(QFileInfo(a).absoluteFilePath()) == QDir::cleanPath(QFileInfo(b).absoluteFilePath());
}

Analysis analyseFile(StreamEngine& engine, const QString& path, StreamInfo& info)
{
    Analysis result = Analysis::Unrecognised;
    engine.analysisProblem.clear();
    const File input{openFile(path, "rb")};
    const StreamFormat* format = formatForExtension(extensionOf(path));
    if (!input)
        result = Analysis::Unreadable;
    else if (format && (engine.*(format->analyse))(input.get(), info) == 0)
        result = Analysis::Recognised;
    if (result != Analysis::Recognised) info.fileType = QStringLiteral("unknown");
    return result;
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

RunResult runProcessing(StreamEngine& engine, const RunPaths& paths, StreamInfo& info, const QString& crcMode,
                        const std::atomic<bool>& abortFlag)
{
    RunResult result;
    result.error = overwriteConflict(paths.input, paths.output, paths.log);
    if (!result.error.isEmpty()) return result;

    const QString extension = extensionOf(paths.input);
    writeLogHeader(paths.log, info, extension);

    // Declared before the streams, so that it outlives them.
    StreamBuffer inputBuffer, outputBuffer;
    File output{openFile(paths.output, "wb")};
    if (!output) {
        result.error = QStringLiteral("cannot write the output %1: %2").arg(paths.output, lastError());
        return result;
    }
    File input{openFile(paths.input, "rb")};
    if (!input) {
        result.error = QStringLiteral("cannot read the input %1: %2").arg(paths.input, lastError());
        return result;
    }
    File log{openFile(paths.log, "a")};
    if (!log) {
        result.error = QStringLiteral("cannot write the log %1: %2").arg(paths.log, lastError());
        return result;
    }
    result.logPath = paths.log;
    inputBuffer.attach(input.get());
    outputBuffer.attach(output.get());

    const StreamFormat* format = formatForExtension(extension);
    if (!format) {
        result.error = QStringLiteral("%1 is not a stream Halvora recognises").arg(paths.input);
        return result;
    }
    result.ok = (engine.*(format->process))(input.get(), output.get(), log.get(), info, crcMode, abortFlag);

    // A full disk or a failed write shows in the stream's error state or, for the last buffered
    // bytes, only when the output is closed.
    int writeError = 0;
    errno = 0;
    if (std::fflush(output.get()) != 0 || std::ferror(output.get())) writeError = errno != 0 ? errno : EIO;
    if (std::fclose(output.release()) != 0 && writeError == 0) writeError = errno;
    if (writeError != 0) {
        result.ok = false;
        result.error = QStringLiteral("the output %1 could not be written completely: %2")
                           .arg(paths.output, QString::fromLocal8Bit(std::strerror(writeError)));
        engine.writeLogLine(log.get(), QStringLiteral("ERROR: the output file could not be written completely."));
    }
    if (!result.ok && result.error.isEmpty()) result.error = QStringLiteral("processing failed");
    return result;
}
