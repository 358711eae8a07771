// SPDX-License-Identifier: GPL-3.0-or-later
#include "outputkind.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <QFileInfo>

#include <algorithm>
#include <array>

namespace {

// Extensions and the muxer of each (nullptr: libavformat's guess for the extension). Every
// program stream is written as MPEG-2's (the DVD's): libavformat's own guess for a .vob is the
// Super Video CD's, which takes fewer codecs, and for .mpg an MPEG-1 system stream, which has no
// place for AC3 or DTS.
struct Written {
    const char* extension;
    const char* muxer;
    OutputKind::Family family;
};
inline constexpr std::array<Written, 13> writtenKinds = {{
    {"mkv", "matroska", OutputKind::Family::Matroska},
    {"mka", "matroska", OutputKind::Family::Matroska},
    {"webm", "webm", OutputKind::Family::WebM},
    {"mp4", nullptr, OutputKind::Family::Mp4},
    {"m4a", nullptr, OutputKind::Family::Mp4},
    {"m4v", nullptr, OutputKind::Family::Mp4},
    {"mov", nullptr, OutputKind::Family::Mp4},
    {"ts", "mpegts", OutputKind::Family::TransportStream},
    {"m2ts", "mpegts", OutputKind::Family::TransportStream},
    {"mts", "mpegts", OutputKind::Family::TransportStream},
    {"vob", "vob", OutputKind::Family::ProgramStream},
    {"mpg", "vob", OutputKind::Family::ProgramStream},
    {"mpeg", "vob", OutputKind::Family::ProgramStream},
}};

// The codecs a transport stream names by a stream type of its own or a registration descriptor
// (ISO/IEC 13818-1 Table 2-34, ETSI EN 300 468 for DVB's): the others go in as private data.
inline constexpr std::array<AVCodecID, 22> transportStreamCodecs = {
    AV_CODEC_ID_MPEG1VIDEO,   AV_CODEC_ID_MPEG2VIDEO, AV_CODEC_ID_MPEG4,      AV_CODEC_ID_H264,
    AV_CODEC_ID_HEVC,         AV_CODEC_ID_CAVS,       AV_CODEC_ID_DIRAC,      AV_CODEC_ID_VC1,
    AV_CODEC_ID_MP2,          AV_CODEC_ID_MP3,        AV_CODEC_ID_AAC,        AV_CODEC_ID_AAC_LATM,
    AV_CODEC_ID_AC3,          AV_CODEC_ID_EAC3,       AV_CODEC_ID_DTS,        AV_CODEC_ID_TRUEHD,
    AV_CODEC_ID_OPUS,         AV_CODEC_ID_S302M,      AV_CODEC_ID_PCM_BLURAY, AV_CODEC_ID_DVB_SUBTITLE,
    AV_CODEC_ID_DVB_TELETEXT, AV_CODEC_ID_SMPTE_KLV,
};

}  // namespace

bool OutputKind::carries(const AVCodecParameters& stream) const
{
    if (stream.codec_id == AV_CODEC_ID_NONE) return false;
    if (stream.codec_type == AVMEDIA_TYPE_ATTACHMENT) return carriesAttachments();
    switch (family) {
        case Family::TransportStream:
            return std::find(transportStreamCodecs.begin(), transportStreamCodecs.end(), stream.codec_id) !=
                   transportStreamCodecs.end();
        case Family::ProgramStream:
            if (stream.codec_type == AVMEDIA_TYPE_SUBTITLE) return stream.codec_id == AV_CODEC_ID_DVD_SUBTITLE;
            return stream.codec_type == AVMEDIA_TYPE_VIDEO || stream.codec_type == AVMEDIA_TYPE_AUDIO;
        default:
            return true;
    }
}

bool outputKindFor(const QString& path, OutputKind& kind, QString& error)
{
    const QString extension = QFileInfo(path).suffix().toLower();
    QStringList names;
    for (const Written& w : writtenKinds) names << QStringLiteral(".") + QLatin1String(w.extension);
    const QString list =
        names.mid(0, names.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" or ") + names.back();
    for (const Written& w : writtenKinds) {
        if (extension != QLatin1String(w.extension)) continue;
        const QByteArray name = QStringLiteral("output.%1").arg(extension).toLatin1();
        kind.family = w.family;
        kind.muxer =
            w.muxer ? av_guess_format(w.muxer, nullptr, nullptr) : av_guess_format(nullptr, name.constData(), nullptr);
        kind.m2ts = extension == QLatin1String("m2ts") || extension == QLatin1String("mts");
        if (!kind.muxer) {
            error = QStringLiteral("this FFmpeg has no muxer for .%1 files").arg(extension);
            return false;
        }
        return true;
    }
    error =
        extension.isEmpty()
            ? QStringLiteral("the output's name has no extension to tell its container (Halvora writes %1)").arg(list)
            : QStringLiteral("Halvora writes no .%1 containers (it writes %2)").arg(extension, list);
    return false;
}
