// SPDX-License-Identifier: GPL-3.0-or-later
// An input that another process cuts, grows or rewrites while a run reads it, for every format: a
// cut or rewritten input fails the run (nothing put in place, the sizes in the log and the result),
// a grown one is read to the end the analysis saw. The change comes at a chosen point of the run,
// from the run's own progress report, so that it meets the run where the test means it to: early
// in a large input (the reading threads have not reached the cut yet) or once a small input lies
// read in memory (only the file's state after the run can tell).

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

#include "../qstringprinter.h"
#include "run/processingrun.h"
#include "streamfixture.h"
#include "values/target.h"

namespace {

QByteArray le32(quint32 v)
{
    return QByteArray(reinterpret_cast<const char*>(&v), 4);
}
QByteArray le16(quint16 v)
{
    return QByteArray(reinterpret_cast<const char*>(&v), 2);
}

// At least `bytes` bytes of a stream: sixteen different frames, over and over.
QByteArray repeated(const QByteArray& frames, qint64 bytes)
{
    QByteArray stream;
    while (stream.size() < bytes) stream += frames;
    return stream;
}

QByteArray wavOf(qint64 sampleBytes)
{
    QByteArray samples(static_cast<qsizetype>(sampleBytes), '\0');
    for (qsizetype i = 0; i < samples.size(); ++i) samples[i] = static_cast<char>(i * 7 + 1);
    const QByteArray fmt = le16(1) + le16(2) + le32(48000) + le32(192000) + le16(4) + le16(16);
    const QByteArray body = "WAVEfmt " + le32(16) + fmt + "data" + le32(static_cast<quint32>(samples.size())) + samples;
    return "RIFF" + le32(static_cast<quint32>(body.size())) + body;
}

// An MP3 file's shape: an ID3v2 tag, Layer II frames, an ID3v1 tag.
QByteArray taggedMpa(qint64 bytes)
{
    QByteArray id3v2("ID3\x03\x00\x00\x00\x00\x08\x00", 10);  // 1024 bytes after the header
    id3v2 += QByteArray(1024, 't');
    const QByteArray frames = repeated(makeMpegStream({}, 16), bytes);
    return id3v2 + frames + "TAG" + QByteArray(125, 'x');
}

struct Format {
    const char* name;
    const char* extension;
    QByteArray (*make)(qint64 bytes);
};
const Format formats[] = {
    {"ac3", "ac3", [](qint64 n) { return repeated(makeAc3Stream({}, 16), n); }},
    {"eac3", "eac3", [](qint64 n) { return repeated(makeEac3Stream({}, 16), n); }},
    {"dts", "dts", [](qint64 n) { return repeated(makeDtsStream({}, 16), n); }},
    {"mpaWithTags", "mp2", taggedMpa},
    {"wav", "wav", wavOf},
};

// A large input: the reading threads are megabytes ahead of the loop, far from its end.
constexpr qint64 largeInput = qint64(12) << 20;
constexpr qint64 smallInput = 64 << 10;

class InputChange : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString path(const QString& name) const { return dir.filePath(name); }
    static QByteArray contents(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static void write(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    // An input written long ago, as far as its modification time tells: a change made now always
    // shows in it, however coarse the file system's clock.
    void writeInput(const QString& path, const QByteArray& bytes)
    {
        write(path, bytes);
        const timespec times[2] = {{1577836800, 0}, {1577836800, 0}};  // 2020-01-01
        ASSERT_EQ(::utimensat(AT_FDCWD, path.toUtf8().constData(), times, 0), 0);
    }
    QStringList files() const
    {
        return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    }

    QTemporaryDir dir;
    std::atomic<bool> abortFlag{false};
};

// What another process does to the input: it cuts it to `keep` of its bytes (negative: that many
// fewer), appends to it, or writes a byte in its middle; before the run, or once the run's
// progress reaches `atPercent`.
struct Change {
    const char* name;
    qint64 size;    // the input's
    int atPercent;  // -1: between the analysis and the run
    enum Kind { Cut, Grow, Rewrite } kind;
    qint64 keep = 0;
};

TEST_F(InputChange, EveryFormatTellsACutOrRewrittenInputFromAGrownOne)
{
    const Change changes[] = {
        {"cutAheadOfTheReaders", largeInput, 10, Change::Cut, largeInput / 4},
        {"cutOnceReadWhole", smallInput, 50, Change::Cut, smallInput / 2},
        {"lastBytesCut", smallInput, 50, Change::Cut, -64},  // MP3: into the ID3v1 tag
        {"cutBeforeTheRun", smallInput, -1, Change::Cut, smallInput / 2},
        {"rewrittenInPlace", largeInput, 10, Change::Rewrite},
        {"rewrittenOnceReadWhole", smallInput, 50, Change::Rewrite},
        {"grownAheadOfTheReaders", largeInput, 10, Change::Grow},
        {"grownOnceReadWhole", smallInput, 50, Change::Grow},
        {"grownBeforeTheRun", smallInput, -1, Change::Grow},
    };
    for (const Format& format : formats) {
        for (const Change& change : changes) {
            const std::string row = std::string(format.name) + "/" + change.name;
            const QString input = path(QStringLiteral("in.%1").arg(QLatin1String(format.extension)));
            const QByteArray original = format.make(change.size);
            writeInput(input, original);
            const Analysis analysis = analyseFile(input);
            ASSERT_TRUE(analysis.recognised()) << row;
            ASSERT_EQ(analysis.file.size, original.size()) << row;
            const Target target = computeTarget(analysis.info, Settings{64, 0, 0, 0});

            // The output of the input as it was analysed.
            const RunResult clean = runProcessing({input, path("clean.out"), path("clean_log.txt")}, analysis, target,
                                                  CrcMode::Ignored, abortFlag);
            ASSERT_TRUE(clean.ok()) << row;

            QByteArray now = original;
            const auto apply = [&] {
                const QByteArray path = input.toUtf8();
                if (change.kind == Change::Cut) {
                    now.truncate(change.keep >= 0 ? change.keep : original.size() + change.keep);
                    ASSERT_EQ(::truncate(path.constData(), now.size()), 0);
                } else if (change.kind == Change::Grow) {
                    const QByteArray more = format.make(smallInput);
                    now += more;
                    QFile f(input);
                    ASSERT_TRUE(f.open(QIODevice::Append));
                    ASSERT_EQ(f.write(more), more.size());
                } else {
                    const qsizetype middle = now.size() / 2;
                    now[middle] = static_cast<char>(~now[middle]);
                    const int fd = ::open(path.constData(), O_WRONLY | O_CLOEXEC);
                    ASSERT_GE(fd, 0);
                    ASSERT_EQ(::pwrite(fd, now.constData() + middle, 1, middle), 1);
                    ::close(fd);
                }
            };
            if (change.atPercent < 0) apply();
            bool applied = change.atPercent < 0;
            const auto progress = [&](qint32 percent) {
                if (!applied && percent >= change.atPercent) {
                    applied = true;
                    apply();
                }
            };
            const RunResult result = runProcessing({input, path("out"), path("log.txt")}, analysis, target,
                                                   CrcMode::Ignored, abortFlag, progress);
            ASSERT_TRUE(applied) << row;
            const QString log = QString::fromUtf8(contents(path("log.txt")));
            // The run never writes to its input: it holds what the other process left.
            EXPECT_EQ(contents(input), now) << row;
            EXPECT_EQ(files().filter(".halvora-"), QStringList()) << row;

            if (change.kind == Change::Grow) {
                EXPECT_TRUE(result.ok()) << row << ": " << log;
                EXPECT_EQ(contents(path("out")), contents(path("clean.out"))) << row;
                EXPECT_EQ(result.counts.written, clean.counts.written) << row;
                EXPECT_TRUE(log.endsWith(QStringLiteral("Note: the input grew while it was read, from %1 to %2; it "
                                                        "was read to its analysed end.\n")
                                             .arg(sizeText(double(original.size())), sizeText(double(now.size())))))
                    << row << ": " << log;
            } else {
                EXPECT_FALSE(result.ok()) << row;
                EXPECT_EQ(result.failure.kind, RunFailure::Kind::InputChanged) << row << ": " << log;
                EXPECT_EQ(result.failure.path, input) << row;
                EXPECT_EQ(result.failure.sizeAnalysed, original.size()) << row;
                EXPECT_EQ(result.failure.sizeNow, now.size()) << row;
                EXPECT_FALSE(QFile::exists(path("out"))) << row;
                const QString sizes = change.kind == Change::Rewrite
                                          ? QStringLiteral("%1 when analysed and now, but modified since")
                                                .arg(sizeText(double(now.size())))
                                          : QStringLiteral("%1 when analysed, %2 now")
                                                .arg(sizeText(double(original.size())), sizeText(double(now.size())));
                EXPECT_TRUE(log.endsWith(QStringLiteral("ERROR: the input changed while it was read: %1.\nRun "
                                                        "failed: the output was not written.\n")
                                             .arg(sizes)))
                    << row << ": " << log;
                EXPECT_FALSE(log.contains("Uncomplete frame")) << row << ": " << log;
                // A cut the readers meet ends the run there, not at the end of the target.
                if (change.kind == Change::Cut && change.size == largeInput) {
                    EXPECT_LT(result.counts.written, clean.counts.written) << row;
                }
            }
            for (const QString& name : files()) QFile::remove(path(name));
        }
    }
}

}  // namespace
