// SPDX-License-Identifier: GPL-3.0-or-later
// A track taken out of its container as the elementary stream the engine reads: its packets in
// order, AAC given ADTS headers and PCM a WAV header, the gaps and overlaps of its time stamps
// evened out to whole frames.

#include "trackextract.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <QByteArray>

#include <cmath>
#include <cstring>
#include <memory>
#include <optional>

#include "adtsfromconfig.h"
#include "avinput.h"
#include "bytes/byteio.h"
#include "bytes/streams.h"
#include "filehead.h"
#include "formats/formats.h"
#include "libavcalls.h"
#include "matroskasegment.h"
#include "trackgaps.h"
#include "wavfrompcm.h"

namespace {

// Written to the sink in pieces of about this size.
constexpr qint64 chunkBytes = 1 << 20;
// The stream's first bytes the engine's analysis reads for the silent frame and the frame's
// duration: enough for several frames of any format.
constexpr qint64 headBytes = 1 << 16;

// Collects the stream's bytes and writes them in large pieces.
class ChunkedWriter {
public:
    explicit ChunkedWriter(ByteSink& to) : sink(to) { buffer.reserve(static_cast<size_t>(chunkBytes)); }
    // False only when a full buffer could not be written. The limit on `head` is tested before the
    // append, so it may run past headBytes by up to one call's bytes: at 65,000 a packet of 4,000
    // still goes in whole.
    bool append(const quint8* bytes, qint64 n)
    {
        if (head.size() < headBytes)
            head.append(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(std::min(n, headBytes)));
        buffer.insert(buffer.end(), bytes, bytes + n);
        written += n;
        return static_cast<qint64>(buffer.size()) < chunkBytes || flush();
    }
    // Nothing is written on destruction, so the owner has to call this after the last append. The
    // buffer is emptied even when the write fails: that piece is not tried again, and bytes()
    // still counts it.
    bool flush()
    {
        if (buffer.empty()) return true;
        const bool ok = sink.writeAll(buffer.data(), static_cast<qint64>(buffer.size()));
        buffer.clear();
        return ok;
    }
    qint64 bytes() const { return written; }
    // The first bytes written, the stream's first frames.
    QByteArray head;

private:
    ByteSink& sink;
    std::vector<quint8> buffer;
    qint64 written = 0;
};

// The engine's view of the stream's first frames: the frame it puts in for silence and the
// frames' duration.
struct FirstFrames {
    // Set once the analysis has run, whatever it found, so that it is not repeated for each
    // packet.
    bool analysed = false;
    bool recognised = false;
    std::vector<quint8> silentFrame;
    bool silenceRepeatsFirstFrame = false;
    double frameMs = 0;
};

// With an unknown format or an empty head the result is analysed but not recognised, and its frame
// duration stays 0, which callers take as "use the packet's own".
FirstFrames analyseFirstFrames(FormatId format, const QByteArray& head)
{
    FirstFrames f;
    f.analysed = true;
    const StreamFormat* engine = formatById(format);
    if (!engine || head.isEmpty()) return f;
    MemorySource source(head);
    InputStream in(source);
    const Analysis a = engine->analyse(in, {});
    // A stream without a silent frame counts as not recognised, since filling a gap needs its
    // bytes.
    f.recognised = a.recognised() && !a.silentFrame.empty();
    f.silentFrame = a.silentFrame;
    f.silenceRepeatsFirstFrame = a.silenceRepeatsFirstFrame;
    f.frameMs = a.info.frameDuration;
    return f;
}

// Takes errno as it stands, so it must be called straight after the failing call.
QString systemReason(const char* what)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
}

// Works on a copy of the result, so the format and the packets counted so far stay in what is
// returned.
ExtractedTrack failed(ExtractedTrack r, QString reason)
{
    r.outcome = ExtractedTrack::Outcome::Failed;
    r.error = std::move(reason);
    return r;
}

// A mask of 0 stands for a layout that is not in FFmpeg's native order. The 18 low bits are kept:
// stereo, front left and front right, gives 0x3.
quint32 channelMaskOf(const AVCodecParameters* par)
{
    if (par->ch_layout.order != AV_CHANNEL_ORDER_NATIVE) return 0;
    return static_cast<quint32>(par->ch_layout.u.mask & 0x3FFFF);  // the speakers WAVE names
}

}  // namespace

