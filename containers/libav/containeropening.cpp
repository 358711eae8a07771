// SPDX-License-Identifier: GPL-3.0-or-later
// The track list of a container as libavformat reads it, and the delay of each audio track: the
// time of its first sample against the first video frame's.

#include "libavcalls.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avstring.h>
#include <libavutil/dict.h>
}

#include <QByteArray>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "avinput.h"
#include "filehead.h"
#include "formats/lookalikes.h"
#include "trackformat.h"

namespace {

// The bytes libavformat's probe looks at, as ffmpeg's first round of it does.
constexpr int probeBytes = 1 << 20;
// How many packets after the stream-info pass are read for each audio track's first one.
constexpr int firstPacketsRead = 2000;

bool isOneOf(const char* name, const char* list)
{
    return name && av_match_list(name, list, ',') > 0;
}

// Matroska and WebM share a demuxer; the EBML header's DocType tells them apart.
bool isWebm(const QByteArray& head)
{
    // DocType (0x4282), a one-byte size, "webm", within the EBML header at the start.
    const qsizetype at = head.left(64).indexOf(QByteArray("\x42\x82", 2));
    return at >= 0 && head.mid(at + 3, 4) == "webm";
}

QString kindInWords(const AVFormatContext* format, const QByteArray& head)
{
    const char* name = format->iformat->name;
    if (isOneOf(name, "matroska")) return isWebm(head) ? QStringLiteral("WebM") : QStringLiteral("Matroska");
    if (isOneOf(name, "mov")) {
        const AVDictionaryEntry* brand = av_dict_get(format->metadata, "major_brand", nullptr, 0);
        return brand && std::strcmp(brand->value, "qt  ") == 0 ? QStringLiteral("QuickTime") : QStringLiteral("MP4");
    }
    if (std::strcmp(name, "mpegts") == 0) return QStringLiteral("MPEG transport stream");
    return QStringLiteral("MPEG program stream");
}

QString metadataText(const AVDictionary* metadata, const char* key)
{
    const AVDictionaryEntry* e = av_dict_get(metadata, key, nullptr, 0);
    return e ? QString::fromUtf8(e->value) : QString();
}

ContainerTrack::Kind kindOf(const AVStream* st)
{
    switch (st->codecpar->codec_type) {
        case AVMEDIA_TYPE_VIDEO:
            return ContainerTrack::Kind::Video;
        case AVMEDIA_TYPE_AUDIO:
            return ContainerTrack::Kind::Audio;
        case AVMEDIA_TYPE_SUBTITLE:
            return ContainerTrack::Kind::Subtitle;
        case AVMEDIA_TYPE_ATTACHMENT:
            return ContainerTrack::Kind::Attachment;
        default:
            return ContainerTrack::Kind::Data;
    }
}

double toMs(qint64 stamp, AVRational timeBase)
{
    return static_cast<double>(stamp) * 1000.0 * av_q2d(timeBase);
}

// The time of each audio track's first packet, where it lies before the stream's start time:
// an MP4 edit list that skips an AAC encoder's priming samples starts the stream (start_time)
// after them, while its first packet, which the extracted stream begins with, is earlier.
std::vector<std::optional<qint64>> firstPacketTimes(AVFormatContext* format)
{
    const unsigned count = format->nb_streams;
    std::vector<std::optional<qint64>> first(count);
    unsigned waiting = 0;
    for (unsigned i = 0; i < count; ++i)
        if (format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) ++waiting;
    AVPacket* packet = av_packet_alloc();
    for (int read = 0; packet && waiting > 0 && read < firstPacketsRead; ++read) {
        if (av_read_frame(format, packet) < 0) break;
        const auto i = static_cast<unsigned>(packet->stream_index);
        if (i < count && !first[i] && format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            --waiting;
            if (packet->pts != AV_NOPTS_VALUE) first[i] = packet->pts;
        }
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    return first;
}

}  // namespace

bool libav::isContainer(const QString& path)
{
    QByteArray head = fileHead(path, probeBytes);
    if (head.isEmpty()) return false;
    const int size = static_cast<int>(head.size());
    head.append(QByteArray(AVPROBE_PADDING_SIZE, '\0'));
    // By content alone (no name to go by), the demuxer libavformat finds likeliest must be one of
    // the containers, and sure of it: a plain stream Halvora reads probes as its own format.
    AVProbeData probe{};
    probe.filename = "";
    probe.buf = reinterpret_cast<unsigned char*>(head.data());
    probe.buf_size = size;
    int score = 0;
    const AVInputFormat* best = av_probe_input_format3(&probe, 1, &score);
    return best && score >= AVPROBE_SCORE_EXTENSION / 2 && isOneOf(best->name, containerDemuxers);
}

ContainerOpening libav::openContainer(const QString& path)
{
    AvInput input;
    if (!input.open(path, true)) {
        // A file whose content is a container that its demuxer cannot read says what it looks like.
        const QString kind = containerKind(fileHead(path, 512));
        if (kind.isEmpty() || input.error().startsWith(QLatin1String("cannot read the input")))
            return {std::nullopt, input.error()};
        return {std::nullopt,
                QStringLiteral("it looks like %1, but it cannot be read: %2 (the file may be cut short or damaged); %3")
                    .arg(kind, input.error(), formatsRead())};
    }
    AVFormatContext* format = input.context();

    ContainerInfo info;
    info.demuxer = QString::fromUtf8(format->iformat->name);
    info.kind = kindInWords(format, fileHead(path, 64));
    if (format->duration != AV_NOPTS_VALUE) info.durationMs = static_cast<double>(format->duration) / 1000.0;
    info.chapters = static_cast<int>(format->nb_chapters);
    const bool mpeg = isOneOf(format->iformat->name, "mpegts,mpeg");

    // The time the delays count from: the first video frame, else the container's start.
    std::optional<double> videoStartMs;
    for (unsigned i = 0; i < format->nb_streams && !videoStartMs; ++i) {
        const AVStream* st = format->streams[i];
        if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(st->disposition & AV_DISPOSITION_ATTACHED_PIC) &&
            st->start_time != AV_NOPTS_VALUE)
            videoStartMs = toMs(st->start_time, st->time_base);
    }
    double originMs = 0;
    if (videoStartMs)
        originMs = *videoStartMs;
    else if (mpeg && format->start_time != AV_NOPTS_VALUE)
        originMs = static_cast<double>(format->start_time) / 1000.0;

