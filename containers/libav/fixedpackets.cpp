// SPDX-License-Identifier: GPL-3.0-or-later
#include "fixedpackets.h"

extern "C" {
#include <libavcodec/codec_id.h>
#include <libavcodec/codec_par.h>
}

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "formats/ac3header.h"
#include "formats/adtsheader.h"
#include "formats/dtsheader.h"
#include "formats/eac3header.h"
#include "formats/mpaheader.h"
#include "pcmpacker.h"
#include "run/processingrun.h"

namespace {

// The window: room for many frames, refilled whenever less than the longest frame (a DTS frame
// with its extension substream) is left unread.
constexpr size_t windowBytes = size_t(1) << 20;
// next() asks for this many unread bytes before it looks at a frame, so a longest DTS frame lies
// whole in the window unless the stream ends first.
constexpr size_t lookahead = size_t(dtsLargestFrame) + 64;
// WAV samples go into packets of this many sample frames.
constexpr int pcmBlockFrames = 1024;
// WAVE_FORMAT_PCM and WAVE_FORMAT_IEEE_FLOAT.
constexpr int wavePcm = 1, waveFloat = 3;

QString systemText(int errorNumber)
{
    return QString::fromLocal8Bit(std::strerror(errorNumber));
}

}  // namespace

// Defined here, where PcmPacker is a complete type: the header only declares it, and the
// unique_ptr member needs the full type to delete it.
FixedPackets::FixedPackets() = default;
FixedPackets::~FixedPackets() = default;

// The limits start as the whole file and are narrowed for WAV and MPEG audio to the audio that the
// analysis found. The window is filled before returning, so adtsAudioSpecificConfig() and
// countingRate() can read the first frame before next() is called.
bool FixedPackets::open(int descriptor, FormatId streamFormat, const AVCodecParameters& track, bool keepHeaders,
                        const std::atomic<bool>& abortFlag)
{
    fd = descriptor;
    format = streamFormat;
    keepAdts = keepHeaders;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        reason = QStringLiteral("cannot read the fixed track: %1").arg(systemText(errno));
        return false;
    }
    readOffset = 0;
    lastOffset = static_cast<std::int64_t>(st.st_size);

    if (format == FormatId::Wav || format == FormatId::Mpa) {
        AnalysisControl control;
        control.abort = &abortFlag;
        const Analysis analysis = analyseStream(fd, format, control);
        if (!analysis.recognised()) {
            reason = QStringLiteral("the fixed track is not a stream Halvora recognises");
            return false;
        }
        if (format == FormatId::Mpa) {
            readOffset = analysis.mpa.audioStart;
            lastOffset = analysis.mpa.audioEnd;
            // A free-format header does not state its bit rate, so the frame length cannot be
            // worked out from it; frameAt() needs this measured one.
            freeFormatBytes = analysis.mpa.freeFormatBytes;
        } else {
            const WavLayout& wav = analysis.wav;
            readOffset = wav.headerSize;
            lastOffset = wav.headerSize + wav.dataBytes;
            blockAlign = wav.blockAlign;
            if (PcmPacker::packs(track)) {
                packer = std::make_unique<PcmPacker>();
                if (!packer->open(track, wav.bitsPerSample, reason)) return false;
                // The packer takes integer samples packed without padding: 2 channels of 24 bits
                // must give a blockAlign of 2 * 24 / 8 = 6 bytes.
                if (wav.sampleFormat != wavePcm || blockAlign != wav.channels * wav.bitsPerSample / 8) {
                    reason = QStringLiteral("the fixed WAV's samples are not the track's");
                    return false;
                }
                window.resize(windowBytes);
                return fill(lookahead);
            }
            const int trackBits =
                track.bits_per_coded_sample > 0 ? track.bits_per_coded_sample : av_get_bits_per_sample(track.codec_id);
            // Rounded up to whole bytes: a 20-bit track gives (20 + 7) / 8 = 3, so the check below
            // wants a 24-bit WAV for it.
            bytesPerSample = (trackBits + 7) / 8;
            const bool floating = wav.sampleFormat == waveFloat;
            // At most one of these becomes true, naming the conversion from the WAV's
            // little-endian samples to the track's coding. If all stay false, the track is
            // refused.
            bool same = false, swap = false, flip = false;
            switch (track.codec_id) {
                case AV_CODEC_ID_PCM_U8:
                    same = !floating;
                    break;
                case AV_CODEC_ID_PCM_S8:
                    flip = !floating;
                    break;
                case AV_CODEC_ID_PCM_S16LE:
                case AV_CODEC_ID_PCM_S24LE:
                case AV_CODEC_ID_PCM_S32LE:
                    same = !floating;
                    break;
                case AV_CODEC_ID_PCM_S16BE:
                case AV_CODEC_ID_PCM_S24BE:
                case AV_CODEC_ID_PCM_S32BE:
                    swap = !floating;
                    break;
                case AV_CODEC_ID_PCM_F32LE:
                case AV_CODEC_ID_PCM_F64LE:
                    same = floating;
                    break;
                case AV_CODEC_ID_PCM_F32BE:
                case AV_CODEC_ID_PCM_F64BE:
                    swap = floating;
                    break;
                default:
                    break;
            }
            // A sample format that is neither of the two counts as not floating above, so the
            // integer cases would have accepted it.
            if (wav.sampleFormat != wavePcm && wav.sampleFormat != waveFloat) same = swap = flip = false;
            // Only the byte order or the sign can be changed, never the width, so both sides must
            // have equally wide samples. The last two conditions also make sure that nextPcm() can
            // divide by blockAlign and cut a block into whole samples.
            if (!(same || swap || flip) || bytesPerSample * 8 != wav.bitsPerSample || blockAlign <= 0 ||
                blockAlign % bytesPerSample != 0) {
                reason = QStringLiteral("the fixed WAV (%1-bit%2) cannot be coded back as the track's %3")
                             .arg(wav.bitsPerSample)
                             .arg(floating ? QStringLiteral(" float") : QString())
                             .arg(QString::fromUtf8(avcodec_get_name(track.codec_id)));
                return false;
            }
            pcm = swap ? Pcm::SwapBytes : flip ? Pcm::FlipSign : Pcm::Same;
        }
    }
    window.resize(windowBytes);
    begin = end = 0;
    atEnd = false;
    return fill(lookahead);
}