// Everything that can be refused from the track's parameters is refused before the first byte goes
// out. Then each packet is framed, placed in time, and kept, cut, dropped or preceded by silence.
// A failure or abort after that can leave part of the stream in the sink.
ExtractedTrack libav::extractTrack(const QString& path, const ContainerTrack& track, ByteSink& sink,
                                   const std::atomic<bool>& abortFlag, const std::function<void(qint32)>& progress)
{
    ExtractedTrack result;
    result.format = track.format;
    auto aborted = [&] {
        result.outcome = ExtractedTrack::Outcome::Aborted;
        result.error.clear();
        return result;
    };
    if (!track.fixable()) return failed(result, track.notFixable);
    // The WAV header is written again at offset 0 once the data size is known; the other formats
    // go out strictly in order.
    if (!sink.seekable() && track.format == FormatId::Wav)
        return failed(result, QStringLiteral("cannot write a WAV file to an output that cannot seek"));

    AvInput input;
    // An abort during opening also shows as a failed open, so the flag decides which of the two is
    // reported.
    if (!input.open(path, true, &abortFlag)) return abortFlag ? aborted() : failed(result, input.error());
    AVFormatContext* format = input.context();
    if (track.index < 0 || static_cast<unsigned>(track.index) >= format->nb_streams)
        return failed(result, QStringLiteral("the container has no track %1").arg(track.index));
    AVStream* stream = format->streams[track.index];
    const AVCodecParameters* par = stream->codecpar;
    if (par->codec_type != AVMEDIA_TYPE_AUDIO)
        return failed(result, QStringLiteral("track %1 is not an audio track").arg(track.index));
    // Lets the demuxer skip the other streams' data. Not every demuxer heeds it, so the loop still
    // compares stream_index.
    for (unsigned i = 0; i < format->nb_streams; ++i)
        if (static_cast<int>(i) != track.index) format->streams[i]->discard = AVDISCARD_ALL;

    // AAC: headers from the track's configuration, unless its packets are ADTS frames already.
    std::optional<AdtsHeaderFields> adts;
    // Without a configuration `adts` stays empty, and only packets that already are ADTS frames
    // get through.
    if (track.format == FormatId::Aac && par->extradata_size > 0) {
        const AudioSpecificConfig config =
            readAudioSpecificConfig(par->extradata, static_cast<size_t>(par->extradata_size));
        const QString refusal = adtsRefusal(config);
        if (!refusal.isEmpty()) return failed(result, QStringLiteral("Halvora cannot read %1").arg(refusal));
        adts = adtsFieldsFromConfig(config);
    }
    // PCM: a WAV header in front, its sizes written at the end.
    std::optional<WavFromPcm> wav;
    if (track.format == FormatId::Wav) {
        const std::optional<PcmCoding> coding = pcmCodingByName(QString::fromUtf8(avcodec_get_name(par->codec_id)));
        if (!coding || par->ch_layout.nb_channels <= 0 || par->sample_rate <= 0)
            return failed(result, QStringLiteral("the PCM track's layout is not known"));
        wav.emplace(*coding, par->ch_layout.nb_channels, par->sample_rate, channelMaskOf(par));
    }
    // 0 when the rate is unknown, which makes durations counted from samples 0 as well; PCM has
    // been refused by then.
    const double sampleMs = par->sample_rate > 0 ? 1000.0 / par->sample_rate : 0;

    ChunkedWriter out(sink);
    QByteArray wavHeader;
    // A placeholder with a data size of 0, later overwritten in place, so both headers must have
    // the same length.
    if (wav) {
        wavHeader = wav->header(0);
        out.append(reinterpret_cast<const quint8*>(wavHeader.constData()), wavHeader.size());
        out.head.clear();
    }

    // A time base of 1/90000 gives ticks of about 0.011 ms.
    const double tickMs = 1000.0 * av_q2d(stream->time_base);
    TimestampUnwrap unwrap(stream->pts_wrap_bits);
    PacketTimeline timeline(tickMs);
    GapRecord record;
    FirstFrames first;
    // Includes the silence put in, so it is the position in the output, not in the source.
    qint64 framesWritten = 0;  // frames, or for PCM sample frames
    qint64 sampleBytes = 0;    // PCM: the data chunk's size
    std::vector<quint8> bytes;
    qint32 percent = -1;
    const long long size = input.size();

    AVPacket* packet = av_packet_alloc();
    if (!packet) return failed(result, QStringLiteral("out of memory"));
    // Frees the packet on each of the loop's many early returns.
    std::unique_ptr<AVPacket, void (*)(AVPacket*)> owned(packet, [](AVPacket* p) { av_packet_free(&p); });

    // Puts the reason into `result`, so that on false the caller only has to return it.
    auto write = [&](const quint8* b, qint64 n) {
        if (out.append(b, n)) return true;
        result.error = systemReason("cannot write the track");
        return false;
    };

    for (;;) {
        if (abortFlag) return aborted();
        const int error = av_read_frame(format, packet);
        if (error == AVERROR_EOF) break;
        if (error < 0) {
            // AVERROR_EXIT is FFmpeg's answer when its interrupt callback stops a read, hence an
            // abort and no read error.
            if (abortFlag || error == AVERROR_EXIT) return aborted();
            return failed(result, AvInput::errorText(error));
        }
        // An empty packet carries no frame (an AAC one would become an ADTS header alone).
        if (packet->stream_index != track.index || packet->size <= 0) {
            av_packet_unref(packet);
            continue;
        }
        ++result.packets;

        // The packet as it goes into the stream.
        bytes.assign(packet->data, packet->data + packet->size);
        // Raw AAC data can begin with the sync bits by chance, so the frame length in the header
        // must also equal the packet's size.
        const bool isAdts = packet->size >= adtsHeaderBytes && isAdtsSync(packet->data) &&
                            readAdtsHeader(packet->data).frameLength() == packet->size;
        if (track.format == FormatId::Aac && !isAdts) {
            if (!adts) return failed(result, QStringLiteral("an AAC packet is neither an ADTS frame nor configured"));
            // Room for the header is made in front, while the size passed on is that of the
            // payload alone. ADTS has 13 bits for the whole frame's length, so header and payload
            // together can be 8191 bytes at most.
            bytes.insert(bytes.begin(), adtsHeaderBytes, 0);
            if (!writeAdtsHeaderFor(*adts, packet->size, bytes.data()))
                return failed(result,
                              QStringLiteral("an AAC packet of %1 bytes is too long for ADTS").arg(packet->size));
        }
        if (wav) {
            // Sample frames are never split between packets; one that is would be turned around
            // in the wrong places.
            if (packet->size % wav->blockAlign() != 0)
                return failed(result, QStringLiteral("a PCM packet of %1 bytes holds no whole number of sample frames "
                                                     "of %2 bytes")
                                          .arg(packet->size)
                                          .arg(wav->blockAlign()));
            wav->toWav(bytes.data(), static_cast<qint64>(bytes.size()));
        }

        // Where it lies in time, and how long it lasts.
        std::optional<double> startMs;
        if (packet->pts != AV_NOPTS_VALUE) startMs = static_cast<double>(unwrap(packet->pts)) * tickMs;
        const int samples = av_get_audio_frame_duration2(stream->codecpar, packet->size);
        // The container's duration comes first, then the codec's sample count: 1024 samples at
        // 48000 Hz last 21.33 ms. PCM is measured by its bytes instead: 4608 bytes in sample
        // frames of 4 are 1152 frames, or 24 ms.
        double durationMs = packet->duration > 0 ? static_cast<double>(packet->duration) * tickMs : samples * sampleMs;
        if (wav) durationMs = static_cast<double>(bytes.size() / static_cast<size_t>(wav->blockAlign())) * sampleMs;
        // Until enough bytes are collected, the packet's own duration serves as the frame's. If
        // neither is known, frameMs is 0 and the packet is kept wherever it lies.
        if (!wav && !first.analysed && out.head.size() >= headBytes) first = analyseFirstFrames(track.format, out.head);
        const double frameMs = first.frameMs > 0 ? first.frameMs : durationMs;
        if (durationMs <= 0) durationMs = frameMs;

        // A positive gapMs is a gap, a negative one an overlap. Each packet placed is then
        // reported back once, as kept or dropped, with the end its time stamp and duration give.
        const PacketPlace place = timeline.place(startMs);
        const bool beyond = frameMs > 0 && timeline.beyondTolerance(place.gapMs, wav ? sampleMs : frameMs);
        const quint8* keep = bytes.data();
        qint64 keepBytes = static_cast<qint64>(bytes.size());
        if (beyond && place.gapMs > 0) {
            // A gap: silence to the nearest whole frame.
            if (wav) {
                // A gap of 10 ms at 48000 Hz becomes 480 sample frames.
                const auto k = std::max<qint64>(1, std::llround(place.gapMs / sampleMs));
                const QByteArray silence = wav->silence(k);
                if (!write(reinterpret_cast<const quint8*>(silence.constData()), silence.size())) return result;
                sampleBytes += silence.size();
                // The position is that of the first frame after the silence, counted from 1: with
                // 100 written and 3 put in, 104.
                record.filled(framesWritten + k + 1, place.gapMs, k);
                framesWritten += k;
            } else {
                // A gap may come before headBytes are collected. What is there is analysed then,
                // and that result holds for the rest of the track.
                if (!first.analysed) first = analyseFirstFrames(track.format, out.head);
                if (!first.recognised)
                    return failed(result, QStringLiteral("a gap of %1 ms cannot be filled: the track's first "
                                                         "frames are not a stream Halvora recognises")
                                              .arg(std::lround(place.gapMs)));
                const double frame = first.frameMs > 0 ? first.frameMs : frameMs;
                // With frames of 32 ms a gap of 100 ms is 3.125 frames, so 3 are written; a gap
                // that rounds to none still gets one.
                const auto k = std::max<qint64>(1, std::llround(place.gapMs / frame));
                for (qint64 i = 0; i < k; ++i)
                    if (!write(first.silentFrame.data(), static_cast<qint64>(first.silentFrame.size()))) return result;
                record.filled(framesWritten + k + 1, place.gapMs, k);
                framesWritten += k;
                result.gapsRepeatFirstFrame = result.gapsRepeatFirstFrame || first.silenceRepeatsFirstFrame;
            }
        } else if (beyond) {
            // An overlap: whole frames dropped until the time stamps catch up; PCM by sample frames.
            const double overlapMs = -place.gapMs;
            // A coded frame cannot be cut, so the whole packet goes and framesWritten stays as it
            // is.
            if (!wav) {
                record.dropped(framesWritten + 1, overlapMs);
                timeline.dropped(place.startMs + durationMs);
                av_packet_unref(packet);
                continue;
            }
            const qint64 frames = keepBytes / wav->blockAlign();
            // An overlap of 5 ms at 48000 Hz takes 240 sample frames off the front of a packet of
            // 1152 and leaves 912. A longer overlap uses up the packet, and the next one is
            // measured afresh.
            const qint64 drop = std::min(frames, std::llround(overlapMs / sampleMs));
            record.dropped(framesWritten + 1, overlapMs, drop);
            if (drop == frames) {
                timeline.dropped(place.startMs + durationMs);
                av_packet_unref(packet);
                continue;
            }
            keep += drop * wav->blockAlign();
            keepBytes -= drop * wav->blockAlign();
            record.keptOne();  // the rest of the packet is where the time stamps are
        } else {
            record.keptOne();
        }
        if (!write(keep, keepBytes)) return result;
        timeline.kept(place.startMs + durationMs);
        if (wav) {
            sampleBytes += keepBytes;
            framesWritten += keepBytes / wav->blockAlign();
        } else {
            ++framesWritten;
        }
        av_packet_unref(packet);

        if (progress && size > 0) {
            // Held at 99 until the output is complete; starting from -1 lets 0 be reported too.
            const auto now = static_cast<qint32>(std::min<long long>(99, input.position() * 100 / size));
            if (now != percent) progress(percent = now);
        }
    }

    // Matroska's demuxer takes a file cut short for its end.
    if (std::strncmp(format->iformat->name, "matroska", 8) == 0) {
        const std::optional<qint64> segmentEnd = matroskaSegmentEnd(fileHead(path, 4096));
        if (segmentEnd && size >= 0 && *segmentEnd > size)
            return failed(result, QStringLiteral("the file is cut short: its Matroska segment ends at byte %1, the "
                                                 "file at byte %2")
                                      .arg(*segmentEnd)
                                      .arg(size));
    }
    // RIFF chunks are padded to an even length, and the pad is not part of the chunk's size: 1001
    // bytes of samples get one more byte, while sampleBytes stays 1001.
    if (wav && sampleBytes % 2 != 0) {
        const quint8 pad = 0;
        if (!write(&pad, 1)) return result;
    }
    // Must come before the header is rewritten: for a short track the placeholder is still in the
    // buffer and would otherwise land after the final header.
    if (!out.flush()) return failed(result, systemReason("cannot write the track"));
    if (wav) {
        const QByteArray header = wav->header(sampleBytes);
        if (!sink.writeAt(reinterpret_cast<const quint8*>(header.constData()), header.size(), 0))
            return failed(result, systemReason("cannot write the WAV header"));
    }
    // Dropped packets count here, empty ones do not.
    if (result.packets == 0) return failed(result, QStringLiteral("the track holds no packets"));
    // Headers, silence and the pad byte included.
    result.bytes = out.bytes();
    result.gaps = std::move(record.gaps);
    result.outcome = ExtractedTrack::Outcome::Extracted;
    if (progress) progress(100);
    return result;
}