    const std::vector<std::optional<qint64>> firstPackets = firstPacketTimes(format);
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream* st = format->streams[i];
        const AVCodecParameters* par = st->codecpar;
        ContainerTrack t;
        t.index = static_cast<int>(i);
        t.kind = kindOf(st);
        t.codec = QString::fromUtf8(avcodec_get_name(par->codec_id));
        t.language = metadataText(st->metadata, "language");
        if (t.language == QLatin1String("und")) t.language.clear();
        t.title = metadataText(st->metadata, "title");
        t.attachedPicture = (st->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0;
        if (t.kind == ContainerTrack::Kind::Video && !t.attachedPicture) info.hasVideo = true;
        if (t.kind == ContainerTrack::Kind::Audio) {
            t.channels = par->ch_layout.nb_channels;
            t.sampleRate = par->sample_rate;
            std::optional<qint64> start;
            if (st->start_time != AV_NOPTS_VALUE) start = st->start_time;
            if (firstPackets[i] && (!start || *firstPackets[i] < *start)) start = firstPackets[i];
            if (start) {
                // Matroska's CodecDelay: a block's time less it is the time of its first sample;
                // libavformat takes it off the time stamps already (and gives it again as
                // initial_padding, for the decoder to skip).
                const double startMs = toMs(*start, st->time_base);
                t.delayMs = startMs - originMs;
                t.delayKnown = true;
            }
            const TrackFormat f =
                trackFormat(t.codec, par->extradata, static_cast<size_t>(std::max(0, par->extradata_size)));
            t.format = f.format;
            t.notFixable = f.notFixable;
            // A stream the demuxer could not make out (a program stream's video taken for MPEG
            // audio) has no channels or rate: no track to fix, and not the one to choose.
            if (t.fixable() && (t.channels <= 0 || t.sampleRate <= 0)) {
                t.format = FormatId::Unknown;
                t.notFixable = QStringLiteral("the demuxer found no channels or sampling rate in it");
            }
        }
        info.tracks.push_back(t);
    }
    return {info, {}};
}
