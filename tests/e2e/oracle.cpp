// SPDX-License-Identifier: GPL-3.0-or-later
#include "oracle.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <QDir>

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdlib>

// Runs the CLI, ffmpeg and ffprobe and turns what they print into values that tests can compare.
// Every program goes through runProgram, which waits for the end and collects the exit code and
// both outputs. On top of it, decode gives samples, while frameLayouts and framesOf read ffprobe's
// comma-separated lines. The expect functions build on these and report through gtest, so they
// belong inside a running test.
Process runProgram(const QString& program, const QStringList& arguments)
{
    QProcess p;
    p.start(program, arguments);
    // A program that reads its standard input meets the end of file at once instead of waiting for
    // data.
    p.closeWriteChannel();
    Process r;
    // No time limit of its own: a loaded machine may take long, and the test's limit holds.
    if (!p.waitForFinished(-1)) {
        // exitCode keeps its initial -1 here, the same value a crash gets below, so neither can
        // pass for a real exit code.
        r.err = "did not run: " + p.errorString().toUtf8();
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

Process runCli(const QStringList& arguments)
{
    return runProgram(QStringLiteral(HALVORA_CLI), arguments);
}

Process ffmpeg(const QStringList& arguments)
{
    return runProgram(QStringLiteral(FFMPEG), QStringList{"-nostdin", "-v", "error", "-y"} + arguments);
}

Decoded decode(const QString& path, int channels)
{
    Decoded d;
    // The samples come out interleaved in the stream's own channel count. `channels` is only
    // recorded, not checked against the stream, and peakOfSamples relies on it to find sample
    // frames.
    const Process probe = runProgram(QStringLiteral(FFMPEG), {"-nostdin", "-v", "error", "-xerror", "-err_detect",
                                                              "crccheck+explode", "-i", path, "-f", "s16le", "-"});
    d.clean = probe.exitCode == 0 && probe.err.isEmpty();
    d.errors = QString::fromUtf8(probe.err);
    // Two bytes make a sample, so an odd last byte is dropped. The copy below takes the
    // little-endian bytes as they stand, which needs a little-endian host.
    d.samples.resize(static_cast<size_t>(probe.out.size() / 2));
    if (!d.samples.empty()) std::memcpy(d.samples.data(), probe.out.constData(), d.samples.size() * 2);
    d.channels = channels;
    return d;
}

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) f.write(bytes);
}

int peakOfSamples(const Decoded& d, int first, int count)
{
    // Both ends are clamped to the samples there are, so a range past the end gives 0. With 2
    // channels, first 10 and count 5 look at samples 20 to 29.
    const size_t perFrame = static_cast<size_t>(std::max(d.channels, 1));
    const size_t begin = std::min(d.samples.size(), static_cast<size_t>(first) * perFrame);
    const size_t end = std::min(d.samples.size(), static_cast<size_t>(first + count) * perFrame);
    int peak = 0;
    // Widened to int, -32768 has the absolute value 32768, which a qint16 could not hold.
    for (size_t i = begin; i < end; ++i) peak = std::max(peak, std::abs(static_cast<int>(d.samples[i])));
    return peak;
}

QStringList frameLayouts(const QString& path)
{
    const Process probe = runProgram(
        "ffprobe", {"-v", "error", "-show_entries", "frame=channels,channel_layout", "-of", "csv=p=0", path});
    QStringList layouts;
    for (const QByteArray& line : probe.out.split('\n')) {
        const QList<QByteArray> fields = line.split(',');
        // The text ends in a newline, so the split leaves an empty last line. It has one field and
        // is passed over here.
        if (fields.size() >= 2) layouts << QString::fromUtf8(fields[0] + "," + fields[1]);
    }
    return layouts;
}