bool FixedPackets::fill(size_t bytes)
{
    // True does not promise the bytes: once the stream's end is in the window there may be fewer,
    // or none, so callers compare end - begin themselves.
    if (end - begin >= bytes || atEnd) return true;
    // Moving the unread bytes to the front overwrites those already handed out, which is why a
    // packet's data lasts only until the next call. The two ranges may overlap, hence memmove.
    std::memmove(window.data(), window.data() + begin, end - begin);
    end -= begin;
    begin = 0;
    // Reads until the window is full, not just until the request is met, so that the move above is
    // not repeated for every frame.
    while (end < window.size() && readOffset < lastOffset) {
        const size_t want = std::min(window.size() - end, static_cast<size_t>(lastOffset - readOffset));
        const ssize_t got = ::pread(fd, window.data() + end, want, static_cast<off_t>(readOffset));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            reason = QStringLiteral("cannot read the fixed track: %1").arg(systemText(errno));
            return false;
        }
        if (got == 0) {
            lastOffset = readOffset;  // the file is shorter than its analysis found
            break;
        }
        end += static_cast<size_t>(got);
        readOffset += got;
    }
    // This says that nothing is left to read from the descriptor; unread bytes may still be
    // waiting in the window.
    atEnd = readOffset >= lastOffset;
    return true;
}

