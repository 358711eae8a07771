// SPDX-License-Identifier: GPL-3.0-or-later
// The silent AC3 syncframe builder: for every layout, sample rate and frame size the frame has the
// stream's length and header fields and valid CRC words, and nothing but zero auxiliary bits after
// its audio blocks; headers it cannot serve give no frame. That the frames decode to silence is
// checked by ffmpeg in the end-to-end tests. Last, the log of a run whose silent frame was built.

#include <gtest/gtest.h>

#include "formats/ac3header.h"
#include "formats/ac3silence.h"
#include "loop/frameloop.h"
#include "streamfixture.h"
#include "values/bitreader.h"
#include "values/crc.h"

#include <array>
#include <string>
#include <vector>

namespace {

// The syncinfo and bsi of a stream's frame, every optional field included where asked.
struct Ac3Bsi {
    int fscod = 0, frmsizecod = 0, bsid = 8, bsmod = 0, acmod = 2, cmixlev = 1, surmixlev = 2, dsurmod = 2, lfeon = 0,
        dialnorm = 27, dialnorm2 = 20, copyrightb = 1, origbs = 0;
    bool compre = false, langcode = false, audprodie = false;
};

// A frame of the stream: its header, then bytes that are not silence.
QByteArray ac3Frame(const Ac3Bsi& h, int* headerBits = nullptr)
{
    BitWriter w;
    const auto put = [&w](auto value, int n) { w.put(static_cast<quint32>(value), n); };
    put(0x0B77, 16);                                       // syncword
    put(0x1234, 16);                                       // crc1
    put(h.fscod, 2);                                       // fscod
    put(h.frmsizecod, 6);                                  // frmsizecod
    put(h.bsid, 5);                                        // bsid
    put(h.bsmod, 3);                                       // bsmod
    put(h.acmod, 3);                                       // acmod
    if ((h.acmod & 1) && h.acmod != 1) put(h.cmixlev, 2);  // cmixlev
    if (h.acmod & 4) put(h.surmixlev, 2);                  // surmixlev
    if (h.acmod == 2) put(h.dsurmod, 2);                   // dsurmod
    put(h.lfeon, 1);                                       // lfeon
    for (int programme = 0; programme < (h.acmod == 0 ? 2 : 1); ++programme) {
        put(programme == 0 ? h.dialnorm : h.dialnorm2, 5);  // dialnorm, dialnorm2
        put(h.compre, 1);                                   // compre, compr2e
        if (h.compre) put(0xA5, 8);                         // compr, compr2
        put(h.langcode, 1);                                 // langcode, langcod2e
        if (h.langcode) put(0x09, 8);                       // langcod, langcod2
        put(h.audprodie, 1);                                // audprodie, audprodi2e
        if (h.audprodie) put(0x55, 7);                      // mixlevel, roomtyp
    }
    put(h.copyrightb, 1);  // copyrightb
    put(h.origbs, 1);      // origbs
    if (headerBits) *headerBits = w.bitsWritten();
    const int words = h.fscod < 3 && h.frmsizecod < 38
                          ? static_cast<int>(ac3FrameSizeTable[static_cast<size_t>((h.fscod << 6) | h.frmsizecod)])
                          : 64;
    QByteArray frame = w.bytes();
    while (frame.size() < 2 * words) frame.append(static_cast<char>(0x5A + frame.size()));
    return frame;
}

std::vector<quint8> builtAc3(const QByteArray& frame, int length = -1)
{
    return buildAc3SilentFrame(readAc3Header(reinterpret_cast<const quint8*>(frame.constData()),
                                             length < 0 ? static_cast<int>(frame.size()) : length));
}

// The fields of a silent frame as a decoder reads them.
Ac3Bsi readBack(const std::vector<quint8>& frame, quint32& syncword)
{
    Ac3Bsi h;
    std::vector<quint8> padded = frame;
    padded.resize(frame.size() + 8);
    const quint8* b = padded.data();
    quint32 p = 0;
    syncword = readBitsAt(b, p, 16);
    readBitsAt(b, p, 16);  // crc1
    h.fscod = static_cast<int>(readBitsAt(b, p, 2));
    h.frmsizecod = static_cast<int>(readBitsAt(b, p, 6));
    h.bsid = static_cast<int>(readBitsAt(b, p, 5));
    h.bsmod = static_cast<int>(readBitsAt(b, p, 3));
    h.acmod = static_cast<int>(readBitsAt(b, p, 3));
    h.cmixlev = (h.acmod & 1) && h.acmod != 1 ? static_cast<int>(readBitsAt(b, p, 2)) : 1;
    h.surmixlev = h.acmod & 4 ? static_cast<int>(readBitsAt(b, p, 2)) : 2;
    h.dsurmod = h.acmod == 2 ? static_cast<int>(readBitsAt(b, p, 2)) : 2;
    h.lfeon = static_cast<int>(readBitsAt(b, p, 1));
    h.dialnorm = static_cast<int>(readBitsAt(b, p, 5));
    h.compre = readBitsAt(b, p, 1);
    h.langcode = readBitsAt(b, p, 1);
    h.audprodie = readBitsAt(b, p, 1);
    if (h.acmod == 0) {
        h.dialnorm2 = static_cast<int>(readBitsAt(b, p, 5));
        h.compre = h.compre || readBitsAt(b, p, 1);
        h.langcode = h.langcode || readBitsAt(b, p, 1);
        h.audprodie = h.audprodie || readBitsAt(b, p, 1);
    }
    h.copyrightb = static_cast<int>(readBitsAt(b, p, 1));
    h.origbs = static_cast<int>(readBitsAt(b, p, 1));
    return h;
}

int bitAt(const std::vector<quint8>& frame, qint64 bit)
{
    return (frame[static_cast<size_t>(bit / 8)] >> (7 - bit % 8)) & 1;
}

TEST(Ac3SilentFrame, EveryLayoutRateAndSize)
{
    for (int fscod = 0; fscod < 3; ++fscod)
        for (int frmsizecod : {0, 1, 9, 18, 30, 31, 37})
            for (int acmod = 0; acmod < 8; ++acmod)
                for (int lfeon = 0; lfeon < 2; ++lfeon) {
                    Ac3Bsi in;
                    in.fscod = fscod;
                    in.frmsizecod = frmsizecod;
                    in.acmod = acmod;
                    in.lfeon = lfeon;
                    in.bsmod = (acmod + frmsizecod) % 8;
                    // Annex D's alternate syntax, A/52's, and the reduced sample rates.
                    in.bsid = std::array<int, 5>{6, 7, 8, 9, 10}[static_cast<size_t>(acmod + lfeon + fscod) % 5];
                    in.compre = in.langcode = in.audprodie = (frmsizecod % 2) == 1;
                    const std::vector<quint8> frame = builtAc3(ac3Frame(in));
                    const std::string row = "fscod " + std::to_string(fscod) + " frmsizecod " +
                                            std::to_string(frmsizecod) + " acmod " + std::to_string(acmod) + " lfeon " +
                                            std::to_string(lfeon);
                    const int words = ac3FrameWords(static_cast<quint32>(fscod), static_cast<quint32>(frmsizecod));
                    ASSERT_EQ(static_cast<int>(frame.size()), 2 * words) << row;

                    quint32 syncword = 0;
                    const Ac3Bsi out = readBack(frame, syncword);
                    EXPECT_EQ(syncword, 0x0B77u) << row;
                    EXPECT_EQ(out.fscod, fscod) << row;
                    EXPECT_EQ(out.frmsizecod, frmsizecod) << row;
                    EXPECT_EQ(out.bsid, in.bsid) << row;
                    EXPECT_EQ(out.bsmod, in.bsmod) << row;
                    EXPECT_EQ(out.acmod, acmod) << row;
                    EXPECT_EQ(out.cmixlev, in.cmixlev) << row;
                    EXPECT_EQ(out.surmixlev, in.surmixlev) << row;
                    EXPECT_EQ(out.dsurmod, in.dsurmod) << row;
                    EXPECT_EQ(out.lfeon, lfeon) << row;
                    EXPECT_EQ(out.dialnorm, in.dialnorm) << row;
                    EXPECT_EQ(out.dialnorm2, in.dialnorm2) << row;
                    EXPECT_EQ(out.copyrightb, in.copyrightb) << row;
                    EXPECT_EQ(out.origbs, in.origbs) << row;
                    EXPECT_FALSE(out.compre || out.langcode || out.audprodie) << row;

                    EXPECT_EQ((frame[2] << 8) | frame[3], calc1(frame.data(), words)) << row;
                    const auto end = static_cast<size_t>(2 * words);
                    const int crc2 = (frame[end - 2] << 8) | frame[end - 1];
                    EXPECT_EQ(crc2, calc2(frame.data(), words)) << row;
                    EXPECT_EQ(bitAt(frame, 16 * words - 18), 0) << row << ": auxdatae";
                }
}

// The audio blocks are a few dozen bytes even for 3/2 with LFE: the rest of the frame, up to
// auxdatae, is zero, and the first 5/8 of the smallest frame holds blocks 0 and 1 with room
// to spare.
TEST(Ac3SilentFrame, AudioBlocksFitTheSmallestFrames)
{
    for (int acmod = 0; acmod < 8; ++acmod) {
        Ac3Bsi in;
        in.acmod = acmod;
        in.lfeon = 1;
        in.compre = in.langcode = in.audprodie = true;
        const std::vector<quint8> frame = builtAc3(ac3Frame(in));  // 128 bytes, the smallest
        ASSERT_EQ(frame.size(), 128u) << acmod;
        int lastUsed = 0;
        for (int i = 4; i < 125; ++i)
            if (frame[static_cast<size_t>(i)] != 0) lastUsed = i;
        EXPECT_LT(lastUsed, 2 * ac3FrameSize58(64) - 8) << acmod;
    }
}

TEST(Ac3SilentFrame, NoFrameForHeadersItCannotServe)
{
    const auto withBsi = [](auto change) {
        Ac3Bsi h;
        change(h);
        return h;
    };
    const struct {
        const char* name;
        Ac3Bsi bsi;
    } rows[] = {
        {"reserved fscod", withBsi([](Ac3Bsi& h) { h.fscod = 3; })},
        {"frmsizecod 38", withBsi([](Ac3Bsi& h) { h.frmsizecod = 38; })},
        {"frmsizecod 63", withBsi([](Ac3Bsi& h) { h.frmsizecod = 63; })},
        {"bsid 11", withBsi([](Ac3Bsi& h) { h.bsid = 11; })},
        {"bsid 16 (E-AC3)", withBsi([](Ac3Bsi& h) { h.bsid = 16; })},
    };
    for (const auto& r : rows) EXPECT_TRUE(builtAc3(ac3Frame(r.bsi)).empty()) << r.name;

    QByteArray noSync = ac3Frame({});
    noSync[1] = 0x78;
    EXPECT_TRUE(builtAc3(noSync).empty());
    EXPECT_TRUE(buildAc3SilentFrame(readAc3Header(nullptr, 128)).empty());

    // A first frame cut short within its header: the header's bytes are enough, fewer are not.
    for (int acmod : {0, 2, 7}) {
        Ac3Bsi h;
        h.acmod = acmod;
        h.compre = h.langcode = h.audprodie = true;
        int bits = 0;
        const QByteArray frame = ac3Frame(h, &bits);
        const int bytes = (bits + 7) / 8;
        EXPECT_EQ(builtAc3(frame, bytes).size(), 128u) << acmod;
        EXPECT_TRUE(builtAc3(frame, bytes - 1).empty()) << acmod;
    }
}

// ---- The fallback ----

// Where a silent frame is built the log has no note of the first frame standing in. (No AC3 or
// E-AC3 stream the analysis takes falls back any more; the note itself is the loop's, shown on
// free-format MPEG audio.)
TEST(SilenceFallback, TheLogSaysTheFirstFrameIsRepeated)
{
    const QString heading = QStringLiteral("====== PROCESSING LOG ======================");
    const QString note = noSilentFrameNote();
    const struct {
        const char* name;
        bool eac3;
        QByteArray input;
        bool repeated;
    } rows[] = {
        {"AC3 3/0", false, makeAc3Stream({0, 8, 0, 3, 0, 1}, 6), false},
        {"E-AC3 5.1", true, makeEac3Stream({0, 0, 896, 0, 3, 7, 1}, 6), false},
    };
    for (const auto& r : rows) {
        const RunSettings delay{CrcMode::Silenced, 64};
        const StreamRun run = r.eac3 ? runEac3(r.input, delay) : runAc3(r.input, delay);
        ASSERT_GE(run.log.size(), 2) << r.name;
        EXPECT_EQ(run.log[0], heading) << r.name;
        EXPECT_EQ(run.log[1] == note, r.repeated) << r.name << ": " << run.log.join('\n').toStdString();
        EXPECT_EQ(run.log.count(note), r.repeated ? 1 : 0) << r.name;
        const int frame = static_cast<int>(run.info.bytesPerFrame);
        const int silent = static_cast<int>(-run.target.startFrame);
        ASSERT_GT(silent, 0) << r.name;
        EXPECT_EQ(run.output.left(frame) == r.input.left(frame), r.repeated) << r.name;
        EXPECT_EQ(run.output.mid(silent * frame), r.input) << r.name;
    }
}

}  // namespace
