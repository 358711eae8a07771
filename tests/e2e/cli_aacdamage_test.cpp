// SPDX-License-Identifier: GPL-3.0-or-later
// Damaged AAC in ADTS: a table of damage to ffmpeg's mono and stereo LC frames (a flipped bit in
// section data, scale factors or spectral data, a frame length one byte off, a frame cut short in
// the middle of the stream and at its end), each found and logged, and handled as the CRC mode
// says; protected frames (ffmpeg writes none: the test makes them, with CRC words of its own
// reckoning, which neither decoder checks), with every word right and with one wrong, in every
// mode; and files that only look like ADTS, refused.

#include <gtest/gtest.h>

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <random>

#include "aacstreams.h"
#include "oracle.h"

namespace {

// The streams the tests damage, made once: three seconds of stereo LC at 44.1 kHz and of mono LC
// at 48 kHz, and two seconds of loud mono noise at 48 kHz and 128 kbit/s whose every raw data
// block outgrows the 192 bits the CRC covers.
struct DamageStreams {
    QByteArray mono, stereo, loudMono;
};
const DamageStreams& damageStreams()
{
    static const DamageStreams streams = [] {
        QTemporaryDir made;
        const auto encoded = [&](const QString& name, const AacEncoding& e, int seconds) {
            const Process p = encodeAdts(made.filePath(name), e, seconds);
            EXPECT_EQ(p.exitCode, 0) << p.err.toStdString();
            return fileBytes(made.filePath(name));
        };
        return DamageStreams{encoded("mono.aac", {"aac_low", 48000, "mono", 1, "96k"}, 3),
                             encoded("stereo.aac", {"aac_low", 44100, "stereo", 2}, 3),
                             encoded("loud.aac", {"aac_low", 48000, "mono", 1, "128k", false, 0.9}, 2)};
    }();
    return streams;
}

QString hex16(quint16 v)
{
    return QStringLiteral("%1").arg(v, 4, 16, QLatin1Char('0'));
}

// ---- The table of damage ----

enum class Damage { SectionData, ScaleFactors, SpectralData, LengthOneLonger, LengthOneShorter, CutShort, CutAtTheEnd };

struct DamageRow {
    const char* name;
    bool stereo;
    Damage damage;
};

void PrintTo(const DamageRow& r, std::ostream* os)
{
    *os << r.name;
}

const DamageRow flipRows[] = {
    {"monoSectionData", false, Damage::SectionData},    {"monoScaleFactors", false, Damage::ScaleFactors},
    {"monoSpectralData", false, Damage::SpectralData},  {"stereoSectionData", true, Damage::SectionData},
    {"stereoScaleFactors", true, Damage::ScaleFactors}, {"stereoSpectralData", true, Damage::SpectralData},
};
const DamageRow lengthRows[] = {
    {"stereoLengthOneLonger", true, Damage::LengthOneLonger},
    {"stereoLengthOneShorter", true, Damage::LengthOneShorter},
    {"stereoCutShort", true, Damage::CutShort},
    {"stereoCutAtTheEnd", true, Damage::CutAtTheEnd},
};

class AacDamage : public testing::TestWithParam<DamageRow> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        input = dir.filePath("in.aac");
        writeFile(input, GetParam().stereo ? damageStreams().stereo : damageStreams().mono);
        frames = adtsFrames(fileBytes(input));
        count = static_cast<int>(frames.size());
        ASSERT_GT(count, 100);
        ASSERT_EQ(adtsFields(frames[0]).channelConfiguration, GetParam().stereo ? 2 : 1);
        channels = GetParam().stereo ? 2 : 1;
        rate = GetParam().stereo ? 44100 : 48000;
        inputFaadChannels = faad(input, rate).channels;
        silent = silentFrameOf(input, dir);
        ASSERT_FALSE(silent.isEmpty());
        damage();
    }

    // Damages a frame from the middle of the stream on (the last for a cut at the end) as the row
    // says.
    void damage()
    {
        const Damage d = GetParam().damage;
        damaged = frames;
        at = d == Damage::CutAtTheEnd ? count - 1 : count / 2;
        if (d == Damage::LengthOneLonger) {
            setFrameLength(damaged[at], static_cast<int>(frames[at].size()) + 1);
        } else if (d == Damage::LengthOneShorter) {
            setFrameLength(damaged[at], static_cast<int>(frames[at].size()) - 1);
        } else if (d == Damage::CutShort || d == Damage::CutAtTheEnd) {
            damaged[at].chop(damaged[at].size() / 2);
        } else {
            for (; at < count - 2; ++at) {
                const int bit = bitToFlip(d);
                if (bit < 0) continue;
                flipBit(damaged[at], bit);
                return;
            }
            FAIL() << "no frame with the damage the row asks for";
        }
    }

    // The bit of frame `at` whose flip is the row's damage and which ffmpeg refuses; -1 where the
    // frame has none, or no long window.
    int bitToFlip(Damage d)
    {
        const std::optional<LongIcsLayout> ics = longIcsLayout(frames[at]);
        if (!ics) return -1;
        if (d == Damage::ScaleFactors) return refusedFlip(frames, at, ics->scaleFactors, 1, 24, dir);
        if (d == Damage::SpectralData) return spectralFlip(frames, at, dir);
        // A section's codebook 4 (0100) or 8 (1000) made the reserved 12 (1100).
        for (const LongIcsLayout::Section& s : ics->sections)
            if (s.codebook == 4 || s.codebook == 8) {
                const int bit = s.bit + (s.codebook == 4 ? 0 : 1);
                return refusedFlip(frames, at, bit, 1, 1, dir);
            }
        return -1;
    }

    Process run(const QStringList& settings, const QString& from)
    {
        return runCli(QStringList{"-q"} + settings + QStringList{"-o", output, "--log", logPath, from});
    }

    QTemporaryDir dir;
    QString input, output = dir.filePath("out.aac"), logPath = dir.filePath("out_log.txt");
    QList<QByteArray> frames, damaged;
    QByteArray silent;
    int count = 0, channels = 0, rate = 0, inputFaadChannels = 0, at = 0;
};

