// SPDX-License-Identifier: GPL-3.0-or-later
#include "jsonreport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

#include "bytes/systempath.h"
#include "channellayout.h"
#include "summary.h"
#include "tracklist.h"

namespace {

// Lets a reader tell "nothing to say" from a text without testing for an empty string.
QJsonValue textOrNull(const QString& text)
{
    return text.isEmpty() ? QJsonValue() : QJsonValue(text);
}

// ms rounded to the microsecond, seconds to the microsecond: no binary fraction noise.
double rounded(double value, double scale)
{
    // The scale sets the number of decimals kept: 1234.56789 with 1e3 becomes 1234568 / 1000, that
    // is 1234.568.
    return std::round(value * scale) / scale;
}

// Describes the stream with the same set of keys for every format; what does not apply becomes
// null, false or 0. It serves both the top level of the report and each run.
QJsonObject streamObject(const StreamInfo& info)
{
    const ChannelLayout layout = channelLayoutOf(info);
    // The bit rates, of the headers and as measured, are kbit/s but for WAV, whose header gives bit/s.
    const bool wav = info.format == FormatId::Wav;
    // Brings both cases to bit/s: 448 from a compressed stream becomes 448000, while 1536000 from
    // a WAV header stays as it is.
    const qint64 bitRate = wav ? info.bitrate : info.bitrate * 1000;
    QJsonObject o;
    o[QStringLiteral("format")] = info.fileType;
    o[QStringLiteral("bitRate")] = bitRate;
    // Rounding comes after the scaling, so the fraction of a kbit still counts: 447.9996 gives
    // 448000.
    o[QStringLiteral("measuredBitRate")] = std::llround(wav ? info.actualRate : info.actualRate * 1000);
    o[QStringLiteral("sampleRate")] = info.sampleRate;
    o[QStringLiteral("channels")] = layout.channels;
    o[QStringLiteral("channelLayout")] = textOrNull(layout.name);
    o[QStringLiteral("channelsMode")] = info.channelsMode;
    // The analysis keeps this as text, so it is compared with the very text lfeText gives for a
    // present channel; comparing with a literal would break if that wording changed.
    o[QStringLiteral("lfe")] = info.lfe == lfeText(true);
    o[QStringLiteral("bitsPerSample")] = info.bitsPerSample;
    o[QStringLiteral("byteRate")] = info.byteRate;
    o[QStringLiteral("headerBytes")] = info.headerSize;
    o[QStringLiteral("crcPresent")] = info.crcPresent != 0;
    o[QStringLiteral("extensionSubstream")] = info.extensionSubstream != 0;
    o[QStringLiteral("fileSizeBytes")] = info.fileSize;
    o[QStringLiteral("frames")] = info.totalFrames;
    // Tells what "frames", "frameBytes" and "frameDurationMs" count, since a WAV file is measured
    // in sample frames.
    o[QStringLiteral("frameUnit")] =
        info.format == FormatId::Wav ? QStringLiteral("sampleFrame") : QStringLiteral("frame");
    o[QStringLiteral("frameBytes")] = info.bytesPerFrame;
    o[QStringLiteral("remainderBytes")] = info.sizeRemainder;
    o[QStringLiteral("frameDurationMs")] = info.frameDuration;
    o[QStringLiteral("framesPerSecond")] = info.framesPerSecond;
    // Frame durations are in milliseconds: 1000 frames of 32 ms give 32 seconds.
    o[QStringLiteral("durationSeconds")] = rounded(double(info.totalFrames) * info.frameDuration / 1000, 1e6);
    o[QStringLiteral("garbageBytes")] = info.garbageBytes;
    o[QStringLiteral("resyncs")] = info.resyncs;
    o[QStringLiteral("layer")] = info.layer;
    o[QStringLiteral("mpegModeCode")] = info.mpegModeCode;
    o[QStringLiteral("bsmod")] = info.bsmod;
    o[QStringLiteral("acmod")] = info.acmod;
    o[QStringLiteral("frmsizecod")] = info.frmsizecod;
    o[QStringLiteral("fscod")] = info.fscod;
    o[QStringLiteral("paramsFrame")] = info.paramsFrame;
    // The four AAC keys below stay in the object for other formats, so readers need not test for
    // them.
    const bool aac = info.format == FormatId::Aac;
    o[QStringLiteral("profile")] = aac ? textOrNull(info.profile) : QJsonValue();
    o[QStringLiteral("sbr")] = aac && info.sbr != 0;
    o[QStringLiteral("channelConfiguration")] = aac ? QJsonValue(info.channelConfiguration) : QJsonValue();
    o[QStringLiteral("blocksPerFrame")] = aac ? info.blocksPerFrame : 0;
    return o;
}

QJsonObject delayObject(const StreamRunReport& r)
{
    QJsonObject o;
    o[QStringLiteral("startMs")] = r.delay.startMs;
    o[QStringLiteral("source")] = delaySourceKey(r.delay.source);
    // The end delay comes from the run's entry, as DelayChoice covers the start only.
    o[QStringLiteral("endMs")] = r.endDelayMs;
    o[QStringLiteral("warning")] = textOrNull(r.delay.warning);
    return o;
}

QJsonObject targetObject(const StreamRunReport& r)
{
    QJsonObject o;
    // The count is taken once, so that "frames" and the duration derived from it agree.
    const qint64 frames = targetFrames(r.target);
    o[QStringLiteral("startFrame")] = r.target.startFrame;
    o[QStringLiteral("endFrame")] = r.target.endFrame;
    o[QStringLiteral("frames")] = frames;
    // Uses the input's frame duration, as the target holds frame numbers and not a length of its
    // own.
    o[QStringLiteral("durationSeconds")] = rounded(double(frames) * r.info.frameDuration / 1000, 1e6);
    o[QStringLiteral("notFixedDelayMs")] = rounded(r.target.notFixedDelay, 1e6);
    return o;
}

// Gives null for an entry whose processor was not reached; otherwise the result counts, with times
// worked out from the input's frame duration.
QJsonValue runObject(const StreamRunReport& r)
{
    if (!r.run) return QJsonValue();
    const RunResult& run = *r.run;
    const RunCounts& c = run.counts;
    const double ms = r.info.frameDuration;
    // Selects the column of the CRC counts that belongs to the mode used. The fallback to Ignored
    // must match the one for "crcMode" below, or the counts would be listed under another mode's
    // name.
    const std::size_t mode = static_cast<std::size_t>(r.crcMode.value_or(CrcMode::Ignored));
    QJsonObject o;
    o[QStringLiteral("outcome")] = run.ok()        ? QStringLiteral("ok")
                                   : run.aborted() ? QStringLiteral("aborted")
                                                   : QStringLiteral("error");
    // The output is named only for a run that went well; after an abort or a failure it is null,
    // while the log below is named whenever the run has a path for it.
    o[QStringLiteral("output")] = run.ok() ? QJsonValue(displayPath(run.outputPath)) : QJsonValue();
    o[QStringLiteral("log")] = textOrNull(displayPath(run.logPath));
    o[QStringLiteral("crcMode")] = QString::fromLatin1(crcModeKey(r.crcMode.value_or(CrcMode::Ignored)));
    o[QStringLiteral("written")] = c.written;
    o[QStringLiteral("writtenMs")] = rounded(double(c.written) * ms, 1e3);
    o[QStringLiteral("silence")] = c.silence;
    o[QStringLiteral("silenceMs")] = rounded(double(c.silence) * ms, 1e3);
    // Left out by the target (a negative delay, a cut) and, within it, as damaged or incomplete.
    const qint64 outside = framesOutsideTarget(r.info, r.target);
    // With 1000 input frames and a target from 10 to 989, 980 are kept and 20 lie outside; 3 more
    // dropped within the target make 23. The outside part also has its own key, so a reader can
    // separate the two.
    o[QStringLiteral("dropped")] = outside + c.dropped;
    o[QStringLiteral("droppedMs")] = rounded(double(outside + c.dropped) * ms, 1e3);
    o[QStringLiteral("droppedOutsideTarget")] = outside;
    // The delay left over after the run itself; the key of the same name in the target object
    // holds the planned value.
    o[QStringLiteral("notFixedDelayMs")] = rounded(run.notFixedDelay, 1e6);
    o[QStringLiteral("crcErrors")] = c.crcErrors[mode];
    o[QStringLiteral("damagedFrames")] = c.damagedFrames[mode];
    o[QStringLiteral("bytesSkipped")] = c.bytesSkipped;
    o[QStringLiteral("resyncs")] = c.resyncs();
    o[QStringLiteral("incompleteFrames")] = c.count(RunEvent::IncompleteFrame);
    o[QStringLiteral("parameterChanges")] = c.count(RunEvent::ParametersChanged);
    // A single such event is enough to report the run as cut short.
    o[QStringLiteral("cutShort")] = c.count(RunEvent::SyncNotFound) > 0;
    return o;
}

// Unlike containerInfoJson, this gives every track the same keys, whatever its kind, and states
// the duration in seconds, rounded to the millisecond.
QJsonObject containerObject(const ContainerInfo& info)
{
    QJsonObject o;
    o[QStringLiteral("kind")] = info.kind;
    o[QStringLiteral("durationSeconds")] = rounded(info.durationMs / 1000, 1e3);
    o[QStringLiteral("delaysAgainst")] = info.hasVideo ? QStringLiteral("video") : QStringLiteral("start");
    o[QStringLiteral("chapters")] = info.chapters;
    QJsonArray tracks;
    for (const ContainerTrack& t : info.tracks) {
        const bool audio = t.kind == ContainerTrack::Kind::Audio;
        QJsonObject track;
        track[QStringLiteral("index")] = t.index;
        track[QStringLiteral("type")] = trackKindName(t.kind);
        track[QStringLiteral("codec")] = t.codec;
        track[QStringLiteral("language")] = textOrNull(t.language);
        track[QStringLiteral("title")] = textOrNull(t.title);
        // Zero stands for "not an audio track" here and for the sampling rate.
        track[QStringLiteral("channels")] = audio ? t.channels : 0;
        track[QStringLiteral("sampleRate")] = audio ? t.sampleRate : 0;
        // Null covers both an audio track whose delay is unknown and a track that is not audio; 0
        // is a real, known delay.
        track[QStringLiteral("delayMs")] =
            audio && t.delayKnown ? QJsonValue(static_cast<qint64>(std::llround(t.delayMs))) : QJsonValue();
        track[QStringLiteral("fixable")] = audio && t.fixable();
        // For a track that is not audio, "fixable" is false but this stays null, so the reason
        // refers to audio tracks alone.
        track[QStringLiteral("notFixable")] = audio && !t.fixable() ? textOrNull(t.notFixable) : QJsonValue();
        track[QStringLiteral("coverPicture")] = t.attachedPicture;
        tracks.append(track);
    }
    o[QStringLiteral("tracks")] = tracks;
    return o;
}

}  // namespace

