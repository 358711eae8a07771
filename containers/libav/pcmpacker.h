// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <cstdint>

struct AVCodecContext;
struct AVCodecParameters;
struct AVFrame;
struct AVPacket;

// WAV samples packed as the disc formats carry PCM: Blu-ray's (a header of the block's size and
// layout, then big-endian samples, the channels padded to an even count) and the DVD's (groups of
// samples with their low bits apart). libavcodec's packers do it; the samples pass unchanged.
class PcmPacker {
public:
    PcmPacker() = default;
    ~PcmPacker();
    PcmPacker(const PcmPacker&) = delete;
    PcmPacker& operator=(const PcmPacker&) = delete;

    // Whether the track's PCM is one of these packings.
    static bool packs(const AVCodecParameters& track);
    // For the track's packing, from WAV samples of `wavBits` (16 or 24). False with the reason.
    bool open(const AVCodecParameters& track, int wavBits, QString& error);
    // Sample frames each packet holds.
    int blockFrames() const { return frames; }
    // Packs `count` sample frames (at most blockFrames()) of WAV bytes; the packet's bytes stay
    // valid until the next call. False with the reason.
    bool pack(const std::uint8_t* samples, int count, const std::uint8_t*& data, int& size, QString& error);
    // The sample frames of the last packet: more than given when a fixed block was filled up.
    int packedFrames() const { return packed; }

private:
    AVCodecContext* codec = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    int frames = 0;
    int bytesPerSample = 0;  // in the WAV
    int channels = 0;
    int packed = 0;
};