QList<QByteArray> framesOf(const QString& path)
{
    const QByteArray bytes = fileBytes(path);
    const Process probe = runProgram(QStringLiteral("ffprobe"),
                                     {"-v", "error", "-show_entries", "packet=pos,size", "-of", "csv=p=0", path});
    QList<QByteArray> frames;
    // A packet with side data (the samples a decoder skips, in a file with a LAME tag) has a
    // third, empty field, and the side data a line of its own.
    for (const QByteArray& line : probe.out.split('\n')) {
        // A packet with side data (lame's first and last MP3 frames) has a third, empty field.
        const QList<QByteArray> fields = line.split(',');
        // ffprobe prints the size before the position, whatever order they were asked in. A line
        // "768,1536" takes the 768 bytes from byte 1536 on.
        if (fields.size() >= 2 && !fields[0].isEmpty()) frames << bytes.mid(fields[1].toInt(), fields[0].toInt());
    }
    return frames;
}

QByteArray joined(const QList<QByteArray>& frames, qsizetype first, qsizetype count)
{
    QByteArray all;
    // Stops at the end of the list, so a count that is too large gives the frames there are.
    for (qsizetype i = first; i < first + count && i < frames.size(); ++i) all += frames[i];
    return all;
}

const quint8* bytesAt(const QByteArray& b, int offset)
{
    // Points into the array's own buffer, so `b` must outlive the pointer and stay unchanged while
    // it is used.
    return reinterpret_cast<const quint8*>(b.constData()) + offset;
}

QString writeFrames(const QTemporaryDir& dir, const QString& name, const std::vector<quint8>& frame, int count)
{
    const QString path = dir.filePath(name);
    writeFile(path,
              QByteArray(reinterpret_cast<const char*>(frame.data()), static_cast<int>(frame.size())).repeated(count));
    return path;
}

void expectInputAfterSilence(const std::vector<qint16>& reference, const std::vector<qint16>& all, const Decoded& d,
                             int silentSamples, int channels)
{
    // Counts single samples, not sample frames: 1536 frames of silence in stereo are 3072 values.
    const auto skipped = static_cast<size_t>(silentSamples * channels);
    // An ASSERT, because the comparison below walks `all` for the whole length of `reference` and
    // would read past its end if it were shorter.
    ASSERT_EQ(all.size(), reference.size() + skipped);
    // A decoder's synthesis may round a sample or two differently after other frames.
    EXPECT_TRUE(std::equal(reference.begin(), reference.end(), all.begin() + static_cast<std::ptrdiff_t>(skipped),
                           [](qint16 a, qint16 b) { return std::abs(a - b) <= 1; }))
        << "the audio after the silence is not the input's";
    // Two silent decodes would also compare equal, so the input's part must be loud enough to
    // count as audio.
    EXPECT_GT(peakOfSamples(d, silentSamples, static_cast<int>(reference.size()) / channels), 500);
}

void expectInputsLayout(const QString& input, const QString& output, int channels)
{
    const QStringList inputLayouts = frameLayouts(input);
    // The first layout is the one that the output is compared with, so the list must have an entry
    // before it is indexed.
    ASSERT_FALSE(inputLayouts.isEmpty());
    const QStringList outputLayouts = frameLayouts(output);
    EXPECT_EQ(outputLayouts.count(inputLayouts[0]), outputLayouts.size()) << outputLayouts.join(' ').toStdString();
    EXPECT_EQ(inputLayouts[0].section(',', 0, 0).toInt(), channels);
}

const SmallStreams& smallStreams()
{
    // Made on the first call and kept for the program's life. The files are read into memory
    // before the temporary directory is removed at the end of the lambda.
    static const SmallStreams streams = [] {
        QTemporaryDir made;
        const QString ac3 = made.filePath("a.ac3"), wav = made.filePath("w.wav");
        ffmpeg({"-f", "lavfi", "-i", "sine=frequency=500:sample_rate=48000:duration=1", "-c:a", "ac3", "-b:a", "192k",
                ac3});
        ffmpeg({"-f", "lavfi", "-i", "sine=frequency=500:sample_rate=48000:duration=0.5", "-ac", "2", "-c:a",
                "pcm_s16le", "-map_metadata", "-1", "-fflags", "+bitexact", wav});
        return SmallStreams{fileBytes(ac3), fileBytes(wav)};
    }();
    return streams;
}

