// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

#include <array>
#include <cstddef>

// DTS Coherent Acoustics frames (ETSI TS 102 114, 16-bit big-endian words): the core frame
// header, its tables, and the DTS-HD extension substream that may follow a core frame. Such a
// core and its extension are one frame here.

// The core frame's sync word SYNC, and the extension substream's SYNCEXTSSH.
inline constexpr quint32 dtsCoreSync = 0x7FFE8001;
inline constexpr quint32 dtsExtensionSync = 0x64582025;

// The most bytes a frame (core and extension) may hold.
inline constexpr int dtsLargestFrame = 65536;
// The smallest core frame the standard allows: FSIZE 95 (96 bytes) and NBLKS 5 (6 blocks).
inline constexpr int dtsSmallestCoreFrame = 96;
inline constexpr int dtsFewestBlocks = 6;
// A block holds 32 samples of each channel.
inline constexpr int dtsSamplesPerBlock = 32;
// The core frame header up to the end of FSIZE, which gives the frame's size.
inline constexpr int dtsFsizeBytes = 8;
// The core frame header from SYNC to DIALNORM: 104 bits, and 16 more for HCRC where CPF is set.
inline constexpr int dtsHeaderBytes = 13;
inline constexpr int dtsHeaderBytesWithCrc = 15;
// The extension substream's SYNCEXTSSH and header fields, up to the longest nuExtSSFsize field.
inline constexpr int dtsExtensionHeaderBytes = 10;

// ETSI TS 102 114 Table 5-4, the channel arrangement by AMODE; 16 to 63 are user defined.
inline constexpr std::array<const char*, 16> dtsChannelsMode = {"Mono",
                                                                "A+B (Dual Mono)",
                                                                "L+R (Stereo)",
                                                                "(L+R) + (L-R): (Sum + Diff)",
                                                                "LT + RT ",
                                                                "C+L+R",
                                                                "L+R+S",
                                                                "C+L+R+S",
                                                                "L+R+SL+SR",
                                                                "C+L+R+SL+SR",
                                                                "CL+CR+L+R+SL+SR",
                                                                "C+L+R+LR+RR+OV",
                                                                "CF+CR+LF+RF+LR+RR",
                                                                "CL+C+CR+L+R+SL+SR",
                                                                "CL+CR+L+R+SL1+SL2+SR1+SR2",
                                                                "CL+C+CR+L+R+SL+S+SR"};
// ETSI TS 102 114 Table 5-4, the channels of each AMODE.
inline constexpr std::array<int, 16> dtsChannelsOfAmode = {1, 2, 2, 2, 2, 3, 3, 4, 4, 5, 6, 6, 6, 7, 8, 8};

// ETSI TS 102 114 Table 5-5, the SFREQ codes in Hz; 0 marks an invalid code.
inline constexpr std::array<qint32, 16> dtsSampleRate = {0,     8000, 16000, 32000, 0,     0,     11025, 22050,
                                                         44100, 0,    0,     12000, 24000, 48000, 0,     0};

// ETSI TS 102 114 Table 5-7, the RATE codes in kbit/s (1411.2 as 1411; open, variable and
// lossless rates as 0).
inline constexpr std::array<qint32, 32> dtsRateTable = {
    32,  56,   64,   96,   112,  128,  192,  224,  256,  320,  384,  448,  512,  576, 640, 768,
    960, 1024, 1152, 1280, 1344, 1408, 1411, 1472, 1536, 1920, 2048, 3072, 3840, 0,   0,   0};

// A core frame header as it is coded, then the figures that follow from its fields.
struct DtsHeader {
    // The coded fields, in the order of the frame header (ETSI TS 102 114 clause 5.3.1).
    quint32 sync = 0;          // SYNC
    quint32 ftype = 0;         // FTYPE: 1 a normal frame, 0 a termination frame
    quint32 shortSamples = 0;  // SHORT: the deficit sample count
    quint32 cpf = 0;           // CPF: HCRC and the CRC words of the audio are present
    quint32 nblks = 0;         // NBLKS: the PCM sample blocks, less one
    quint32 fsize = 0;         // FSIZE: the bytes of the core frame, less one
    quint32 amode = 0;         // AMODE: the channel arrangement
    quint32 sfreq = 0;         // SFREQ: the sampling frequency code
    quint32 rate = 0;          // RATE: the transmission bit rate code
    quint32 mix = 0;           // MIX
    quint32 dynf = 0;          // DYNF: dynamic range coefficients present
    quint32 timef = 0;         // TIMEF: a time stamp present
    quint32 auxf = 0;          // AUXF: auxiliary data present
    quint32 hdcd = 0;          // HDCD
    quint32 extAudioId = 0;    // EXT_AUDIO_ID
    quint32 extAudio = 0;      // EXT_AUDIO: an extension inside the core frame
    quint32 aspf = 0;          // ASPF: a DSYNC word closes every subsubframe
    quint32 lff = 0;           // LFF: the low frequency effects channel
    quint32 hflag = 0;         // HFLAG: predictor history
    quint32 hcrc = 0;          // HCRC, where CPF is set
    quint32 filts = 0;         // FILTS: the multirate interpolator
    quint32 vernum = 0;        // VERNUM: the encoder software revision
    quint32 chist = 0;         // CHIST: the copy history
    quint32 pcmr = 0;          // PCMR: the source PCM resolution
    quint32 sumf = 0;          // SUMF: front sum/difference
    quint32 sums = 0;          // SUMS: surround sum/difference
    quint32 dialnorm = 0;      // DIALNORM (UNSPEC before version 6)

    // Derived figures.
    int coreBytes() const { return static_cast<int>(fsize) + 1; }
    int blocks() const { return static_cast<int>(nblks) + 1; }
    int samples() const { return blocks() * dtsSamplesPerBlock; }
    // 0 for an invalid SFREQ.
    qint32 sampleRate() const { return sfreq < dtsSampleRate.size() ? dtsSampleRate[sfreq] : 0; }
    // The rate RATE names in kbit/s; 0 for the open, variable and lossless rates.
    qint32 bitRate() const { return rate < dtsRateTable.size() ? dtsRateTable[rate] : 0; }
    // The channels of AMODE, LFE aside; 0 for a user-defined arrangement.
    int channels() const { return amode < dtsChannelsOfAmode.size() ? dtsChannelsOfAmode[amode] : 0; }
    // The bytes from SYNC to DIALNORM.
    int headerBytes() const { return cpf ? dtsHeaderBytesWithCrc : dtsHeaderBytes; }
};

// Whether the bytes start with SYNC.
bool isDtsCoreSync(const quint8* bytes);

// Reads the core frame header from the `available` bytes at `frame`; fields past them read as 0.
DtsHeader readDtsHeader(const quint8* frame, size_t available);

// The size of the extension substream whose header `x` lies `offset` bytes into a frame, when one
// starts there that fits within dtsLargestFrame bytes of the frame's start; else 0. Reads
// dtsExtensionHeaderBytes bytes.
int dtsExtensionSize(const quint8* x, int offset);

// The length of the frame at `frame` as its headers give it: the core frame's FSIZE + 1 and the
// extension substream right after it, if one starts there.
int dtsFrameLength(const quint8* frame);
