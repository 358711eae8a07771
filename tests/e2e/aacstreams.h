// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// AAC in ADTS for the end-to-end tests, apart from the engine: streams made by ffmpeg's aac
// encoder, the ADTS header as the tests read it, faad2 as the second decoder, the damage the tests
// put into frames and the CRC of protected frames.

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>
#include <string>
#include <vector>

#include "oracle.h"

class QTemporaryDir;

// The samples of one raw data block; ffmpeg writes one block per frame.
inline constexpr int aacBlockLength = 1024;

// ---- The ADTS header (ISO/IEC 13818-7 adts_fixed_header and adts_variable_header) ----

struct AdtsFields {
    int id = 0;                // 0 MPEG-4, 1 MPEG-2
    int protectionAbsent = 1;  // 0: a CRC word follows the header
    int profile = 0;           // 0 Main, 1 LC, 2 SSR, 3 LTP
    int samplingFrequencyIndex = 0;
    int channelConfiguration = 0;
    int frameLength = 0;  // aac_frame_length: the whole frame in bytes
    int blocks = 1;       // number_of_raw_data_blocks_in_frame + 1

    // The bytes before the raw data block of a frame of one block.
    int headerBytes() const { return protectionAbsent ? 7 : 9; }
    // The fields every frame of a stream shares, and that a silent frame of it must carry.
    bool sameStream(const AdtsFields& o) const
    {
        return id == o.id && protectionAbsent == o.protectionAbsent && profile == o.profile &&
               samplingFrequencyIndex == o.samplingFrequencyIndex && channelConfiguration == o.channelConfiguration &&
               blocks == o.blocks;
    }
};

// The header of the frame that starts `frame` (which must hold 7 bytes).
AdtsFields adtsFields(const QByteArray& frame);
// The index of ISO/IEC 14496-3 Table 1.18 for a rate; -1 for none.
int samplingFrequencyIndexOf(int rate);
// The frames of a stream cut where each header's aac_frame_length says, up to the first bytes
// that are no header or no whole frame.
QList<QByteArray> adtsFrames(const QByteArray& stream);
// Writes aac_frame_length into the frame's header.
void setFrameLength(QByteArray& frame, int length);

// ---- Streams from ffmpeg's encoder ----

struct AacEncoding {
    const char* profile;  // ffmpeg's -profile:a: aac_low, aac_main or aac_ltp
    int rate;
    const char* layout;  // ffmpeg's channel layout
    int channels;
    const char* bitrate = nullptr;  // ffmpeg's -b:a; its default when null
    bool pce = false;               // -aac_pce 1: the layout goes in a program config element
    double amplitude = 0.4;         // of the noise
    // Perceptual noise substitution: noise a decoder makes with its own random generator, which
    // frames replaced or left out put out of step for the rest of the stream.
    bool pns = true;
};

// `seconds` of noise, a different one in each channel, encoded as ADTS at `path`.
Process encodeAdts(const QString& path, const AacEncoding& e, int seconds);

// ---- Decoding ----

// A decoder's reading of a stream, and how its samples lie against the stream's frames.
struct AacDecoded : Decoded {
    int frameLength = aacBlockLength;  // the samples of one frame, per channel
    int firstFrame = 0;                // the frame the samples begin with
    // The frames after a frame's own that its samples reach beyond the overlap of the transform.
    int smear = 0;
};
// ffmpeg's reading, with CRC checking on.
AacDecoded ffmpegDecode(const QString& path, int channels);
// faad2's reading as 16-bit samples. faad reports a broken frame as an "Error: ..." line on
// standard error, exits 0 all the same and stops there. It leaves out the samples of the first
// frame, decodes mono as two channels and, up to 24 kHz, doubles the rate (for the SBR such a
// stream might carry), whose filter bank spreads each frame's samples over half of the next;
// `channels` and `frameLength` are what it decoded to.
AacDecoded faad(const QString& path, int streamRate);

