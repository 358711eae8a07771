// SPDX-License-Identifier: GPL-3.0-or-later
// halvora-cli and an input that another process changes while the run reads it, for every format:
// one cut short (in its frames, or in the tag after them) ends the run with an error, the sizes
// named, and nothing put in place; one that grows is read to the end that was analysed. The change
// comes while the run is held, after its analysis and before its first frame: the run's standard
// error is a terminal whose output is stopped, and the run waits there drawing its progress line.

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <functional>

#include "heldrun.h"
#include "oracle.h"
#include "values/runresult.h"

namespace {

QByteArray sha256(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// The encoders' streams, one second each; the MP3 file with an ID3v2 tag before its frames and an
// ID3v1 tag after them.
struct Inputs {
    QByteArray ac3, eac3, dts, mp3, wav;
};

class CliInputChange : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        QTemporaryDir made;
        const QString tone = made.filePath("tone.wav");
        const QString sine = "sine=frequency=600:sample_rate=48000:duration=1";
        ffmpeg({"-f", "lavfi", "-i", sine, "-ac", "2", "-c:a", "pcm_s16le", "-map_metadata", "-1", "-fflags",
                "+bitexact", tone});
        const auto encode = [&](const QString& name, const QStringList& codec) {
            ffmpeg(QStringList{"-i", tone} + codec + QStringList{made.filePath(name)});
            return fileBytes(made.filePath(name));
        };
        inputs.ac3 = encode("a.ac3", {"-c:a", "ac3", "-b:a", "192k"});
        inputs.eac3 = encode("a.eac3", {"-c:a", "eac3", "-b:a", "192k"});
        inputs.dts = encode("a.dts", {"-c:a", "dca", "-strict", "-2"});
        runProgram("lame", {"--quiet", "-b", "128", "--tt", "Tone", "--add-id3v2", tone, made.filePath("a.mp3")});
        inputs.mp3 = fileBytes(made.filePath("a.mp3"));
        inputs.wav = fileBytes(tone);
    }

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(inputs.ac3.size() > 10000 && inputs.eac3.size() > 10000 && inputs.dts.size() > 10000)
            << "ffmpeg made no AC3, E-AC3 or DTS stream";
        ASSERT_TRUE(inputs.mp3.startsWith("ID3")) << "lame made no MP3 file with an ID3v2 tag";
        ASSERT_EQ(inputs.mp3.mid(inputs.mp3.size() - 128, 3), "TAG") << "lame wrote no ID3v1 tag";
        ASSERT_TRUE(inputs.wav.startsWith("RIFF")) << "ffmpeg made no WAV file";
    }

    QString p(const QString& name) const { return dir.filePath(name); }
    // An input that was written long ago, as its modification time tells.
    void writeInput(const QString& path, const QByteArray& bytes) const
    {
        writeFile(path, bytes);
        const timespec times[2] = {{1577836800, 0}, {1577836800, 0}};  // 2020-01-01
        ASSERT_EQ(::utimensat(AT_FDCWD, path.toUtf8().constData(), times, 0), 0);
    }
    QStringList leftovers() const
    {
        return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).filter(".halvora-");
    }

    static inline Inputs inputs;
    QTemporaryDir dir;
};

struct Row {
    const char* name;
    const char* extension;
    const QByteArray Inputs::*bytes;
    // What the other process makes of the input: the bytes it leaves there.
    std::function<QByteArray(const QByteArray&)> change;
    bool grows;
    const char* output = nullptr;  // a device; else a file beside the input
};