class AacFlips : public AacDamage {};
class AacLengths : public AacDamage {};

// A frame whose syntax is broken: IGNORED keeps it, SILENCED and FIXED (which cannot repair it)
// put a silent frame in its place, SKIPPED drops it; the default is SILENCED.
TEST_P(AacFlips, FoundAndHandledAsTheModeSays)
{
    const QString damagedPath = dir.filePath("damaged.aac");
    const QByteArray damagedBytes = joined(damaged, 0, count);
    writeFile(damagedPath, damagedBytes);
    ASSERT_FALSE(decode(damagedPath, channels).clean) << "the oracle accepts the damaged stream";
    const struct {
        QStringList settings;
        const char* logged;
        QByteArray expected;
    } modes[] = {
        {{"--crc", "ignore"}, "IGNORED", damagedBytes},
        {{"--crc", "fix"}, "SILENCED", joined(frames, 0, at) + silent + joined(frames, at + 1, count)},
        {{"--crc", "silence"}, "SILENCED", joined(frames, 0, at) + silent + joined(frames, at + 1, count)},
        {{}, "SILENCED", joined(frames, 0, at) + silent + joined(frames, at + 1, count)},
        {{"--crc", "skip"}, "SKIPPED", joined(frames, 0, at) + joined(frames, at + 1, count)},
    };
    for (const auto& m : modes) {
        const std::string what = m.settings.isEmpty() ? "default" : m.settings.join(' ').toStdString();
        const Process p = run(QStringList{"-s", "0"} + m.settings, damagedPath);
        ASSERT_EQ(p.exitCode, 0) << what << ": " << p.err.toStdString();
        EXPECT_TRUE(fileBytes(output) == m.expected) << what;
        const QStringList events = logEvents(logPath);
        EXPECT_TRUE(hasEvent(events, at + 1, QStringLiteral("Damaged frame %1: ").arg(m.logged)))
            << what << ":\n"
            << events.join('\n').toStdString();
        EXPECT_EQ(events.filter("Frame#=").size(), 1) << what << ":\n" << events.join('\n').toStdString();
        EXPECT_EQ(events.value(events.size() - 1), "Number of Errors= 1") << what;
        if (QByteArray(m.logged) == "IGNORED") continue;
        const int written = count - (QByteArray(m.logged) == "SKIPPED" ? 1 : 0);
        expectCleanDecodes(decodeBoth(output, channels, rate), written, channels, inputFaadChannels, what);
    }
}