// Looks at the bytes at begin, so it describes the first frame only if called after open() and
// before next() moves on.
std::vector<std::uint8_t> FixedPackets::adtsAudioSpecificConfig() const
{
    if (format != FormatId::Aac || end - begin < size_t(adtsHeaderBytes) || !isAdtsSync(window.data() + begin))
        return {};
    const AdtsHeader h = readAdtsHeader(window.data() + begin);
    if (!h.valid() || h.coded.channel_configuration == 0) return {};
    // audioObjectType (5 bits), samplingFrequencyIndex (4), channelConfiguration (4), then
    // GASpecificConfig's frameLengthFlag, dependsOnCoreCoder and extensionFlag, all 0.
    const auto aot = static_cast<unsigned>(h.audioObjectType());
    const unsigned sfi = h.coded.sampling_frequency_index, channels = h.coded.channel_configuration;
    // The 5-bit, 4-bit and 4-bit fields straddle the two bytes. Object type 2, frequency index 3
    // and 2 channels give (2 << 3) | (3 >> 1) = 0x11, then (1 << 7) | (2 << 3) = 0x90.
    return {static_cast<std::uint8_t>((aot << 3) | (sfi >> 1)),
            static_cast<std::uint8_t>(((sfi & 1u) << 7) | (channels << 3))};
}

int FixedPackets::countingRate() const
{
    if (format != FormatId::Aac || end - begin < size_t(adtsHeaderBytes) || !isAdtsSync(window.data() + begin))
        return 0;
    return readAdtsHeader(window.data() + begin).sampleRate();
}

int FixedPackets::eac3AccessUnitAt(const std::uint8_t* frame, size_t available, std::int64_t& samples) const
{
    // An access unit starts with independent substream 0, as E-AC3 or as AC3 (bsid up to 10, whose
    // dependent substreams extend it), and takes every substream up to the next such start.
    int length = 0;
    if (ac3Bsid(frame) <= ac3LastBsid) {
        length = 2 * ac3FrameWords(ac3Fscod(frame), ac3Frmsizecod(frame));
        // The samples come from this first substream alone: the substreams added below play at the
        // same time, so they lengthen the packet but not its duration.
        samples = ac3SamplesPerFrame;
    } else if (eac3CodesValid(eac3Strmtyp(frame), eac3Fscod(frame), eac3Fscod2(frame), eac3Bsid(frame)) &&
               eac3StartsAccessUnit(frame)) {
        length = eac3SyncframeBytes(frame);
        samples = 256 * eac3BlocksPerSyncframe[eac3Numblkscod(frame)];
    }
    // A dependent substream, or an independent one other than 0, cannot start a packet; returning
    // 0 makes next() step past it.
    if (length <= 0) return 0;
    auto at = static_cast<size_t>(length);
    // Six bytes are enough to read the fields tested here. If the last substream runs beyond the
    // available bytes, the returned length does too, and next() then leaves the unit out.
    while (at + 6 <= available && ac3HasSyncword(frame + at) && ac3Bsid(frame + at) >= eac3FirstBsid &&
           ac3Bsid(frame + at) <= eac3LastBsid && !eac3StartsAccessUnit(frame + at))
        at += static_cast<size_t>(eac3SyncframeBytes(frame + at));
    return static_cast<int>(at);
}

int FixedPackets::frameAt(const std::uint8_t* frame, size_t available, std::int64_t& samples) const
{
    switch (format) {
        case FormatId::Ac3:
            if (available < 7 || !ac3HasSyncword(frame) || ac3Bsid(frame) > ac3LastBsid) return 0;
            samples = ac3SamplesPerFrame;
            return 2 * ac3FrameWords(ac3Fscod(frame), ac3Frmsizecod(frame));
        case FormatId::Eac3:
            if (available < 7 || !ac3HasSyncword(frame)) return 0;
            return eac3AccessUnitAt(frame, available, samples);
        case FormatId::Dts: {
            if (available < size_t(dtsHeaderBytesWithCrc) || !isDtsCoreSync(frame)) return 0;
            const DtsHeader h = readDtsHeader(frame, available);
            samples = h.samples();
            // The extension substream is looked for only where its header lies within the bytes.
            if (available < static_cast<size_t>(h.coreBytes() + dtsExtensionHeaderBytes)) return h.coreBytes();
            return dtsFrameLength(frame);
        }
        case FormatId::Mpa: {
            if (available < size_t(mpaHeaderBytes) || !(isMpaSync(frame) || isMpeg25Sync(frame))) return 0;
            const MpaHeader h = readMpaHeader(frame);
            // Without a measured length a free-format frame has no known end, so it is treated as
            // no frame.
            if (!h.statesFrame() || (h.freeFormat() && freeFormatBytes == 0)) return 0;
            samples = h.samplesPerFrame();
            return mpaFrameLength(h, freeFormatBytes);
        }
        case FormatId::Aac: {
            if (available < size_t(adtsHeaderBytes) || !isAdtsSync(frame)) return 0;
            const AdtsHeader h = readAdtsHeader(frame);
            if (!h.valid()) return 0;
            samples = h.samples();
            return h.frameLength();
        }
        default:
            return 0;
    }
}

