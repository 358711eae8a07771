// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "values/streaminfo.h"

struct AVCodecParameters;
class PcmPacker;

// One packet of a fixed stream: the bytes of one access unit as the track carries it, and how
// many samples it plays.
struct FixedPacket {
    const std::uint8_t* data = nullptr;
    int size = 0;
    std::int64_t samples = 0;
};

// The fixed elementary stream, as a run writes it, cut into the packets of its track: AC3 and MPEG
// audio frames one each, an E-AC3 access unit (independent substream 0 with the substreams after
// it), a DTS core frame with its extension substream, an ADTS frame with or without its header,
// and WAV samples in blocks, coded back as the track codes them. Read in order through a small
// window (pread; the descriptor stays the caller's), never the whole stream at once.
class FixedPackets {
public:
    FixedPackets();
    ~FixedPackets();
    FixedPackets(const FixedPackets&) = delete;
    FixedPackets& operator=(const FixedPackets&) = delete;

    // Finds where the packets lie (for WAV and MPEG audio, by the engine's analysis). `track`
    // is the track the stream replaces; `keepAdts` keeps the ADTS headers on AAC frames (the
    // MPEG transport and program streams carry them, Matroska and MP4 do not). False with the
    // reason in error().
    bool open(int descriptor, FormatId format, const AVCodecParameters& track, bool keepAdts,
              const std::atomic<bool>& abortFlag);
    // The next packet; false at the end of the stream, or on a read error (error() then says why).
    // The bytes stay valid until the next call.
    bool next(FixedPacket& packet);
    QString error() const { return reason; }
    // The AudioSpecificConfig of the first ADTS frame (ISO/IEC 14496-3 1.6.2.1): object type,
    // sampling frequency index, channel configuration. Empty for other formats, or when the
    // channels are laid out by a program config element.
    std::vector<std::uint8_t> adtsAudioSpecificConfig() const;
    // The rate the packets' samples are counted at where the stream itself tells it: an ADTS
    // header's sampling frequency, which for HE-AAC is half the track's output rate (each raw
    // data block's 1024 samples are counted before SBR doubles them). 0 for the other formats,
    // which count at the track's sampling rate.
    int countingRate() const;

private:
    enum class Pcm { Same, SwapBytes, FlipSign };

    int fd = -1;
    FormatId format = FormatId::Unknown;
    bool keepAdts = false;
    std::vector<std::uint8_t> window;
    size_t begin = 0, end = 0;                    // the unread bytes in the window
    std::int64_t readOffset = 0, lastOffset = 0;  // where reading goes on, and the stream's end
    bool atEnd = false;
    QString reason;

    int freeFormatBytes = 0;  // MPEG audio
    int blockAlign = 0;       // WAV
    int bytesPerSample = 0;
    Pcm pcm = Pcm::Same;
    std::vector<std::uint8_t> converted;
    std::unique_ptr<PcmPacker> packer;  // PCM of the disc formats

    // Makes `bytes` unread bytes available where the stream has them; false on a read error.
    bool fill(size_t bytes);
    // The length of the frame at `frame` of `available` bytes, with its samples: 0 when no frame
    // starts there.
    int frameAt(const std::uint8_t* frame, size_t available, std::int64_t& samples) const;
    int eac3AccessUnitAt(const std::uint8_t* frame, size_t available, std::int64_t& samples) const;
    bool nextPcm(FixedPacket& packet);
};
