// SPDX-License-Identifier: GPL-3.0-or-later
// AAC in ADTS from ffmpeg's aac encoder: every profile it writes (LC, Main, LTP), every sampling
// rate from 8 to 96 kHz, the layouts of channel configurations 1 to 7 and one that takes a program
// config element, at low and high bit rates. For each stream: the figures of --info against
// ffprobe's packets; a delay, whose silent frames decode to silence in ffmpeg and faad2 with the
// input's audio after them; a negative delay, a cut and an end delay that keep the input's frames
// from and to the right one; and two frames damaged in their spectral data, silenced. Every output
// decodes without an error in both decoders, to the sample count its frames give, in the input's
// channels and layout.

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>

#include "aacstreams.h"
#include "oracle.h"

namespace {

struct AacRow {
    const char* name;
    AacEncoding encoding;
    int channelConfiguration;  // what the frames must carry: 0 for a program config element
    const char* extension;
};

void PrintTo(const AacRow& r, std::ostream* os)
{
    *os << r.name;
}

// Each rate in stereo LC, each layout at 48 kHz LC, each profile at 44.1 kHz stereo and in 5.1 or
// mono; low and high bit rates on some of them. The extensions take every letter case.
const AacRow rows[] = {
    {"lcStereo8kLow", {"aac_low", 8000, "stereo", 2, "16k"}, 2, "aac"},
    {"lcStereo11k", {"aac_low", 11025, "stereo", 2}, 2, "adts"},
    {"lcStereo16k", {"aac_low", 16000, "stereo", 2}, 2, "AAC"},
    {"lcStereo22k", {"aac_low", 22050, "stereo", 2}, 2, "Adts"},
    {"lcStereo24kHigh", {"aac_low", 24000, "stereo", 2, "256k"}, 2, "aac"},
    {"lcStereo32k", {"aac_low", 32000, "stereo", 2}, 2, "aac"},
    {"lcStereo44k", {"aac_low", 44100, "stereo", 2}, 2, "aac"},
    {"lcStereo48kLow", {"aac_low", 48000, "stereo", 2, "32k"}, 2, "ADTS"},
    {"lcStereo64k", {"aac_low", 64000, "stereo", 2}, 2, "aac"},
    {"lcStereo88k", {"aac_low", 88200, "stereo", 2}, 2, "aac"},
    {"lcStereo96kHigh", {"aac_low", 96000, "stereo", 2, "512k"}, 2, "aac"},
    {"lcMono48k", {"aac_low", 48000, "mono", 1}, 1, "aac"},
    {"lcThree48k", {"aac_low", 48000, "3.0", 3}, 3, "aac"},
    {"lcFour48k", {"aac_low", 48000, "4.0", 4}, 4, "aac"},
    {"lcFive48k", {"aac_low", 48000, "5.0", 5}, 5, "aac"},
    {"lcFiveOne48kHigh", {"aac_low", 48000, "5.1", 6, "640k"}, 6, "aac"},
    {"lcSevenOne48k", {"aac_low", 48000, "7.1", 8}, 7, "aac"},
    // FL+FR+LFE has no channel configuration of its own.
    {"lcTwoOnePce48k", {"aac_low", 48000, "2.1", 3, nullptr, true}, 0, "aac"},
    {"mainStereo44k", {"aac_main", 44100, "stereo", 2}, 2, "aac"},
    {"mainFiveOne48kLow", {"aac_main", 48000, "5.1", 6, "96k"}, 6, "aac"},
    {"ltpStereo44k", {"aac_ltp", 44100, "stereo", 2}, 2, "aac"},
    {"ltpMono22kLow", {"aac_ltp", 22050, "mono", 1, "16k"}, 1, "adts"},
};

// The profile field ffmpeg's profile gives, and its name in --info.
int profileBits(const char* profile)
{
    const QByteArray p(profile);
    return p == "aac_main" ? 0 : p == "aac_ltp" ? 3 : 1;
}
QString profileName(const char* profile)
{
    const QByteArray p(profile);
    return p == "aac_main" ? "Main" : p == "aac_ltp" ? "LTP" : "LC";
}

class AacTable : public testing::TestWithParam<AacRow> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        const AacRow& r = GetParam();
        input = dir.filePath(QStringLiteral("in.%1").arg(r.extension));
        output = dir.filePath(QStringLiteral("out.%1").arg(r.extension));
        logPath = dir.filePath("out_log.txt");
        channels = r.encoding.channels;
        frameMs = aacBlockLength * 1000.0 / r.encoding.rate;
        makeInput(r.encoding);
    }

    // Three seconds of the row's stream at `input`, checked to be what the row names.
    void makeInput(const AacEncoding& encoding)
    {
        const AacRow& r = GetParam();
        const Process made = encodeAdts(input, encoding, 3);
        ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
        bytes = fileBytes(input);
        frames = adtsFrames(bytes);
        ASSERT_EQ(joined(frames, 0, frames.size()), bytes) << "the stream is not whole ADTS frames";
        ASSERT_GT(frames.size(), 20);
        count = static_cast<int>(frames.size());
        decoded.reset();

        // Every frame's header says so.
        const AdtsFields first = adtsFields(frames[0]);
        ASSERT_EQ(first.profile, profileBits(r.encoding.profile));
        ASSERT_EQ(first.samplingFrequencyIndex, samplingFrequencyIndexOf(r.encoding.rate));
        ASSERT_EQ(first.channelConfiguration, r.channelConfiguration);
        ASSERT_EQ(first.protectionAbsent, 1);
        ASSERT_EQ(first.blocks, 1);
        for (const QByteArray& f : frames) ASSERT_TRUE(adtsFields(f).sameStream(first));
    }

    // The input as both decoders read it (which the tests' sample counts rest on), made once.
    const AacDecodes& inputDecodes()
    {
        if (!decoded) {
            decoded = decodeBoth(input, channels, GetParam().encoding.rate);
            faadChannels = decoded->faad.channels;
            expectCleanDecodes(*decoded, count, channels, faadChannels, "the input");
        }
        return *decoded;
    }

    QJsonObject info(const QStringList& settings)
    {
        const Process p = runCli(QStringList{"--info", "--json"} + settings + QStringList{input});
        EXPECT_EQ(p.exitCode, 0) << p.err.toStdString();
        return infoObject(p.out);
    }

    Process run(const QStringList& settings, const QString& from)
    {
        return runCli(QStringList{"-q"} + settings + QStringList{"-o", output, "--log", logPath, from});
    }

    // A run's log holds no event and counts no error; the one note a run may carry is `note`.
    void expectNoEvents(const std::string& what, const QString& note = QString())
    {
        const QStringList events = logEvents(logPath);
        const std::string all = events.join('\n').toStdString();
        EXPECT_TRUE(events.filter("Frame#=").isEmpty()) << what << ": " << all;
        const QStringList notes = events.filter(QRegularExpression("^Note:"));
        EXPECT_EQ(notes.size(), note.isEmpty() ? 0 : 1) << what << ": " << all;
        EXPECT_TRUE(note.isEmpty() || notes.value(0).startsWith(note)) << what << ": " << all;
        EXPECT_EQ(events.value(events.size() - 1), "Number of Errors= 0") << what;
    }

    QTemporaryDir dir;
    QString input, output, logPath;
    QByteArray bytes;
    QList<QByteArray> frames;
    int count = 0, channels = 0, faadChannels = 0;
    double frameMs = 0;
    std::optional<AacDecodes> decoded;
};