bool FixedPackets::nextPcm(FixedPacket& packet)
{
    const int frames = packer ? packer->blockFrames() : pcmBlockFrames;
    const size_t block = static_cast<size_t>(frames) * static_cast<size_t>(blockAlign);
    if (!fill(block)) return false;
    const size_t available = end - begin;
    // Rounded down to whole sample frames: with a blockAlign of 6 and 100 bytes left, 100 / 6 * 6
    // = 96 bytes go out as 16 frames. The 4 left over give 0 on the next call, which ends the
    // stream.
    const size_t bytes = std::min(block, available) / static_cast<size_t>(blockAlign) * static_cast<size_t>(blockAlign);
    if (bytes == 0) return false;
    const std::uint8_t* from = window.data() + begin;
    begin += bytes;
    packet.samples = static_cast<std::int64_t>(bytes) / blockAlign;
    packet.size = static_cast<int>(bytes);
    if (packer) {
        // The packer replaces the data and size set above, and the sample count is then taken from
        // it as well.
        if (!packer->pack(from, static_cast<int>(packet.samples), packet.data, packet.size, reason)) return false;
        packet.samples = packer->packedFrames();
        return true;
    }
    if (pcm == Pcm::Same) {
        packet.data = from;
        return true;
    }
    converted.resize(bytes);
    // Flipping the top bit removes that offset: 0x80 (silence) becomes 0x00, and 0xFF becomes
    // 0x7F, which is 127.
    if (pcm == Pcm::FlipSign) {
        // WAV codes 8-bit samples unsigned, offset by 128.
        for (size_t i = 0; i < bytes; ++i) converted[i] = static_cast<std::uint8_t>(from[i] ^ 0x80u);
    } else {
        // Reverses the bytes within each sample: with a width of 3, the bytes 01 02 03 become 03
        // 02 01.
        const auto width = static_cast<size_t>(bytesPerSample);
        for (size_t i = 0; i + width <= bytes; i += width)
            for (size_t b = 0; b < width; ++b) converted[i + b] = from[i + width - 1 - b];
    }
    packet.data = converted.data();
    return true;
}

bool FixedPackets::next(FixedPacket& packet)
{
    if (format == FormatId::Wav) return nextPcm(packet);
    for (;;) {
        // Must come before frame is taken from the window, since filling may move the bytes.
        if (!fill(lookahead)) return false;
        const size_t available = end - begin;
        if (available == 0) return false;
        const std::uint8_t* frame = window.data() + begin;
        std::int64_t samples = 0;
        const int length = frameAt(frame, available, samples);
        // The search goes on one byte at a time, and each round fills again, so a long gap does
        // not run the window dry.
        if (length <= 0) {
            // Not a frame start: bytes between frames, passed over up to the next frame.
            ++begin;
            continue;
        }
        // A frame cut short by the stream's end is left out.
        if (static_cast<size_t>(length) > available) return false;
        begin += static_cast<size_t>(length);
        packet.data = frame;
        packet.size = length;
        packet.samples = samples;
        if (format == FormatId::Aac && !keepAdts) {
            const AdtsHeader h = readAdtsHeader(frame);
            if (h.blocks() != 1) {
                reason = QStringLiteral(
                             "an ADTS frame of the fixed track holds %1 raw data blocks; this container "
                             "takes one per packet")
                             .arg(h.blocks());
                return false;
            }
            // Only the raw data block goes into the packet: a 300-byte frame with a 7-byte header
            // leaves 293 bytes. The sample count stays the same.
            packet.data = frame + h.headerBytes();
            packet.size = length - h.headerBytes();
        }
        return true;
    }
}
