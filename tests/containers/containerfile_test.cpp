// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <cmath>

#include "containerfile.h"
#include "mediatools.h"

namespace {

// Every name lands in the one folder that media::source also caches its streams in, so a name used
// twice is the same file, and plain names such as "ac3" belong to those sources.
QString scratch(const QString& name)
{
    return media::scratchFolder() + QLatin1Char('/') + name;
}

// The video and an audio stream at an offset made by -itsoffset, copied into a container.
QString withOffset(const QString& audio, double offsetSeconds, const QString& ext)
{
    // The offset, the audio's name and the extension are all in the file name, so 0.12 with ac3 in
    // mkv gives offset0.12_ac3.mkv and different combinations never overwrite each other.
    const QString out = scratch(QStringLiteral("offset%1_%2.%3").arg(offsetSeconds).arg(audio, ext));
    // -itsoffset acts on the input that follows it, so only the audio moves. Mapping input 0
    // before input 1 makes the video stream 0 and the audio stream 1, the numbers the callers use
    // with track() and the probes.
    const bool made = media::ffmpeg({"-i", media::source("video.mkv"), "-itsoffset", QString::number(offsetSeconds),
                                     "-i", media::source(audio), "-map", "0", "-map", "1", "-c", "copy", out});
    return made ? out : QString();
}

TEST(ContainerFile, ListsEveryTrackWithItsCodecLanguageTitleAndFormat)
{
    const QString mkv = scratch("tracks.mkv");
    // The inputs are mapped in order, so the video is track 0, AC-3 track 1, AAC track 2 and FLAC
    // track 3. The metadata specifiers count audio streams alone: s:a:0 is track 1 and s:a:1 is
    // track 2.
    ASSERT_TRUE(media::ffmpeg({"-i",
                               media::source("video.mkv"),
                               "-i",
                               media::source("ac3"),
                               "-i",
                               media::source("aac"),
                               "-i",
                               media::source("flac"),
                               "-map",
                               "0",
                               "-map",
                               "1",
                               "-map",
                               "2",
                               "-map",
                               "3",
                               "-c",
                               "copy",
                               "-metadata:s:a:0",
                               "language=eng",
                               "-metadata:s:a:0",
                               "title=Director's comments",
                               "-metadata:s:a:1",
                               "language=ger",
                               mkv}));
    const ContainerOpening opened = openContainer(mkv);
    ASSERT_TRUE(opened.info) << opened.error.toStdString();
    const ContainerInfo& info = *opened.info;
    EXPECT_EQ(info.kind, "Matroska");
    EXPECT_TRUE(info.hasVideo);
    // The length cannot be exactly 2000 ms: two seconds at 48000 Hz are 62.5 AC-3 frames of 1536
    // samples, so the stream needs at least 63 frames, which last 2016 ms.
    EXPECT_NEAR(info.durationMs, 2000, 50);
    // An assertion that ends the test, since the indexing below would run past the end of a
    // shorter list.
    ASSERT_EQ(info.tracks.size(), 4u);

    EXPECT_EQ(info.tracks[0].kind, ContainerTrack::Kind::Video);
    EXPECT_EQ(info.tracks[0].codec, "mpeg2video");

    const ContainerTrack& ac3 = info.tracks[1];
    EXPECT_EQ(ac3.kind, ContainerTrack::Kind::Audio);
    EXPECT_EQ(ac3.index, 1);
    EXPECT_EQ(ac3.codec, "ac3");
    EXPECT_EQ(ac3.language, "eng");
    EXPECT_EQ(ac3.title, "Director's comments");
    EXPECT_EQ(ac3.channels, 2);
    EXPECT_EQ(ac3.sampleRate, 48000);
    EXPECT_EQ(ac3.format, FormatId::Ac3);

    const ContainerTrack& aac = info.tracks[2];
    EXPECT_EQ(aac.codec, "aac");
    EXPECT_EQ(aac.language, "ger");
    EXPECT_EQ(aac.format, FormatId::Aac);

    const ContainerTrack& flac = info.tracks[3];
    EXPECT_FALSE(flac.fixable());
    EXPECT_EQ(flac.notFixable, "Halvora reads no flac tracks");
    // Compares addresses: the result must point at the element inside info.tracks, with the video
    // at index 0 passed over.
    EXPECT_EQ(info.firstFixable(), &info.tracks[1]);
}

// The kind in words, by content: the extension is not what tells.
TEST(ContainerFile, NamesTheKindByTheContent)
{
    struct Row {
        const char* ext;
        QStringList options;
        const char* kind;
    };
    // Rows without options copy the sources as they are. WebM takes neither MPEG-2 video nor AC-3,
    // so its row encodes to VP8 and Opus instead.
    const std::vector<Row> rows = {
        {"mkv", {}, "Matroska"},
        {"webm", {"-c:v", "libvpx", "-c:a", "libopus"}, "WebM"},
        {"mp4", {}, "MP4"},
        {"mov", {}, "QuickTime"},
        {"ts", {}, "MPEG transport stream"},
        {"vob", {}, "MPEG program stream"},
    };
    for (const Row& row : rows) {
        const QString made = scratch(QStringLiteral("kind.%1").arg(row.ext));
        QStringList codecs = row.options.isEmpty() ? QStringList{"-c", "copy"} : row.options;
        // The extension in the name made here is what makes ffmpeg choose the muxer; it is gone
        // again before the file is opened.
        ASSERT_TRUE(media::ffmpeg(QStringList{"-i", media::source("video.mkv"), "-i", media::source("ac3")} + codecs +
                                  QStringList{"-t", "0.5", made}));
        // Under a name that says nothing of it.
        const QString renamed = scratch(QStringLiteral("kind_%1.bin").arg(row.ext));
        // QFile::rename does not replace an existing file, so one left under this name has to go
        // first. Usually there is none, which is why the result is not looked at.
        QFile::remove(renamed);
        ASSERT_TRUE(QFile::rename(made, renamed));
        EXPECT_TRUE(isContainerFile(renamed)) << row.ext;
        const ContainerOpening opened = openContainer(renamed);
        ASSERT_TRUE(opened.info) << row.ext << ": " << opened.error.toStdString();
        EXPECT_EQ(opened.info->kind, row.kind) << row.ext;
    }
}

// The delay each container keeps, against what -itsoffset made and what ffprobe (and for
// Matroska mkvmerge) read: the first audio sample's time less the first video frame's.
TEST(ContainerFile, DelayIsTheOffsetTheFileWasMadeWith)
{
    for (const char* ext : {"mkv", "mp4", "ts", "vob"}) {
        // One offset puts the audio after the video and the other before it, so the sign is tested
        // too: the delays expected are 120 ms and -80 ms.
        for (double offset : {0.12, -0.08}) {
            const QString file = withOffset("ac3", offset, ext);
            ASSERT_FALSE(file.isEmpty());
            const ContainerOpening opened = openContainer(file);
            ASSERT_TRUE(opened.info) << opened.error.toStdString();
            const ContainerTrack* audio = opened.info->track(1);
            // The pointer is tested before delayKnown is read through it, and an unknown delay
            // ends the test before delayMs is compared.
            ASSERT_TRUE(audio && audio->delayKnown) << ext;
            SCOPED_TRACE(QStringLiteral("%1 at %2 s").arg(ext).arg(offset).toStdString());
            // The offset is in seconds and the delay in milliseconds. The tolerance of 1 ms leaves
            // room for the rounding of time stamps, which ffmpeg writes to Matroska in whole
            // milliseconds.
            EXPECT_NEAR(audio->delayMs, offset * 1000, 1.0);
            // ffprobe: the audio's first packet (an MP4 edit list that cuts the audio's start
            // moves its start_time past that packet) against the video's start.
            const auto videoStart = media::probeStartTime(file, 0);
            const auto audioFirst = media::probeFirstPacketTime(file, 1);
            ASSERT_TRUE(videoStart && audioFirst);
            EXPECT_NEAR(audio->delayMs, (*audioFirst - *videoStart) * 1000, 1.0);
            // mkvmerge gives a third reading for the Matroska files. Its time stamps are in
            // nanoseconds, so a difference of 120000000 divided by 1e6 is 120 ms.
            if (QLatin1String(ext) == QLatin1String("mkv")) {
                const auto video = media::mkvmergeMinimumTimestamp(file, 0);
                const auto sound = media::mkvmergeMinimumTimestamp(file, 1);
                ASSERT_TRUE(video && sound);
                EXPECT_NEAR(audio->delayMs, static_cast<double>(*sound - *video) / 1e6, 1.0);
            }
        }
    }
}

// Matroska's CodecDelay comes off the first block's time (mkvmerge shows the block's time).
TEST(ContainerFile, MatroskaCodecDelayComesOffTheFirstBlocksTime)
{
    const QString mkv = withOffset("ac3", 0.12, "mkv");
    const QString delayed = scratch("codecdelay.mkv");
    // The edit is made on a copy, so the file from withOffset keeps its own header. QFile::copy
    // fails when the target exists, hence the removal.
    QFile::remove(delayed);
    ASSERT_TRUE(QFile::copy(mkv, delayed));
    // mkvpropedit counts tracks from 1, so track:2 is the audio that is track 1 elsewhere in this
    // test. The delay is in nanoseconds: 10000000 is 10 ms.
    ASSERT_TRUE(media::run("mkvpropedit", {"-q", delayed, "--edit", "track:2", "--set", "codec-delay=10000000"}).ok());
    const ContainerOpening opened = openContainer(delayed);
    ASSERT_TRUE(opened.info);
    const auto video = media::mkvmergeMinimumTimestamp(delayed, 0);
    const auto sound = media::mkvmergeMinimumTimestamp(delayed, 1);
    ASSERT_TRUE(video && sound);
    // The block times themselves have not moved, so mkvmerge still shows 120 ms, while the delay
    // read from the container is 120 - 10 = 110 ms.
    EXPECT_NEAR(static_cast<double>(*sound - *video) / 1e6, 120, 1.0);
    EXPECT_NEAR(opened.info->track(1)->delayMs, 110, 1.0);
}

// Without video the delay counts from the container's start: 0 for Matroska, the first time
// stamp of a transport stream.
TEST(ContainerFile, WithoutVideoTheDelayCountsFromTheContainersStart)
{
    const QString mka = scratch("novideo.mka");
    ASSERT_TRUE(media::ffmpeg({"-itsoffset", "0.12", "-i", media::source("ac3"), "-c", "copy", mka}));
    const ContainerOpening opened = openContainer(mka);
    ASSERT_TRUE(opened.info);
    EXPECT_FALSE(opened.info->hasVideo);
    EXPECT_NEAR(opened.info->tracks.at(0).delayMs, 120, 1.0);

    // A cover picture is no video to time the audio against.
    const QString cover = scratch("cover.png");
    const QString m4a = scratch("cover.mp4");
    ASSERT_TRUE(media::ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=64x48", "-frames:v", "1", cover}));
    // The audio is mapped first, so it is track 0 and the picture track 1. The attached_pic
    // disposition is what marks the picture as a cover; without it the PNG would be an ordinary
    // video stream.
    ASSERT_TRUE(media::ffmpeg({"-itsoffset", "0.12", "-i", media::source("ac3"), "-i", cover, "-map", "0", "-map", "1",
                               "-c", "copy", "-disposition:v", "attached_pic", m4a}));
    const ContainerOpening withCover = openContainer(m4a);
    ASSERT_TRUE(withCover.info);
    EXPECT_FALSE(withCover.info->hasVideo);
    ASSERT_EQ(withCover.info->tracks.size(), 2u);
    EXPECT_TRUE(withCover.info->tracks[1].attachedPicture);
    EXPECT_NEAR(withCover.info->tracks[0].delayMs, 120, 1.0);

    const QString ts = scratch("novideo.ts");
    // Only the second input is shifted, so the AC-3 track begins the file and the MP2 track
    // follows 120 ms later. ffmpeg's transport streams do not begin at time 0, so delays of 0 and
    // 120 come out only if the container's start is subtracted.
    ASSERT_TRUE(media::ffmpeg({"-i", media::source("ac3"), "-itsoffset", "0.12", "-i", media::source("mp2"), "-map",
                               "0", "-map", "1", "-c", "copy", ts}));
    const ContainerOpening inTs = openContainer(ts);
    ASSERT_TRUE(inTs.info);
    ASSERT_EQ(inTs.info->tracks.size(), 2u);
    EXPECT_NEAR(inTs.info->tracks[0].delayMs, 0, 1.0);
    EXPECT_NEAR(inTs.info->tracks[1].delayMs, 120, 1.0);
}

// ffmpeg's AAC encoder primes its output with 1024 samples, which the MP4 muxer cuts with an edit
// list: libavformat starts the stream (start_time) after them, but the extracted stream holds the
// priming frame, so the track's first sample is one frame earlier.
TEST(ContainerFile, AacPrimingInMp4CountsTowardsTheDelay)
{
    const QString mp4 = scratch("primed.mp4");
    ASSERT_TRUE(media::ffmpeg({"-i", media::source("video.mkv"), "-f", "lavfi", "-i", "sine=r=48000:d=2", "-map", "0",
                               "-map", "1", "-c:v", "copy", "-c:a", "aac", mp4}));
    const ContainerOpening opened = openContainer(mp4);
    ASSERT_TRUE(opened.info);
    const ContainerTrack* aac = opened.info->track(1);
    ASSERT_TRUE(aac);
    EXPECT_NEAR(*media::probeStartTime(mp4, 1) * 1000, 0, 0.5);
    // 1024 samples at 48000 Hz last 21.33 ms, so the delay is about -21.33 ms although ffprobe
    // puts the start at 0. A tolerance of half a millisecond keeps the two apart.
    EXPECT_NEAR(aac->delayMs, -1024 * 1000.0 / 48000, 0.5);
}

// Audio tracks Halvora cannot fix, each with the reason.
TEST(ContainerFile, TracksHalvoraCannotFixSayWhy)
{
    struct Row {
        const char* name;
        const char* layout;
        QStringList output;
        const char* reason;
    };
    // The extension in each name selects the container. The reason is matched as a part of
    // notFixable, so the text around it may change without breaking a row.
    const std::vector<Row> rows = {
        // A layout of no channel configuration: ffmpeg's encoder gives it a program config element.
        {"pce.mp4", "hexagonal", {"-c:a", "aac"}, "program config element"},
        {"latm.ts", "stereo", {"-c:a", "aac", "-mpegts_flags", "latm"}, "LATM"},
        {"bluray.m2ts", "stereo", {"-c:a", "pcm_bluray", "-mpegts_m2ts_mode", "1"}, "Blu-ray LPCM"},
        {"dvd.vob", "stereo", {"-c:a", "pcm_dvd"}, "DVD LPCM"},
        {"opus.mka", "stereo", {"-c:a", "libopus"}, "Halvora reads no opus tracks"},
    };
    for (const Row& row : rows) {
        const QString file = scratch(row.name);
        ASSERT_TRUE(
            media::ffmpeg(QStringList{"-f", "lavfi", "-i",
                                      QStringLiteral("sine=r=48000:d=1,aformat=channel_layouts=%1").arg(row.layout)} +
                          row.output + QStringList{file}));
        const ContainerOpening opened = openContainer(file);
        ASSERT_TRUE(opened.info) << row.name;
        // The file holds a single audio track, so once that one is not fixable firstFixable() has
        // nothing to point at and must give null.
        ASSERT_EQ(opened.info->tracks.size(), 1u);
        EXPECT_FALSE(opened.info->tracks[0].fixable()) << row.name;
        EXPECT_TRUE(opened.info->tracks[0].notFixable.contains(row.reason))
            << row.name << ": " << opened.info->tracks[0].notFixable.toStdString();
        EXPECT_EQ(opened.info->firstFixable(), nullptr);
    }
}

TEST(ContainerFile, PlainStreamsAndOtherFilesAreNoContainers)
{
    QDir golden(QStringLiteral(HALVORA_GOLDEN_INPUTS));
    const QStringList inputs = golden.entryList(QDir::Files);
    // A wrong or empty folder would give an empty list, and the loop below would then pass without
    // having checked a file.
    ASSERT_FALSE(inputs.isEmpty());
    // The corpus's plain streams (its containers are .mkv and .ts files, which are).
    for (const QString& name : inputs) {
        const bool container = name.endsWith(QLatin1String(".mkv")) || name.endsWith(QLatin1String(".ts"));
        EXPECT_EQ(isContainerFile(golden.filePath(name)), container) << name.toStdString();
    }
    // These sources are named without an extension, so the name gives no hint of the format.
    for (const char* name : {"ac3", "eac3", "dts", "mp2", "mp3", "aac", "flac"})
        EXPECT_FALSE(isContainerFile(media::source(name))) << name;
    // A folder and a path with no file behind it must simply give false.
    EXPECT_FALSE(isContainerFile(media::scratchFolder()));
    EXPECT_FALSE(isContainerFile(scratch("missing.mkv")));
}

// A damaged or cut-short container, or none at all: the demuxer's reason, no track list.
TEST(ContainerFile, DamagedContainersGiveTheDemuxersReason)
{
    const QString mp4 = withOffset("ac3", 0.12, "mp4");
    const QByteArray whole = media::readFile(mp4);
    // ffmpeg's MP4 muxer writes the index (moov) at the end by default, so the first half of the
    // file has media data but no description of its tracks.
    ASSERT_TRUE(media::writeFile(scratch("cut.mp4"), whole.left(whole.size() / 2)));
    // One byte value repeated holds no Matroska header, so the extension is the only thing here
    // that says mkv.
    ASSERT_TRUE(media::writeFile(scratch("garbage.mkv"), QByteArray(20000, '\x5A')));
    for (const char* name : {"cut.mp4", "garbage.mkv"}) {
        const ContainerOpening opened = openContainer(scratch(name));
        EXPECT_FALSE(opened.info) << name;
        EXPECT_FALSE(opened.error.isEmpty()) << name;
    }
    const ContainerOpening missing = openContainer(scratch("missing.mkv"));
    EXPECT_FALSE(missing.info);
    // Only the beginning is compared, which leaves the rest of the message free.
    EXPECT_TRUE(missing.error.startsWith("cannot read the input")) << missing.error.toStdString();
}

}  // namespace