// A frame whose length is off or which is cut short: found at its frame, logged, and no damage
// goes out; every other frame is kept.
TEST_P(AacLengths, FoundAndNoDamageGoesOut)
{
    const Damage d = GetParam().damage;
    const QString damagedPath = dir.filePath("damaged.aac");
    writeFile(damagedPath, joined(damaged, 0, count));
    const Process p = run({}, damagedPath);
    ASSERT_EQ(p.exitCode, 0) << p.err.toStdString();
    const QByteArray out = fileBytes(output);
    const QStringList events = logEvents(logPath);
    EXPECT_TRUE(hasEvent(events, at + 1, "")) << events.join('\n').toStdString();
    EXPECT_NE(events.value(events.size() - 1), "Number of Errors= 0");
    if (d == Damage::CutAtTheEnd) {
        // The file ends inside its last frame, which is not copied.
        EXPECT_TRUE(out == joined(frames, 0, at));
        EXPECT_TRUE(hasEvent(events, at + 1, "Uncomplete frame")) << events.join('\n').toStdString();
    } else {
        // A silent frame in its place; the search for the next frame goes back to where it starts,
        // which is kept.
        EXPECT_TRUE(out == joined(frames, 0, at) + silent + joined(frames, at + 1, count))
            << "the damaged frame is not silenced, or another frame is lost or changed";
        EXPECT_TRUE(hasEvent(events, at + 1, "Damaged frame SILENCED: ")) << events.join('\n').toStdString();
    }
    // Whole frames and nothing else, which both decoders read.
    const QList<QByteArray> written = adtsFrames(out);
    EXPECT_TRUE(joined(written, 0, written.size()) == out) << "bytes in no frame went out";
    expectCleanDecodes(decodeBoth(output, channels, rate), static_cast<int>(written.size()), channels,
                       inputFaadChannels, GetParam().name);
    expectInputsLayout(input, output, channels);
}

const auto damageName = [](const testing::TestParamInfo<DamageRow>& p) { return std::string(p.param.name); };
INSTANTIATE_TEST_SUITE_P(Bits, AacFlips, testing::ValuesIn(flipRows), damageName);
INSTANTIATE_TEST_SUITE_P(Frames, AacLengths, testing::ValuesIn(lengthRows), damageName);

// ---- Protected frames ----

class AacCrc : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        const QList<QByteArray> plain = adtsFrames(damageStreams().loudMono);
        ASSERT_GT(plain.size(), 50);
        for (const QByteArray& f : plain) {
            // The CRC covers 192 bits of the SCE: the fixture's blocks hold more.
            ASSERT_GT(f.size() - 7, 30) << "a raw data block of " << f.size() - 7 << " bytes";
            frames << protectedFrame(f);
        }
        count = static_cast<int>(frames.size());
        right = dir.filePath("right.aac");
        writeFile(right, joined(frames, 0, count));
        wrongFrames = frames;
        wrongFrames[wrongAt][8] = static_cast<char>(wrongFrames[wrongAt][8] ^ 0x40);
        wrong = dir.filePath("wrong.aac");
        writeFile(wrong, joined(wrongFrames, 0, count));
        // Neither decoder checks the words: a wrong one decodes as cleanly as a right one.
        inputFaadChannels = faad(right, rate).channels;
        expectCleanDecodes(decodeBoth(wrong, 1, rate), count, 1, inputFaadChannels, "the wrong word");
    }

    Process run(const QStringList& settings, const QString& from)
    {
        return runCli(QStringList{"-q"} + settings + QStringList{"-o", output, "--log", logPath, from});
    }

    // Every frame of the output is protected and carries its right CRC word.
    void expectRightWords(const std::string& what)
    {
        const QByteArray out = fileBytes(output);
        const QList<QByteArray> written = adtsFrames(out);
        EXPECT_TRUE(joined(written, 0, written.size()) == out) << what;
        for (qsizetype i = 0; i < written.size(); ++i) {
            EXPECT_EQ(adtsFields(written[i]).protectionAbsent, 0) << what << ": frame " << i;
            EXPECT_EQ(hex16(storedCrc(written[i])), hex16(adtsCrc(written[i]))) << what << ": frame " << i;
        }
    }

    QTemporaryDir dir;
    QString right, wrong, output = dir.filePath("out.aac"), logPath = dir.filePath("out_log.txt");
    QList<QByteArray> frames, wrongFrames;
    int count = 0, inputFaadChannels = 0;
    static constexpr int wrongAt = 10, rate = 48000;
};

