// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

#include <array>

// ATSC A/52 (AC3) syncframes: the tables, the header with its fields and what they give, its
// reader, and the two CRC words. The analysis, the frame loop's plug-in and the silent frame all
// take the format from here.

inline constexpr quint32 ac3Syncword = 0x0B77;

// ATSC A/52 Table 5.18: nominal bit rate (kbit/s) by frmsizecod, and words per syncframe at 48,
// 44.1 and 32 kHz.
inline constexpr int ac3FrmsizecodCount = 38;
inline constexpr std::array<quint16, ac3FrmsizecodCount> ac3NominalBitrate = {
    32,  32,  40,  40,  48,  48,  56,  56,  64,  64,  80,  80,  96,  96,  112, 112, 128, 128, 160,
    160, 192, 192, 224, 224, 256, 256, 320, 320, 384, 384, 448, 448, 512, 512, 576, 576, 640, 640};
inline constexpr std::array<std::array<quint16, ac3FrmsizecodCount>, 3> ac3WordsPerSyncframe = {{
    {64,  64,  80,  80,  96,  96,  112, 112, 128, 128, 160, 160, 192, 192,  224,  224,  256,  256,  320,
     320, 384, 384, 448, 448, 512, 512, 640, 640, 768, 768, 896, 896, 1024, 1024, 1152, 1152, 1280, 1280},
    {69,  70,  87,  88,  104, 105, 121, 122, 139, 140, 174, 175, 208, 209,  243,  244,  278,  279,  348,
     349, 417, 418, 487, 488, 557, 558, 696, 697, 835, 836, 975, 976, 1114, 1115, 1253, 1254, 1393, 1394},
    {96,  96,  120, 120, 144, 144, 168, 168, 192, 192,  240,  240,  288,  288,  336,  336,  384,  384,  480,
     480, 576, 576, 672, 672, 768, 768, 960, 960, 1152, 1152, 1344, 1344, 1536, 1536, 1728, 1728, 1920, 1920},
}};

// ATSC A/52 Table 5.6: sample rate (Hz) by fscod; 3 is reserved.
inline constexpr std::array<int, 3> ac3FscodSampleRate = {48000, 44100, 32000};
inline constexpr quint32 ac3ReservedFscod = 3;

// bsid up to 8 is A/52 AC3 (6 the alternate bit stream syntax of Annex D). 9 and 10 are its
// reduced sample rate forms, with the syntax of bsid 8: 9 halves the rate of fscod, 10 quarters
// it, so that a frame of fscod 0 and bsid 9 holds 24 kHz audio and lasts 64 ms. 11 to 16 is E-AC3.
inline constexpr quint32 ac3LastFullRateBsid = 8, ac3LastBsid = 10;

// Every syncframe holds 6 audio blocks of 256 samples (A/52 section 5.1).
inline constexpr int ac3SamplesPerFrame = 1536;

// ATSC A/52 Table 5.8: the channel arrangement by acmod, and its full-bandwidth channels
// (nfchans). E-AC3 codes acmod alike.
inline constexpr std::array<const char*, 8> ac3ChannelsMode = {
    "1+1: A+B", "1/0: C", "2/0: L+R", "3/0: L+C+R", "2/1: L+R+S", "3/1: L+C+R+S", "2/2: L+R+SL+SR", "3/2: L+C+R+SL+SR"};
inline constexpr std::array<int, 8> ac3FullBandwidthChannels = {2, 1, 2, 3, 3, 4, 4, 5};

// A sample rate code, a frame size code of Table 5.18 and a bsid of AC3.
constexpr bool ac3CodesValid(quint32 fscod, quint32 frmsizecod, quint32 bsid)
{
    return fscod < ac3ReservedFscod && frmsizecod < ac3FrmsizecodCount && bsid <= ac3LastBsid;
}

// The 16-bit words of a syncframe; 0 for a reserved fscod or frmsizecod.
constexpr int ac3FrameWords(quint32 fscod, quint32 frmsizecod)
{
    return fscod < ac3ReservedFscod && frmsizecod < ac3FrmsizecodCount ? ac3WordsPerSyncframe[fscod][frmsizecod] : 0;
}