TEST_F(CliInputChange, ACutInputFailsTheRunAndAGrownOneIsReadToItsAnalysedEnd)
{
    const auto half = [](const QByteArray& b) { return b.left(b.size() / 2); };
    const auto doubled = [](const QByteArray& b) { return b + b; };
    const Row rows[] = {
        {"ac3Cut", "ac3", &Inputs::ac3, half, false},
        {"ac3Grown", "ac3", &Inputs::ac3, doubled, true},
        {"ac3CutWithADeviceOutput", "ac3", &Inputs::ac3, half, false, "/dev/zero"},
        {"eac3Cut", "eac3", &Inputs::eac3, half, false},
        {"eac3Grown", "eac3", &Inputs::eac3, doubled, true},
        {"dtsCut", "dts", &Inputs::dts, half, false},
        {"dtsGrown", "dts", &Inputs::dts, doubled, true},
        {"mp3CutInItsFrames", "mp3", &Inputs::mp3, half, false},
        {"mp3CutInItsLastTag", "mp3", &Inputs::mp3, [](const QByteArray& b) { return b.left(b.size() - 64); }, false},
        {"mp3Grown", "mp3", &Inputs::mp3, [](const QByteArray& b) { return b + QByteArray(5000, 'x'); }, true},
        {"wavCut", "wav", &Inputs::wav, half, false},
        {"wavGrown", "wav", &Inputs::wav, doubled, true},
    };
    for (const Row& r : rows) {
        const QByteArray original = inputs.*r.bytes;
        const QString input = p(QStringLiteral("in.%1").arg(QLatin1String(r.extension)));
        const QString output = r.output ? QString::fromLatin1(r.output) : p("out");
        const QString log = p("in_log.txt");

        // What a run over the unchanged input writes.
        writeInput(input, original);
        const Process clean = runCli({"-q", "-s", "100", "-o", p("clean"), "--log", p("clean_log.txt"), input});
        ASSERT_EQ(clean.exitCode, 0) << r.name << ": " << clean.err.toStdString();

        HeldRun run({HALVORA_CLI, "-s", "100", "-o", output, input});
        ASSERT_TRUE(run.started()) << r.name;
        // The log and the output are open once the analysis is over and the run has begun.
        ASSERT_TRUE(run.waitFor([&] {
            return QFile::exists(log) && (r.output ? run.hasOpen(output) : !leftovers().isEmpty());
        })) << r.name
            << ": the run ended before the input changed";
        const QByteArray changed = r.change(original);
        QFile f(input);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        if (changed.size() < original.size()) {
            ASSERT_TRUE(f.resize(changed.size())) << r.name;
        } else {
            ASSERT_TRUE(f.seek(original.size()));
            ASSERT_EQ(f.write(changed.mid(original.size())), changed.size() - original.size()) << r.name;
        }
        f.close();
        run.release();
        ASSERT_TRUE(run.process.waitForFinished(-1)) << r.name;
        const QByteArray errors = run.errorText();
        const QString logText = QString::fromUtf8(fileBytes(log));
        const QString before = sizeText(double(original.size())), after = sizeText(double(changed.size()));

        // Halvora never writes to its input: it holds what the other process left.
        EXPECT_EQ(sha256(fileBytes(input)), sha256(changed)) << r.name;
        EXPECT_EQ(leftovers(), QStringList()) << r.name;
        if (r.grows) {
            EXPECT_EQ(run.process.exitCode(), 0) << r.name << ": " << errors.toStdString();
            EXPECT_EQ(withoutSummary(run.process.readAllStandardOutput()), "Finished OK!\n") << r.name;
            EXPECT_EQ(fileBytes(output), fileBytes(p("clean"))) << r.name;
            EXPECT_TRUE(logText.endsWith(
                QStringLiteral("Note: the input grew while it was read, from %1 to %2; it was read to its analysed "
                               "end.\n")
                    .arg(before, after)))
                << r.name << ": " << logText.toStdString();
        } else {
            EXPECT_EQ(run.process.exitCode(), 1) << r.name;
            EXPECT_EQ(withoutSummary(run.process.readAllStandardOutput()), "Finished with error!\n") << r.name;
            const QString sizes = QStringLiteral("%1 when analysed, %2 now").arg(before, after);
            // The change met the run under way, after its log's heading.
            EXPECT_TRUE(logText.contains("====== PROCESSING LOG ")) << r.name;
            EXPECT_TRUE(errors.contains(QStringLiteral("halvora-cli: %1: the input %1 changed while it was read: %2")
                                            .arg(input, sizes)
                                            .toUtf8()))
                << r.name << ": " << errors.toStdString();
            EXPECT_TRUE(logText.endsWith(QStringLiteral("ERROR: the input changed while it was read: %1.\nRun failed: "
                                                        "the output %2.\n")
                                             .arg(sizes, r.output ? "is incomplete" : "was not written")))
                << r.name << ": " << logText.toStdString();
            if (!r.output) {
                EXPECT_FALSE(QFile::exists(output)) << r.name;
            }
        }
        for (const QString& name : QDir(dir.path()).entryList(QDir::Files | QDir::Hidden)) QFile::remove(p(name));
    }
}

}  // namespace
