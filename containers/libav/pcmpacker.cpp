// SPDX-License-Identifier: GPL-3.0-or-later
#include "pcmpacker.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
}

#include <cstring>

#include "avinput.h"

namespace {

// Packets of this many sample frames where the packer takes any count.
constexpr int defaultBlockFrames = 1024;

}  // namespace

// The three calls take the address of each pointer, accept null and set it to null, so a packer
// whose open() failed halfway, or was not called, is destroyed the same way.
PcmPacker::~PcmPacker()
{
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&codec);
}

bool PcmPacker::packs(const AVCodecParameters& track)
{
    // open() takes its encoder from the track's codec id, so this test belongs before it.
    return track.codec_id == AV_CODEC_ID_PCM_BLURAY || track.codec_id == AV_CODEC_ID_PCM_DVD;
}

bool PcmPacker::open(const AVCodecParameters& track, int wavBits, QString& error)
{
    const AVCodec* packer = avcodec_find_encoder(track.codec_id);
    const int trackBits = track.bits_per_raw_sample > 0 ? track.bits_per_raw_sample : track.bits_per_coded_sample;
    // A track deeper than the WAV is refused, since its low bits would be lost: 24 bits from a
    // 16-bit WAV fail, 20 from a 24-bit one pass. An unstated depth (0) passes.
    if (!packer || (wavBits != 16 && wavBits != 24) || (trackBits > 0 && trackBits > wavBits)) {
        error = QStringLiteral("the fixed WAV (%1-bit) cannot be packed as the track's %2")
                    .arg(wavBits)
                    .arg(QString::fromUtf8(avcodec_get_name(track.codec_id)));
        return false;
    }
    codec = avcodec_alloc_context3(packer);
    frame = av_frame_alloc();
    packet = av_packet_alloc();
    if (!codec || !frame || !packet) {
        error = QStringLiteral("out of memory");
        return false;
    }
    codec->sample_rate = track.sample_rate;
    // S32 stands for 24-bit input, as FFmpeg has no packed 24-bit sample format; the real depth
    // goes in bits_per_raw_sample, 20 for a 20-bit track.
    codec->sample_fmt = wavBits == 16 ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_S32;
    codec->bits_per_raw_sample = trackBits > 0 ? trackBits : wavBits;
    codec->time_base = AVRational{1, track.sample_rate > 0 ? track.sample_rate : 1};
    int result = av_channel_layout_copy(&codec->ch_layout, &track.ch_layout);
    if (result >= 0) result = avcodec_open2(codec, packer, nullptr);
    if (result < 0) {
        error = QStringLiteral("the track's %1 cannot be packed again: %2")
                    .arg(QString::fromUtf8(avcodec_get_name(track.codec_id)), AvInput::errorText(result));
        return false;
    }
    // A frame_size of 0 means the encoder takes any count. This is known only after
    // avcodec_open2().
    frames = codec->frame_size > 0 ? codec->frame_size : defaultBlockFrames;
    bytesPerSample = wavBits / 8;
    channels = codec->ch_layout.nb_channels;
    return true;
}

bool PcmPacker::pack(const std::uint8_t* samples, int count, const std::uint8_t*& data, int& size, QString& error)
{
    // Drops the last call's buffer; format, layout and count must be set again before
    // av_frame_get_buffer() can size a new one.
    av_frame_unref(frame);
    frame->format = codec->sample_fmt;
    frame->sample_rate = codec->sample_rate;
    // A packer of a fixed block takes whole blocks: the last is filled up with silence.
    frame->nb_samples = codec->frame_size > 0 ? frames : count;
    int result = av_channel_layout_copy(&frame->ch_layout, &codec->ch_layout);
    if (result >= 0) result = av_frame_get_buffer(frame, 0);
    if (result < 0) {
        error = QStringLiteral("out of memory");
        return false;
    }
    const size_t values = static_cast<size_t>(count) * static_cast<size_t>(channels);
    // Clearing the whole block leaves silence after the given samples: in a stereo 16-bit block of
    // 80 frames, 320 bytes are zeroed and 50 given frames fill the first 200.
    std::memset(frame->data[0], 0,
                static_cast<size_t>(frame->nb_samples) * static_cast<size_t>(channels) *
                    static_cast<size_t>(bytesPerSample == 2 ? 2 : 4));
    if (bytesPerSample == 2) {
        auto* to = reinterpret_cast<std::int16_t*>(frame->data[0]);
        for (size_t i = 0; i < values; ++i)
            to[i] = static_cast<std::int16_t>(samples[2 * i] | (static_cast<unsigned>(samples[2 * i + 1]) << 8));
    } else {
        // 24-bit WAV samples, little-endian, at the top of 32 bits.
        auto* to = reinterpret_cast<std::int32_t*>(frame->data[0]);
        for (size_t i = 0; i < values; ++i) {
            // The bytes 56 34 12 become 0x12345600; the sign bit lands in bit 31, so no sign
            // extension is needed.
            const std::uint32_t v = (static_cast<std::uint32_t>(samples[3 * i]) << 8) |
                                    (static_cast<std::uint32_t>(samples[3 * i + 1]) << 16) |
                                    (static_cast<std::uint32_t>(samples[3 * i + 2]) << 24);
            to[i] = static_cast<std::int32_t>(v);
        }
    }
    // This ends the life of the bytes handed out by the previous call.
    av_packet_unref(packet);
    result = avcodec_send_frame(codec, frame);
    // One frame in must give one packet out; an encoder asking for more input (EAGAIN) counts as a
    // failure here.
    if (result >= 0) result = avcodec_receive_packet(codec, packet);
    if (result < 0) {
        error = QStringLiteral("the WAV samples could not be packed: %1").arg(AvInput::errorText(result));
        return false;
    }
    data = packet->data;
    size = packet->size;
    packed = frame->nb_samples;
    return true;
}
