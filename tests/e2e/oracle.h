// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

class QTemporaryDir;
class QJsonObject;

#include "../qstringprinter.h"

struct Process {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

Process runProgram(const QString& program, const QStringList& arguments);
Process runCli(const QStringList& arguments);
// ffmpeg with its banner and everything but errors silenced.
Process ffmpeg(const QStringList& arguments);

// The independent decoder: ffmpeg with CRC checking on, stopping at the first error. A stream
// passes when ffmpeg exits 0 and says nothing.
struct Decoded {
    bool clean = false;
    QString errors;
    int channels = 0;
    std::vector<qint16> samples;  // interleaved
};
Decoded decode(const QString& path, int channels = 2);

QByteArray fileBytes(const QString& path);

// The first JSON object halvora-cli printed (--info --json), flattened for the tests: the stream's
// keys, the target's (startFrame, endFrame, targetFrames, targetDurationSeconds, notFixedDelayMs),
// the delay's (startMs, delaySource) and the container's track list (tracks) side by side.
QJsonObject infoObject(const QByteArray& printed);
// The lines an input's run printed on standard output without its summary: the closing line
// ("Finished OK!\n"), and what else stands after the summary.
QByteArray withoutSummary(const QByteArray& printed);

// Two small streams that the file-handling tests run on, made once per test program: a second of
// 192 kbit/s AC3 (32 frames of 768 bytes) and half a second of 16-bit stereo WAV.
struct SmallStreams {
    QByteArray ac3;
    QByteArray wav;
};
const SmallStreams& smallStreams();
void writeFile(const QString& path, const QByteArray& bytes);
// The largest absolute sample value among the sample frames [first, first + count).
int peakOfSamples(const Decoded& d, int first, int count);
// Every decoded frame's channel count and layout, as ffprobe tells them.
QStringList frameLayouts(const QString& path);

// The checks of an output that starts with `silentSamples` sample frames of silence followed by
// the input: `all` (the output decoded) is `reference` (the input decoded) after the silence,
// within 1 LSB, and not silent there; `d` is the output as ffmpeg decoded it.
void expectInputAfterSilence(const std::vector<qint16>& reference, const std::vector<qint16>& all, const Decoded& d,
                             int silentSamples, int channels);
// Every decoded frame of the output has the input's channel layout, of `channels` channels.
void expectInputsLayout(const QString& input, const QString& output, int channels);

// Runs halvora-cli on `bytes` written as `name` into a folder of its own in `dir`, with --info and
// for a run: both must exit 3 saying the input is not a stream, and the folder must hold the
// input alone, as it was. Returns the run's process, for what its message says besides.
Process expectNotAStream(const QTemporaryDir& dir, const char* name, const QByteArray& bytes);

// The stream's frames as ffprobe splits it into packets.
QList<QByteArray> framesOf(const QString& path);
QByteArray joined(const QList<QByteArray>& frames, qsizetype first, qsizetype count);
// The bytes from `offset` on, as the engine's readers take them.
const quint8* bytesAt(const QByteArray& b, int offset = 0);
// `count` copies of one frame written to a file of the directory; returns its path.
QString writeFrames(const QTemporaryDir& dir, const QString& name, const std::vector<quint8>& frame, int count);
