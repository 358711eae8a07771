#include "fuzzsupport.h"

#include <sys/mman.h>
#include <unistd.h>

#include "target.h"

#include <algorithm>

namespace {

// A real file descriptor, so that the analysis sees the file's size as it would on disk.
FILE* memoryFile(const uint8_t* data, size_t size)
{
    const int fd = memfd_create("fuzz-input", 0);
    if (fd < 0) return nullptr;
    if (size > 0 && write(fd, data, size) != static_cast<ssize_t>(size)) {
        close(fd);
        return nullptr;
    }
    lseek(fd, 0, SEEK_SET);
    return fdopen(fd, "rb");
}

}  // namespace

void fuzzFormat(int (StreamEngine::*analyse)(FILE*, StreamInfo&),
                bool (StreamEngine::*process)(FILE*, FILE*, FILE*, StreamInfo&, const QString&,
                                              const std::atomic<bool>&),
                const uint8_t* data, size_t size)
{
    static StreamEngine engine;
    static FILE* sink = std::fopen("/dev/null", "wb");
    FILE* input = memoryFile(data, size);
    if (!input) return;
    StreamInfo info;
    if ((engine.*analyse)(input, info) == 0) {
        const int choice = size > 0 ? data[size - 1] : 0;
        const double startDelay = (choice & 0x0F) * 40.0 - 200.0;
        const double cutStart = (choice & 0x30) ? 0.05 * (choice >> 4 & 3) : 0.0;
        const double cutEnd = (choice & 0x40) ? cutStart + 0.2 : 0.0;
        computeTarget(info, startDelay, (choice & 0x80) ? 64.0 : 0.0, cutStart, cutEnd);
        // Keep each run short: a tiny frame duration can ask for gigabytes of silence, which is
        // what such a header means but says nothing more about the code.
        const double silentFrames =
            std::max<double>(0, -info.startFrame) + std::max<double>(0, info.endFrame - info.totalFrames);
        if (silentFrames * info.bytesPerFrame > 64.0 * 1024 * 1024) {
            std::fclose(input);
            return;
        }
        const std::atomic<bool> abortFlag{false};
        for (const QString& mode : {CrcMode::Ignored, CrcMode::Fixed, CrcMode::Silenced, CrcMode::Skipped}) {
            std::rewind(input);
            StreamInfo run = info;
            (engine.*process)(input, sink, sink, run, mode, abortFlag);
        }
    }
    std::fclose(input);
}