// Puts together the whole report for one input. The top-level keys are the same for streams,
// containers and failed inputs, with null for the parts that do not apply.
QByteArray reportJson(const InputReport& report)
{
    QJsonObject o;
    o[QStringLiteral("schema")] = 1;
    // JSON strings hold text: bytes of the name that are not UTF-8 are written as \xHH.
    o[QStringLiteral("input")] = displayPath(report.input);
    // An input that was not recognised has neither a container nor an entry, so its type is null.
    // The test also guards the front() calls below, which need at least one entry.
    const bool isStream = !report.container && !report.runs.empty();
    o[QStringLiteral("type")] = report.container ? QJsonValue(QStringLiteral("container"))
                                : isStream       ? QJsonValue(QStringLiteral("stream"))
                                                 : QJsonValue();
    // The code alone decides whether there is an error object, so the caller has to set
    // report.code before this call; a message left in report.error with finishedOk would not
    // appear.
    if (report.code == finishedOk) {
        o[QStringLiteral("error")] = QJsonValue();
    } else {
        QJsonObject error;
        error[QStringLiteral("code")] = static_cast<int>(report.code);
        error[QStringLiteral("message")] = displayPath(report.error);
        o[QStringLiteral("error")] = error;
    }
    // A stream that was analysed but not run still has its first entry, so these three parts are
    // filled even when "runs" is empty. For a container they are null, as each track's values are
    // in its run.
    o[QStringLiteral("stream")] = isStream ? QJsonValue(streamObject(report.runs.front().info)) : QJsonValue();
    o[QStringLiteral("delay")] = isStream ? QJsonValue(delayObject(report.runs.front())) : QJsonValue();
    o[QStringLiteral("target")] = isStream ? QJsonValue(targetObject(report.runs.front())) : QJsonValue();
    o[QStringLiteral("container")] = report.container ? QJsonValue(containerObject(*report.container)) : QJsonValue();
    QJsonArray runs;
    for (const StreamRunReport& r : report.runs) {
        // Entries without a result have no outcome to list. Skipping them also means runObject
        // returns an object below, not null.
        if (!r.run) continue;
        QJsonObject run = runObject(r).toObject();
        // The track number ties a run to the "index" in the container's track list; a stream's own
        // run has null.
        run[QStringLiteral("track")] = r.track ? QJsonValue(*r.track) : QJsonValue();
        run[QStringLiteral("stream")] = streamObject(r.info);
        run[QStringLiteral("delay")] = delayObject(r);
        run[QStringLiteral("target")] = targetObject(r);
        runs.append(run);
    }
    o[QStringLiteral("runs")] = runs;
    // Compact JSON contains no line breaks, so the one added here ends the report and reports for
    // several inputs stay one to a line.
    return QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
}