TEST_P(AacTable, InfoAgreesWithFfprobe)
{
    const AacRow& r = GetParam();
    const QJsonObject o = info({});
    const PacketTiming t = packetTiming(input);
    EXPECT_EQ(t.packets, count);
    EXPECT_EQ(o["frames"].toInt(), t.packets);
    EXPECT_NEAR(o["durationSeconds"].toDouble(), double(t.milliseconds) / 1000, 0.001);
    EXPECT_DOUBLE_EQ(o["frameDurationMs"].toDouble(), frameMs);
    EXPECT_EQ(o["sampleRate"].toInt(), r.encoding.rate);
    EXPECT_EQ(o["profile"].toString(), profileName(r.encoding.profile));
    EXPECT_EQ(o["channelConfiguration"].toInt(-1), r.channelConfiguration);
    EXPECT_EQ(o["blocksPerFrame"].toInt(), 1);
    EXPECT_EQ(o["crcPresent"].toBool(), false);
    EXPECT_DOUBLE_EQ(o["frameBytes"].toDouble(), static_cast<double>(bytes.size()) / count);
    EXPECT_EQ(o["remainderBytes"].toInt(-1), 0);
}

// 250 ms of silent frames of the stream's own kind, then the input's frames as they were.
TEST_P(AacTable, DelayPutsSilentFramesInFront)
{
    const AacRow& r = GetParam();
    const AacDecodes& in = inputDecodes();
    ASSERT_FALSE(HasFailure());
    const int silentFrames = -info({"-s", "250"})["startFrame"].toInt();
    EXPECT_LE(std::abs(silentFrames * frameMs - 250), frameMs / 2);
    ASSERT_GT(silentFrames, 1);

    const Process p = run({"-s", "250"}, input);
    ASSERT_EQ(p.exitCode, 0) << p.err.toStdString();
    const QList<QByteArray> written = adtsFrames(fileBytes(output));
    ASSERT_EQ(written.size(), silentFrames + count);
    EXPECT_TRUE(joined(written, silentFrames, count) == bytes) << "the input's frames do not follow unchanged";
    const QByteArray silent = written[0];
    EXPECT_TRUE(adtsFields(silent).sameStream(adtsFields(frames[0])));
    EXPECT_EQ(written.mid(0, silentFrames).count(silent), silentFrames) << "the silent frames differ";
    expectNoEvents("-s 250");

    const AacDecodes d = decodeBoth(output, channels, r.encoding.rate);
    expectCleanDecodes(d, silentFrames + count, channels, faadChannels, "-s 250");
    const int ffmpegPeak = peakOfFrames(d.ffmpeg, 0, silentFrames);
    const int faadPeak = peakOfFrames(d.faad, 0, silentFrames - 1);  // faad leaves out the first frame
    EXPECT_LE(ffmpegPeak, 1);
    EXPECT_LE(faadPeak, 1);
    expectInputAfterSilence(in.ffmpeg.samples, d.ffmpeg.samples, d.ffmpeg, silentFrames * d.ffmpeg.frameLength,
                            channels);
    expectInputAfterSilence(in.faad.samples, d.faad.samples, d.faad, silentFrames * d.faad.frameLength, faadChannels);
    expectInputsLayout(input, output, channels);
    std::printf("[ silence ] %s: %d silent frames of %lld bytes; peak %d in ffmpeg, %d in faad\n", r.name, silentFrames,
                static_cast<long long>(silent.size()), ffmpegPeak, faadPeak);
}

