/*
 * Turns analysis results into compact JSON, with one function for a stream and another for a
 * container. Each builds a single object from the values it is handed and keeps no state, so
 * neither depends on the other having run. Both objects carry the escaped input name and a
 * fileType, which is "container" in the second, so a reader can tell the two shapes apart by that
 * key. Several keys that do not apply are left out instead of being set to null, so a reader has
 * to test for their presence.
 */
#include "infojson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

#include "bytes/systempath.h"
#include "tracklist.h"

QByteArray infoJson(const QString& inputPath, const StreamInfo& info, const Target& target)
{
    QJsonObject o;
    // JSON strings hold text: bytes of the name that are not UTF-8 are written as \xHH.
    o[QStringLiteral("input")] = displayPath(inputPath);
    o[QStringLiteral("fileType")] = info.fileType;
    // An unrecognised file gives just input and fileType, because the other fields would hold no
    // measured values.
    if (info.fileType != QLatin1String("unknown")) {
        // The rate goes out in the unit the analysis holds, bit/s for WAV and kbit/s otherwise.
        // streamObject in the full report converts to bit/s, so the two outputs differ for the
        // same file.
        o[QStringLiteral("bitrate")] = info.bitrate;
        o[QStringLiteral("byteRate")] = info.byteRate;
        o[QStringLiteral("headerSize")] = info.headerSize;
        o[QStringLiteral("actualRate")] = info.actualRate;
        o[QStringLiteral("mpegModeCode")] = info.mpegModeCode;
        o[QStringLiteral("bitsPerSample")] = info.bitsPerSample;
        o[QStringLiteral("channelsMode")] = info.channelsMode;
        // Written as the text the analysis holds, where the full report makes it a boolean.
        o[QStringLiteral("lfe")] = info.lfe;
        o[QStringLiteral("fileSize")] = info.fileSize;
        o[QStringLiteral("totalFrames")] = info.totalFrames;
        o[QStringLiteral("sizeRemainder")] = info.sizeRemainder;
        o[QStringLiteral("bytesPerFrame")] = info.bytesPerFrame;
        o[QStringLiteral("layer")] = info.layer;
        o[QStringLiteral("sampleRate")] = info.sampleRate;
        o[QStringLiteral("frameDuration")] = info.frameDuration;
        o[QStringLiteral("framesPerSecond")] = info.framesPerSecond;
        o[QStringLiteral("duration")] = info.duration;
        o[QStringLiteral("bsmod")] = info.bsmod;
        o[QStringLiteral("acmod")] = info.acmod;
        o[QStringLiteral("frmsizecod")] = info.frmsizecod;
        o[QStringLiteral("fscod")] = info.fscod;
        o[QStringLiteral("crcPresent")] = info.crcPresent;
        o[QStringLiteral("extensionSubstream")] = info.extensionSubstream;
        // These keys are missing for other formats, whereas streamObject writes them for each
        // format with null, false or 0.
        if (info.format == FormatId::Aac) {
            o[QStringLiteral("profile")] = info.profile;
            o[QStringLiteral("sbr")] = info.sbr;
            o[QStringLiteral("channelConfiguration")] = info.channelConfiguration;
            o[QStringLiteral("layoutName")] = info.layoutName;
            o[QStringLiteral("blocksPerFrame")] = info.blocksPerFrame;
        }
        // Only where the walk over the frames met garbage between them.
        if (info.resyncs > 0) {
            o[QStringLiteral("garbageBytes")] = info.garbageBytes;
            o[QStringLiteral("resyncs")] = info.resyncs;
        }
        // The target's frames are numbered like the input's, so they can be read against
        // totalFrames above.
        o[QStringLiteral("targetDuration")] = target.targetDuration;
        o[QStringLiteral("startFrame")] = target.startFrame;
        o[QStringLiteral("endFrame")] = target.endFrame;
        o[QStringLiteral("paramsFrame")] = info.paramsFrame;
        o[QStringLiteral("notFixedDelay")] = target.notFixedDelay;
    }
    // QJsonObject orders its keys itself, so the order of the assignments above does not show in
    // the text. No line end is added here.
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

QByteArray containerInfoJson(const QString& inputPath, const ContainerInfo& info)
{
    QJsonObject o;
    o[QStringLiteral("input")] = displayPath(inputPath);
    o[QStringLiteral("fileType")] = QStringLiteral("container");
    o[QStringLiteral("container")] = info.kind;
    // Rounded to whole milliseconds: 5000.6 becomes 5001.
    o[QStringLiteral("durationMs")] = static_cast<qint64>(std::llround(info.durationMs));
    // Tells what a track's delayMs is measured against, which depends on whether the container has
    // video.
    o[QStringLiteral("delaysAgainst")] = info.hasVideo ? QStringLiteral("video") : QStringLiteral("start");
    o[QStringLiteral("chapters")] = info.chapters;
    QJsonArray tracks;
    for (const ContainerTrack& t : info.tracks) {
        QJsonObject track;
        track[QStringLiteral("index")] = t.index;
        track[QStringLiteral("type")] = trackKindName(t.kind);
        track[QStringLiteral("codec")] = t.codec;
        track[QStringLiteral("language")] = t.language;
        track[QStringLiteral("title")] = t.title;
        // Subtitle, video and other tracks lack these keys altogether.
        if (t.kind == ContainerTrack::Kind::Audio) {
            track[QStringLiteral("channels")] = t.channels;
            track[QStringLiteral("sampleRateHz")] = t.sampleRate;
            // An unknown delay is null, so it cannot be mistaken for a track that starts exactly
            // on time with 0. Halves round away from zero: -20.5 gives -21.
            track[QStringLiteral("delayMs")] =
                t.delayKnown ? QJsonValue(static_cast<qint64>(std::llround(t.delayMs))) : QJsonValue();
            track[QStringLiteral("fixable")] = t.fixable();
            // The reason appears only beside a fixable of false.
            if (!t.fixable()) track[QStringLiteral("notFixable")] = t.notFixable;
        }
        // Present only when true; a missing key means the track is no cover picture.
        if (t.attachedPicture) track[QStringLiteral("coverPicture")] = true;
        tracks.append(track);
    }
    o[QStringLiteral("tracks")] = tracks;
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}
