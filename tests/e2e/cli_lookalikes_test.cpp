// SPDX-License-Identifier: GPL-3.0-or-later
// Files that are no stream of their extension, made by ffmpeg: the refusal names what each is by
// its content, and what to do.

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "oracle.h"

namespace {

const QString tone = QStringLiteral("sine=frequency=440:sample_rate=48000:duration=1");

TEST(LookAlikes, NameTheirContentAndWhatToDo)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto made = [&](const QString& name, const QStringList& arguments) {
        const QString path = dir.filePath("made-" + name);
        const Process p = ffmpeg(QStringList{"-f", "lavfi", "-i", tone} + arguments + QStringList{path});
        EXPECT_EQ(p.exitCode, 0) << name.toStdString() << ": " << p.err.toStdString();
        return fileBytes(path);
    };
    const QByteArray mkv = made("full.mkv", {"-c:a", "ac3"});
    const QByteArray mp4 = made("full.mp4", {"-c:a", "aac"});
    const QByteArray ts = made("full.ts", {"-c:a", "mp2"});
    const QByteArray adts = made("x.adts", {"-c:a", "aac", "-f", "adts"});
    // Raw AAC: the raw data blocks as a container stores them, without ADTS headers.
    const QByteArray raw = made("raw.aac", {"-map", "0", "-c:a", "aac", "-f", "data"});
    // ffmpeg writes no ADIF: a header by hand (adif_id, the rest of it left zero).
    const QByteArray adif = QByteArray("ADIF") + QByteArray(64, '\0') + raw;
    const QByteArray latm = made("x.latm", {"-c:a", "aac", "-f", "latm"});
    const QByteArray flac = made("x.flac", {"-c:a", "flac"});
    const QByteArray truehd = made("x.thd", {"-c:a", "truehd", "-strict", "-2", "-ac", "2", "-f", "truehd"});
    const QByteArray opus = made("x.opus", {"-c:a", "libopus"});
    const QByteArray vorbis = made("x.ogg", {"-c:a", "libvorbis"});
    const QByteArray eac3 = made("x.eac3", {"-c:a", "eac3"});
    const QByteArray mp3 = made("x.mp3", {"-c:a", "libmp3lame"});
    const QByteArray ac3 = made("x.ac3", {"-c:a", "ac3"});
    const QByteArray wav = made("x.wav", {"-c:a", "pcm_s16le"});
    // An MP4 file without its moov box: ftyp, then the samples.
    const int moovAt = static_cast<int>(mp4.indexOf("moov")) - 4;
    ASSERT_GT(moovAt, 0);
    const int moovSize = static_cast<unsigned char>(mp4[moovAt]) << 24 |
                         static_cast<unsigned char>(mp4[moovAt + 1]) << 16 |
                         static_cast<unsigned char>(mp4[moovAt + 2]) << 8 | static_cast<unsigned char>(mp4[moovAt + 3]);
    const QByteArray mp4NoMoov = mp4.left(moovAt) + mp4.mid(moovAt + moovSize);
    // A transport stream whose packets keep their sync bytes around garbage.
    QByteArray tsGarbage = ts.left(188 * 20);
    for (int at = 0; at < tsGarbage.size(); at += 188)
        for (int i = 4; i < 188; ++i) tsGarbage[at + i] = static_cast<char>((at * 7 + i * 13) & 0xFF);

    const QByteArray reads =
        "Halvora reads AC3, E-AC3, DTS, MPEG audio, WAV and AAC in ADTS, and their tracks inside "
        "MKV/MP4/TS/PS files (use --track)";
    const struct {
        const char* name;
        QByteArray bytes;
        int exitCode;  // 1: a container that does not open; 3: not recognised
        QByteArray says;
        bool whatToDo;  // the formats Halvora reads follow
    } rows[] = {
        {"cut.mkv", mkv.left(300), 1, "it looks like a Matroska file, but it cannot be read: ", true},
        {"nomoov.mp4", mp4NoMoov, 1, "it looks like an MP4 file, but it cannot be read: ", true},
        {"garbage.ts", tsGarbage, 1, "it looks like an MPEG transport stream, but it cannot be read: ", true},
        {"raw.aac", raw, 3, "not a stream Halvora recognises: it holds no AAC in ADTS", true},
        {"adif.aac", adif, 3, "not a stream Halvora recognises: it looks like AAC in ADIF, which Halvora does not read",
         true},
        {"latm.aac", latm, 3, "it looks like AAC in LATM/LOAS, which Halvora does not read", true},
        {"x.flac", flac, 3, "it looks like FLAC audio, which Halvora does not read", true},
        {"flac.ac3", flac, 3, "it looks like FLAC audio, which Halvora does not read", true},
        {"x.thd", truehd, 3, "it looks like a Dolby TrueHD stream, which Halvora does not read", true},
        {"x.opus", opus, 3, "it looks like Opus audio in an Ogg file, which Halvora does not read", true},
        {"x.ogg", vorbis, 3, "it looks like Vorbis audio in an Ogg file, which Halvora does not read", true},
        {"eac3.ac3", eac3, 3, "not a stream Halvora recognises: it is an E-AC3 stream: name it .eac3", false},
        {"mp3.ac3", mp3, 3, "it is MPEG audio Layer III: name it .mp3", false},
        {"ac3.eac3", ac3, 3, "it is an AC3 stream: name it .ac3", false},
        {"ac3.dts", ac3, 3, "it is an AC3 stream: name it .ac3", false},
        {"ac3.mp2", ac3, 3, "it is an AC3 stream: name it .ac3", false},
        {"adts.mp3", adts, 3, "it is AAC in ADTS: name it .aac", false},
        {"wav.ac3", wav, 3, "it is a WAV file: name it .wav", false},
        // An extension Halvora does not read at all names the content too.
        {"eac3.bin", eac3, 3, "it is an E-AC3 stream: name it .eac3", false},
    };
    for (const auto& r : rows) {
        QTemporaryDir own;
        ASSERT_TRUE(own.isValid());
        const QString path = own.filePath(QString::fromLatin1(r.name));
        writeFile(path, r.bytes);
        for (const bool info : {true, false}) {
            const Process p = runCli(info ? QStringList{"--info", path} : QStringList{path});
            EXPECT_EQ(p.exitCode, r.exitCode) << r.name << ": " << p.err.toStdString();
            EXPECT_TRUE(p.err.contains(r.says)) << r.name << ": " << p.err.toStdString();
            EXPECT_EQ(p.err.contains(reads), r.whatToDo) << r.name << ": " << p.err.toStdString();
        }
        // Nothing is written beside a refused input, and the input stays as it was.
        EXPECT_EQ(QDir(own.path()).entryList(QDir::Files), QStringList{QString::fromLatin1(r.name)}) << r.name;
        EXPECT_EQ(fileBytes(path), r.bytes) << r.name;
    }
}

}  // namespace
