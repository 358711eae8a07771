// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>

struct AVFormatContext;
struct AVIOContext;

// A container file opened for libavformat the safe way: the file is opened by us, as a regular
// file, and its bytes reach the demuxer through our own I/O context, so that its name is never
// taken for a URL or a protocol ("concat:", "http:"); the demuxer may open no other file (an MP4's
// external data references, a playlist's entries); only the demuxers of the containers Halvora
// reads are tried, each by the file's content.
class AvInput {
public:
    AvInput() = default;
    ~AvInput();
    AvInput(const AvInput&) = delete;
    AvInput& operator=(const AvInput&) = delete;

    // Opens and probes the file; with `streamInfo`, reads on until every stream's parameters are
    // known (avformat_find_stream_info). False with the reason in error().
    bool open(const QString& path, bool streamInfo, const std::atomic<bool>* abortFlag = nullptr);
    AVFormatContext* context() const { return format; }
    // The file's size, -1 when unknown.
    long long size() const { return fileSize; }
    // How far the demuxer has read, in bytes.
    long long position() const;
    QString error() const { return reason; }

    // libavformat's error code as words.
    static QString errorText(int averror);

private:
    int fd = -1;
    long long fileSize = -1;
    AVFormatContext* format = nullptr;
    AVIOContext* io = nullptr;
    const std::atomic<bool>* abort = nullptr;
    QString reason;

    static int readPacket(void* opaque, unsigned char* buffer, int size);
    static std::int64_t seek(void* opaque, std::int64_t offset, int whence);
    static int interrupted(void* opaque);
};

// Keeps FFmpeg's libraries from writing their own messages to standard error: what goes wrong is
// told through their results, in Halvora's words. Called before the libraries are used.
void keepLibavQuiet();

// The demuxers tried, by libavformat's names: Matroska/WebM, MP4/QuickTime, MPEG-TS, MPEG-PS.
inline constexpr const char* containerDemuxers = "matroska,webm,mov,mp4,m4a,3gp,3g2,mj2,mpegts,mpeg";
