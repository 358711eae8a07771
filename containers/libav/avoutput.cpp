// SPDX-License-Identifier: GPL-3.0-or-later
#include "avoutput.h"

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

// Large writes: the muxers write in small pieces, the file system likes them gathered.
constexpr int ioBufferSize = 1 << 18;

}  // namespace

AvOutput::~AvOutput()
{
    if (io) {
        // Freed through io->buffer because libavformat may have replaced the buffer that open()
        // allocated, and avio_context_free() does not release it. The descriptor is left open for
        // the caller.
        av_freep(&io->buffer);
        avio_context_free(&io);
    }
}

bool AvOutput::open(int descriptor, const std::atomic<bool>* abortFlag)
{
    fd = descriptor;
    abort = abortFlag;
    auto* buffer = static_cast<unsigned char*>(av_malloc(ioBufferSize));
    if (!buffer) return false;
    io = avio_alloc_context(buffer, ioBufferSize, 1, this, nullptr, &AvOutput::writePacket, &AvOutput::seek);
    if (!io) {
        // No context exists to own the buffer, so it has to be released here.
        av_free(buffer);
        return false;
    }
    return true;
}

int AvOutput::interrupted(void* opaque)
{
    const auto* self = static_cast<const AvOutput*>(opaque);
    return self->abort && *self->abort ? 1 : 0;
}

int AvOutput::writePacket(void* opaque, std::uint8_t* buffer, int size)
{
    auto* self = static_cast<AvOutput*>(opaque);
    if (interrupted(self)) return AVERROR_EXIT;
    int done = 0;
    while (done < size) {
        // write() may take fewer bytes than asked for, so each round goes on from done until the
        // whole packet is out.
        const ssize_t n = ::write(self->fd, buffer + done, static_cast<size_t>(size - done));
        if (n > 0) {
            done += static_cast<int>(n);
            continue;
        }
        if (n < 0 && errno == EINTR && !interrupted(self)) continue;
        if (n < 0 && errno == EINTR) return AVERROR_EXIT;
        // A write of zero bytes sets no errno, so one is given here; without it a stale value
        // would be recorded and returned.
        if (n == 0) errno = ENOSPC;
        if (!self->failure) self->failure = errno;
        return AVERROR(errno);
    }
    return size;
}

std::int64_t AvOutput::seek(void* opaque, std::int64_t offset, int whence)
{
    auto* self = static_cast<AvOutput*>(opaque);
    // AVSEEK_SIZE asks for the size of the file and must not move the write position.
    if (whence & AVSEEK_SIZE) {
        struct stat st {};
        return ::fstat(self->fd, &st) == 0 ? static_cast<std::int64_t>(st.st_size) : AVERROR(errno);
    }
    // AVSEEK_FORCE is libavformat's own flag and would make whence invalid for lseek().
    const off_t to = ::lseek(self->fd, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
    if (to < 0) {
        if (!self->failure) self->failure = errno;
        return AVERROR(errno);
    }
    return static_cast<std::int64_t>(to);
}