// Both decoders' readings of one stream.
struct AacDecodes {
    AacDecoded ffmpeg, faad;
};
AacDecodes decodeBoth(const QString& path, int channels, int rate);
// Both decoders read the stream without an error and give what its `frames` frames of one block
// say: ffmpeg every frame's samples in `channels`, faad all but the first frame's in `faadChannels`.
void expectCleanDecodes(const AacDecodes& d, int frames, int channels, int faadChannels, const std::string& what);
// Whether the frames from `aFirst` of `a`'s stream and from `bFirst` of `b`'s, `count` of them,
// decode to the same samples within 1 LSB (a decoder's synthesis may round a sample differently
// after other frames); frames a decoder left out are not compared.
bool sameAudio(const AacDecoded& a, int aFirst, const AacDecoded& b, int bFirst, int count);
// The largest absolute sample of the stream's frames [first, first + count) as the decoder gave
// them.
int peakOfFrames(const AacDecoded& d, int first, int count);

// ---- ffprobe's packets ----

struct PacketTiming {
    int packets = 0;
    qint64 milliseconds = 0;  // their durations summed, whole milliseconds cut off
};
PacketTiming packetTiming(const QString& path);
// Milliseconds as halvora-cli shows a duration: "00:00:02.043".
QString timeOfMilliseconds(qint64 ms);

// ---- What halvora-cli does ----

// The silent frame halvora-cli puts in front of the stream at `input` for a delay: the first frame
// of a 250 ms delay's output, written to `dir`.
QByteArray silentFrameOf(const QString& input, const QTemporaryDir& dir);
// The event lines of a log, from its processing section on.
QStringList logEvents(const QString& logPath);
// Whether one of the events is `event` at frame `frame` (counted from 1), after the usual
// "Time ...; Frame#= N." prefix.
bool hasEvent(const QStringList& events, int frame, const QString& event);

// ---- Damage ----

// Where the first channel element of a mono or stereo frame (an SCE or a CPE) with a long window
// keeps its section data and where its scale factors begin, in bits from the frame's first byte.
struct LongIcsLayout {
    struct Section {
        int bit;  // of sect_cb
        int codebook;
        int bands;
    };
    int maxSfb = 0;
    int sectionData = 0;
    int scaleFactors = 0;
    std::vector<Section> sections;
};
// Walks the frame's first element up to its scale factors; none for another element, a frame of
// eight short windows or section data that does not close at max_sfb.
std::optional<LongIcsLayout> longIcsLayout(const QByteArray& frame);
// The bytes of the program config element that opens the frame's raw data block (id_syn_ele
// included; the element ends byte-aligned); 0 where the block opens with another element.
int programConfigBytes(const QByteArray& frame);
void flipBit(QByteArray& frame, int bit);
// The first of the bits `from`, `from + step`, ... (`tries` of them, inside the frame) of frame
// `at` whose flip ffmpeg refuses to decode (it decodes the frames around it only); -1 for none.
int refusedFlip(const QList<QByteArray>& frames, int at, int from, int step, int tries, const QTemporaryDir& dir);
// A bit of frame `at` well inside it (from 60 % of its raw data on, where a channel element's
// spectral data lies), whose flip ffmpeg refuses; -1 for none.
int spectralFlip(const QList<QByteArray>& frames, int at, const QTemporaryDir& dir);

// ---- CRC words ----

// The CRC of a protected frame of one raw data block holding an SCE (after fill elements, if any),
// then END: CRC-16 (polynomial 0x8005, start 0xFFFF, MSB first) over the 56 header bits and the
// SCE's first 192 bits after its id_syn_ele, zero bits in place of those it lacks (where END begins
// tells its length).
quint16 adtsCrc(const QByteArray& frame);
// The CRC word a protected frame carries.
quint16 storedCrc(const QByteArray& frame);
// An unprotected frame of one block made protected: protection_absent 0, two more bytes, and
// its right CRC word after the header.
QByteArray protectedFrame(const QByteArray& frame);