TEST_F(AacCrc, RightWordsAreKeptAndSilentFramesCarryTheirs)
{
    const QJsonObject o = infoObject(runCli({"--info", "--json", right}).out);
    EXPECT_EQ(o["crcPresent"].toBool(), true);
    EXPECT_EQ(o["frames"].toInt(), count);

    Process p = run({"-s", "0"}, right);
    ASSERT_EQ(p.exitCode, 0) << p.err.toStdString();
    EXPECT_TRUE(fileBytes(output) == fileBytes(right));
    EXPECT_EQ(logEvents(logPath).value(logEvents(logPath).size() - 1), "Number of Errors= 0");

    p = run({"-s", "250"}, right);
    ASSERT_EQ(p.exitCode, 0) << p.err.toStdString();
    expectRightWords("-s 250");
    const QList<QByteArray> written = adtsFrames(fileBytes(output));
    const int silentFrames = static_cast<int>(written.size()) - count;
    EXPECT_EQ(silentFrames, 12);  // 250 ms of 21.33 ms frames
    EXPECT_TRUE(joined(written, silentFrames, count) == fileBytes(right));
    EXPECT_EQ(logEvents(logPath).value(logEvents(logPath).size() - 1), "Number of Errors= 0");
    const AacDecodes d = decodeBoth(output, 1, rate);
    expectCleanDecodes(d, static_cast<int>(written.size()), 1, inputFaadChannels, "-s 250");
    EXPECT_LE(peakOfFrames(d.ffmpeg, 0, silentFrames), 1);
    EXPECT_LE(peakOfFrames(d.faad, 0, silentFrames - 1), 1);
}

TEST_F(AacCrc, WrongWordIsHandledAsTheModeSays)
{
    const QTemporaryDir silenceDir;
    const QByteArray silent = silentFrameOf(right, silenceDir);
    ASSERT_FALSE(silent.isEmpty());
    const QString read = hex16(storedCrc(wrongFrames[wrongAt])), calculated = hex16(adtsCrc(frames[wrongAt]));
    const struct {
        const char* mode;
        const char* logged;
        QByteArray expected;
    } modes[] = {
        {"ignore", "IGNORED", joined(wrongFrames, 0, count)},
        {"fix", "FIXED", joined(frames, 0, count)},
        {"silence", "SILENCED", joined(frames, 0, wrongAt) + silent + joined(frames, wrongAt + 1, count)},
        {"skip", "SKIPPED", joined(frames, 0, wrongAt) + joined(frames, wrongAt + 1, count)},
    };
    for (const auto& m : modes) {
        const Process p = run({"-s", "0", "--crc", m.mode}, wrong);
        ASSERT_EQ(p.exitCode, 0) << m.mode << ": " << p.err.toStdString();
        EXPECT_TRUE(fileBytes(output) == m.expected) << m.mode;
        const QStringList events = logEvents(logPath);
        EXPECT_TRUE(hasEvent(events, wrongAt + 1,
                             QStringLiteral("Crc error %1: read = %2; calculated=%3").arg(m.logged, read, calculated)))
            << m.mode << ":\n"
            << events.join('\n').toStdString();
        EXPECT_EQ(events.value(events.size() - 1), "Number of Errors= 1") << m.mode;
        if (QByteArray(m.mode) != "ignore") expectRightWords(m.mode);
    }
}

// ---- Look-alikes ----

