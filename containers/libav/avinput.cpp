// SPDX-License-Identifier: GPL-3.0-or-later
#include "avinput.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "bytes/systempath.h"

namespace {

// Feeds a container file to libavformat through an I/O context over a descriptor opened here.
// open() checks the file, builds the context and lets the demuxer probe it; from then on
// libavformat calls back into readPacket and seek for bytes and into interrupted to learn of an
// abort. The callbacks get the AvInput itself as their opaque pointer, so it must stay in place
// while the context lives. A failed open() leaves its reason behind, and the destructor frees
// whatever was set up by then.
constexpr int ioBufferSize = 1 << 16;

// Demuxers that open further files name them through io_open: refused, the container is read
// from its own bytes only.
int refuseOtherFiles(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**)
{
    return AVERROR(EPERM);
}

}  // namespace

void keepLibavQuiet()
{
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

AvInput::~AvInput()
{
    // The order matters: closing the format may still use io, and custom I/O is left to us to
    // free. The buffer is freed through io because libavformat may have replaced the one first
    // given.
    if (format) avformat_close_input(&format);
    if (io) {
        av_freep(&io->buffer);
        avio_context_free(&io);
    }
    if (fd >= 0) ::close(fd);
}

QString AvInput::errorText(int averror)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(averror, text, sizeof text);
    return QString::fromUtf8(text);
}

int AvInput::readPacket(void* opaque, unsigned char* buffer, int size)
{
    auto* self = static_cast<AvInput*>(opaque);
    for (;;) {
        const ssize_t got = ::read(self->fd, buffer, static_cast<size_t>(size));
        if (got > 0) return static_cast<int>(got);
        if (got == 0) return AVERROR_EOF;
        // A signal alone only repeats the read; with the abort flag up, EINTR goes back as the
        // error.
        if (errno == EINTR && !(self->abort && *self->abort)) continue;
        return AVERROR(errno);
    }
}

std::int64_t AvInput::seek(void* opaque, std::int64_t offset, int whence)
{
    auto* self = static_cast<AvInput*>(opaque);
    // AVSEEK_SIZE asks for the size and moves nothing; AVSEEK_FORCE is a hint lseek does not know,
    // so it is masked out below.
    if (whence & AVSEEK_SIZE) return self->fileSize >= 0 ? self->fileSize : AVERROR(ENOSYS);
    const off_t to = ::lseek(self->fd, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
    return to < 0 ? AVERROR(errno) : static_cast<std::int64_t>(to);
}

int AvInput::interrupted(void* opaque)
{
    const auto* self = static_cast<const AvInput*>(opaque);
    return self->abort && *self->abort ? 1 : 0;
}

long long AvInput::position() const
{
    return io ? avio_tell(io) : 0;
}

bool AvInput::open(const QString& path, bool streamInfo, const std::atomic<bool>* abortFlag)
{
    keepLibavQuiet();
    abort = abortFlag;
    fd = ::open(pathBytes(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        reason = QStringLiteral("cannot read the input: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        reason = S_ISDIR(st.st_mode) ? QStringLiteral("cannot read the input: it is a folder")
                                     : QStringLiteral("cannot read the input: it is not a regular file");
        return false;
    }
    fileSize = static_cast<long long>(st.st_size);

    auto* buffer = static_cast<unsigned char*>(av_malloc(ioBufferSize));
    io = buffer ? avio_alloc_context(buffer, ioBufferSize, 0, this, &AvInput::readPacket, nullptr, &AvInput::seek)
                : nullptr;
    format = io ? avformat_alloc_context() : nullptr;
    if (!format) {
        // Once io exists it holds the buffer, and the destructor frees both; only without io is
        // the buffer still loose.
        if (!io) av_free(buffer);
        reason = QStringLiteral("cannot read the input: out of memory");
        return false;
    }
    format->pb = io;
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    format->io_open = refuseOtherFiles;
    format->interrupt_callback = {&AvInput::interrupted, this};
    AVDictionary* options = nullptr;
    av_dict_set(&options, "format_whitelist", containerDemuxers, 0);
    av_dict_set(&options, "protocol_whitelist", "none", 0);
    int error = avformat_open_input(&format, "", nullptr, &options);
    av_dict_free(&options);
    if (error < 0) {
        // avformat_open_input frees the context when it fails.
        format = nullptr;
        reason = errorText(error);
        return false;
    }
    // Unlike a failed avformat_open_input, a failure here leaves the context allocated, for the
    // destructor to close.
    if (streamInfo && (error = avformat_find_stream_info(format, nullptr)) < 0) {
        reason = errorText(error);
        return false;
    }
    return true;
}