Process expectNotAStream(const QTemporaryDir& dir, const char* name, const QByteArray& bytes)
{
    // With a folder for each name, the listing below shows what these two runs left behind and
    // nothing from other cases. Hidden files are listed too, so a leftover temporary file does not
    // go unnoticed.
    const QString folder = dir.filePath(QStringLiteral("case-%1").arg(QLatin1String(name)));
    EXPECT_TRUE(QDir().mkpath(folder));
    const QString path = folder + "/" + QLatin1String(name);
    writeFile(path, bytes);
    Process p = runCli({"--info", path});
    EXPECT_EQ(p.exitCode, 3) << name;
    p = runCli({"-q", path});
    EXPECT_EQ(p.exitCode, 3) << name;
    EXPECT_TRUE(p.err.contains("not a stream Halvora recognises")) << name << ": " << p.err.toStdString();
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QString::fromLatin1(name)}) << name;
    EXPECT_TRUE(fileBytes(path) == bytes) << name;
    return p;
}

QJsonObject infoObject(const QByteArray& printed)
{
    const QJsonObject o = QJsonDocument::fromJson(printed.left(printed.indexOf('\n'))).object();
    // The stream's keys are the base, and the assignments below replace those with the same name.
    // The target's "frames" and "durationSeconds" get longer names, which keep them apart from the
    // stream's own figures.
    QJsonObject flat = o.value(QLatin1String("stream")).toObject();
    const QJsonObject target = o.value(QLatin1String("target")).toObject();
    flat[QStringLiteral("startFrame")] = target.value(QLatin1String("startFrame"));
    flat[QStringLiteral("endFrame")] = target.value(QLatin1String("endFrame"));
    flat[QStringLiteral("targetFrames")] = target.value(QLatin1String("frames"));
    flat[QStringLiteral("targetDurationSeconds")] = target.value(QLatin1String("durationSeconds"));
    flat[QStringLiteral("notFixedDelayMs")] = target.value(QLatin1String("notFixedDelayMs"));
    const QJsonObject delay = o.value(QLatin1String("delay")).toObject();
    flat[QStringLiteral("startMs")] = delay.value(QLatin1String("startMs"));
    flat[QStringLiteral("delaySource")] = delay.value(QLatin1String("source"));
    flat[QStringLiteral("input")] = o.value(QLatin1String("input"));
    flat[QStringLiteral("type")] = o.value(QLatin1String("type"));
    flat[QStringLiteral("error")] = o.value(QLatin1String("error"));
    const QJsonObject container = o.value(QLatin1String("container")).toObject();
    if (!container.isEmpty()) {
        flat[QStringLiteral("tracks")] = container.value(QLatin1String("tracks"));
        flat[QStringLiteral("container")] = container.value(QLatin1String("kind"));
        flat[QStringLiteral("chapters")] = container.value(QLatin1String("chapters"));
        flat[QStringLiteral("delaysAgainst")] = container.value(QLatin1String("delaysAgainst"));
    }
    return flat;
}

QByteArray withoutSummary(const QByteArray& printed)
{
    QByteArray kept;
    for (const QByteArray& line : printed.split('\n')) {
        // Also drops the empty piece after the last newline. Each kept line gets its newline back
        // below.
        if (line.isEmpty()) continue;
        static const char* const summary[] = {"Input: ", "Delay",  "Frames", "Sample frames", "Not fixed",
                                              "Events",  "Output", "Log",    "Inputs: "};
        // Lines are matched by their beginning, case included, so "Delay" covers whatever follows
        // that word, while "Finished OK!" matches none and is kept.
        if (std::any_of(std::begin(summary), std::end(summary), [&](const char* s) { return line.startsWith(s); }))
            continue;
        kept += line + '\n';
    }
    return kept;
}