// Files of other kinds under .aac and .adts: exit 3, and nothing written beside them.
TEST(AacLookAlikes, AreRefused)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString tone = "sine=frequency=440:sample_rate=48000:duration=1";
    const auto made = [&](const QString& name, const QStringList& arguments) {
        const Process p = ffmpeg(QStringList{"-f", "lavfi", "-i", tone} + arguments + QStringList{dir.filePath(name)});
        EXPECT_EQ(p.exitCode, 0) << name.toStdString() << ": " << p.err.toStdString();
        return fileBytes(dir.filePath(name));
    };
    const QByteArray mp3 = made("made.mp3", {"-c:a", "libmp3lame"});
    const QByteArray latm = made("made.latm", {"-c:a", "aac", "-f", "latm"});
    const QByteArray m4a = made("made.m4a", {"-c:a", "aac"});
    const QByteArray ac3 = made("made.ac3", {"-c:a", "ac3"});
    const QByteArray adts = made("made.adts", {"-c:a", "aac", "-f", "adts"});
    // Raw AAC: the raw data blocks without their headers.
    QByteArray raw;
    for (const QByteArray& f : adtsFrames(adts)) raw += f.mid(7);
    // Noise with a few ADTS sync words (FF F1) in it, none the start of frames that follow each other.
    std::mt19937 random(23);
    QByteArray garbage(16384, '\0');
    for (char& c : garbage) c = static_cast<char>(random() & 0xFF);
    for (const int at : {1000, 5000, 9000, 13000}) garbage.replace(at, 2, "\xFF\xF1");

    // The fixtures are what they are named after.
    ASSERT_TRUE(mp3.startsWith("ID3") || mp3.startsWith("\xFF\xFB"));
    ASSERT_EQ(static_cast<quint8>(latm[0]), 0x56);  // LOAS: the 11-bit sync 0x2B7
    ASSERT_EQ(static_cast<quint8>(latm[1]) & 0xE0, 0xE0);
    ASSERT_EQ(m4a.mid(4, 4), "ftyp");
    ASSERT_TRUE(ac3.startsWith("\x0B\x77"));
    ASSERT_GT(adtsFrames(adts).size(), 40);
    ASSERT_TRUE(adtsFrames(raw).isEmpty());
    ASSERT_GE(garbage.count("\xFF\xF1"), 4);
    for (int at = 0; at + 7 <= garbage.size(); ++at) {
        if (static_cast<quint8>(garbage[at]) != 0xFF || (static_cast<quint8>(garbage[at + 1]) & 0xF6) != 0xF0) continue;
        const int next = at + adtsFields(garbage.mid(at, 7)).frameLength;
        ASSERT_NE(next, garbage.size()) << "a sync word at " << at << " whose frame ends the file";
        ASSERT_FALSE(next + 1 < garbage.size() && static_cast<quint8>(garbage[next]) == 0xFF &&
                     (static_cast<quint8>(garbage[next + 1]) & 0xF6) == 0xF0)
            << "a sync word at " << at << " followed by another at its length";
    }

    // Each with what the refusal says it looks like, where it looks like something.
    const struct {
        const char* name;
        QByteArray bytes;
        const char* looksLike;
    } rows[] = {
        {"mp3.aac", mp3, "it is MPEG audio Layer III: name it .mp3"},
        {"latm.aac", latm, "it looks like AAC in LATM/LOAS"},
        {"raw.aac", raw, "it holds no AAC in ADTS"},
        {"garbage.adts", garbage, "it holds no AAC in ADTS"},
        {"ac3.adts", ac3, "it is an AC3 stream: name it .ac3"},
    };
    for (const auto& r : rows) {
        const Process p = expectNotAStream(dir, r.name, r.bytes);
        EXPECT_TRUE(p.err.contains(r.looksLike)) << r.name << ": " << p.err.toStdString();
    }
    // An MP4 file named as ADTS is a container by its content: its AAC track is taken out.
    QTemporaryDir mp4Dir;
    writeFile(mp4Dir.filePath("mp4.aac"), m4a);
    const Process asContainer = runCli({"-q", mp4Dir.filePath("mp4.aac")});
    EXPECT_EQ(asContainer.exitCode, 0) << asContainer.err.toStdString();
    EXPECT_TRUE(QFile::exists(mp4Dir.filePath("mp4_track0_fixed.aac")));
}

}  // namespace