// How many times bsid halves the sample rate (and with it the bit rate): 1 for bsid 9, 2 for 10.
constexpr quint32 ac3RateShift(quint32 bsid)
{
    return bsid > ac3LastFullRateBsid ? bsid - ac3LastFullRateBsid : 0;
}

// Words by byte 4, (fscod << 6) | frmsizecod, for the readers: an invalid code reads as 64 words,
// so that every byte value gives a length.
constexpr std::array<quint16, 256> makeAc3FrameSizeTable()
{
    std::array<quint16, 256> t{};
    for (quint32 byte4 = 0; byte4 < 256; ++byte4) {
        const int words = ac3FrameWords(byte4 >> 6, byte4 & 0x3F);
        t[byte4] = static_cast<quint16>(words > 0 ? words : 64);
    }
    return t;
}
inline constexpr std::array<quint16, 256> ac3FrameSizeTable = makeAc3FrameSizeTable();

// The fields at fixed places at the start of every syncframe: the sync word, then after crc1
// fscod and frmsizecod make byte 4, bsid and bsmod byte 5, and acmod is the top of byte 6. The
// checks made on every frame read them here, with no bit reader; readAc3Header takes them from
// here too.
inline bool ac3HasSyncword(const quint8* frame)
{
    return ((static_cast<quint32>(frame[0]) << 8) | frame[1]) == ac3Syncword;
}
inline quint32 ac3Fscod(const quint8* frame)
{
    return static_cast<quint32>(frame[4]) >> 6;
}
inline quint32 ac3Frmsizecod(const quint8* frame)
{
    return frame[4] & 0x3Fu;
}
inline quint32 ac3Bsid(const quint8* frame)
{
    return static_cast<quint32>(frame[5]) >> 3;
}
inline quint32 ac3Bsmod(const quint8* frame)
{
    return frame[5] & 0x07u;
}
inline quint32 ac3Acmod(const quint8* frame)
{
    return static_cast<quint32>(frame[6]) >> 5;
}

// The bytes of the longest syncinfo and bsi up to origbs (116 bits, for 1+1).
inline constexpr int ac3HeaderBytes = 16;

// A syncframe's header as A/52 section 5.3 codes it: syncinfo, then bsi up to origbs (the time
// codes or extended bsi and addbsi after it no part of Halvora reads). A field the header does
// not carry is 0.
struct Ac3Header {
    // syncinfo
    quint32 syncword = 0, crc1 = 0, fscod = 0, frmsizecod = 0;
    // bsi
    quint32 bsid = 0, bsmod = 0, acmod = 0, cmixlev = 0, surmixlev = 0, dsurmod = 0, lfeon = 0;
    quint32 dialnorm = 0, compre = 0, compr = 0, langcode = 0, langcod = 0, audprodie = 0, mixlevel = 0, roomtyp = 0;
    // The second channel's, in 1+1 (acmod 0).
    quint32 dialnorm2 = 0, compr2e = 0, compr2 = 0, langcod2e = 0, langcod2 = 0, audprodi2e = 0, mixlevel2 = 0,
            roomtyp2 = 0;
    quint32 copyrightb = 0, origbs = 0;

    // What the fields give.
    bool complete = false;  // the header lay within the bytes read
    int frameWords = 0;     // 16-bit words of the syncframe (Table 5.18); 0 for reserved codes
    int sampleRate = 0;     // Hz, fscod's reduced by bsid; 0 for the reserved fscod
    int bitrate = 0;        // nominal kbit/s, frmsizecod's reduced by bsid; 0 for a reserved frmsizecod

    // A whole header of an AC3 syncframe.
    bool valid() const { return complete && syncword == ac3Syncword && ac3CodesValid(fscod, frmsizecod, bsid); }
};

// Reads the header from the `length` bytes at `frame`; nothing past them is read.
Ac3Header readAc3Header(const quint8* frame, int length);

// Stores crc1 (bytes 2-3) and crc2 (the last two bytes) of a syncframe of `words` words, high
// byte first, both computed before either is stored.
void storeAc3Crcs(quint8* frame, int words);