// A negative delay, a cut and an end delay keep the input's frames from the right one to the
// right one, byte for byte; a run of configuration 0 that starts after the first frame puts the
// first frame's program config element, the layout, in front of the first frame it writes.
TEST_P(AacTable, RangesKeepTheInputsFrames)
{
    inputDecodes();
    ASSERT_FALSE(HasFailure());
    const double inputMs = count * frameMs;
    const int pceBytes = programConfigBytes(frames[0]);
    ASSERT_EQ(pceBytes > 0, GetParam().channelConfiguration == 0) << "a program config element in the first frame";
    const struct {
        QStringList settings;
        double fromMs, toMs;  // the stretch of the input asked for
    } cases[] = {
        {{"-s", "-1000"}, 1000, inputMs},
        {{"--cut", "500:2000"}, 500, 2000},
        {{"-e", "500"}, 0, inputMs - 500},
    };
    for (const auto& c : cases) {
        const std::string what = c.settings.join(' ').toStdString();
        const QJsonObject target = info(c.settings);
        const int first = target["startFrame"].toInt(), last = target["endFrame"].toInt();
        EXPECT_LE(std::abs(first * frameMs - c.fromMs), frameMs / 2 + 1e-9) << what;
        EXPECT_LE(std::abs((last + 1) * frameMs - c.toMs), frameMs / 2 + 1e-9) << what;
        ASSERT_GT(last, first) << what;

        const Process p = run(c.settings, input);
        ASSERT_EQ(p.exitCode, 0) << what << ": " << p.err.toStdString();
        QList<QByteArray> expected = frames.mid(first, last - first + 1);
        const bool layoutCarried = pceBytes > 0 && first > 0;
        if (layoutCarried) {
            QByteArray& opening = expected[0];
            opening.insert(7, frames[0].mid(7, pceBytes));
            setFrameLength(opening, static_cast<int>(opening.size()));
        }
        EXPECT_TRUE(fileBytes(output) == joined(expected, 0, expected.size()))
            << what << ": not the input's frames " << first << " to " << last;
        expectNoEvents(what, layoutCarried ? "Note: the first frame written gets the program config element" : "");
        expectCleanDecodes(decodeBoth(output, channels, GetParam().encoding.rate), last - first + 1, channels,
                           faadChannels, what);
        expectInputsLayout(input, output, channels);
    }
}

// Three frames in a row damaged in their spectral data, in the default mode: silent frames take
// their places, logged; between them the decoders give silence, before them the input's audio, and
// once the decoders have overlapped the last silent frame with the next, the input's audio again.
// The stream is made without noise substitution, whose random generator the silent frames would
// put out of step. Without it ffmpeg's encoder uses Main's prediction, which adapts to every frame
// decoded, the silent ones too: there the audio after them is not the input's, and not compared.
TEST_P(AacTable, SpectralDamageIsSilenced)
{
    const AacRow& r = GetParam();
    AacEncoding withoutPns = r.encoding;
    withoutPns.pns = false;
    makeInput(withoutPns);
    ASSERT_FALSE(HasFailure());
    const AacDecodes& in = inputDecodes();
    ASSERT_FALSE(HasFailure());
    const int at = count / 2, silenced = 3;
    QList<QByteArray> damaged = frames;
    for (int i = at; i < at + silenced; ++i) {
        const int bit = spectralFlip(frames, i, dir);
        ASSERT_GE(bit, 0) << "no bit of frame " << i << " whose flip ffmpeg refuses";
        flipBit(damaged[i], bit);
    }
    const QString damagedPath = dir.filePath(QStringLiteral("damaged.%1").arg(r.extension));
    writeFile(damagedPath, joined(damaged, 0, count));
    ASSERT_FALSE(decode(damagedPath, channels).clean) << "the oracle accepts the damaged stream";
    const QByteArray silent = silentFrameOf(input, dir);
    ASSERT_FALSE(silent.isEmpty());

    const Process p = run({}, damagedPath);
    ASSERT_EQ(p.exitCode, 0) << p.err.toStdString();
    EXPECT_TRUE(fileBytes(output) ==
                joined(frames, 0, at) + silent.repeated(silenced) + joined(frames, at + silenced, count))
        << "the damaged frames are not replaced by silent ones, or other frames changed";
    const QStringList events = logEvents(logPath);
    for (int i = at; i < at + silenced; ++i)
        EXPECT_TRUE(hasEvent(events, i + 1, "Damaged frame SILENCED: ")) << events.join('\n').toStdString();
    EXPECT_EQ(events.value(events.size() - 1), QStringLiteral("Number of Errors= %1").arg(silenced));

    const AacDecodes d = decodeBoth(output, channels, r.encoding.rate);
    expectCleanDecodes(d, count, channels, faadChannels, "silenced");
    const bool predicted = profileBits(r.encoding.profile) == 0;
    const auto silencePeak = [&](const AacDecoded& out, const AacDecoded& reference, const char* decoder) {
        EXPECT_TRUE(sameAudio(out, 0, reference, 0, at)) << decoder << ": the audio before the damage changed";
        const int settled = at + silenced + 1 + out.smear;
        EXPECT_TRUE(predicted || sameAudio(out, settled, reference, settled, count - settled))
            << decoder << ": the audio after the damage changed";
        const int peak = peakOfFrames(out, at + 1 + out.smear, silenced - 1 - out.smear);
        EXPECT_LE(peak, 1) << decoder;
        return peak;
    };
    const int ffmpegPeak = silencePeak(d.ffmpeg, in.ffmpeg, "ffmpeg"), faadPeak = silencePeak(d.faad, in.faad, "faad");
    expectInputsLayout(input, output, channels);
    std::printf("[ silenced ] %s: frames %d to %d; peak between them %d in ffmpeg, %d in faad\n", r.name, at + 1,
                at + silenced, ffmpegPeak, faadPeak);
}

const auto rowName = [](const testing::TestParamInfo<AacRow>& p) { return std::string(p.param.name); };
INSTANTIATE_TEST_SUITE_P(Encoder, AacTable, testing::ValuesIn(rows), rowName);

}  // namespace
