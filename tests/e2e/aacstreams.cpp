// SPDX-License-Identifier: GPL-3.0-or-later
#include "aacstreams.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

namespace {

// The cast keeps bytes of 0x80 and above positive, since a plain char may be signed and would
// otherwise carry its sign into the shifts and masks below.
quint8 byteAt(const QByteArray& b, int i)
{
    return static_cast<quint8>(b[i]);
}

// Reads bits MSB first from a byte array, and says when it ran past its end.
struct BitCursor {
    const QByteArray& bytes;
    int position = 0;
    bool overrun = false;

    // Bits are numbered from the top of byte 0, so bit 10 is mask 0x20 of byte 1. There is no
    // range check here: get() makes its own, and direct callers must stay inside the array.
    int bit(int at) const { return (byteAt(bytes, at >> 3) >> (7 - (at & 7))) & 1; }
    int get(int n)
    {
        int v = 0;
        for (int i = 0; i < n; ++i, ++position) {
            // A read that meets the end gives 0 and drops the bits it had gathered. Parsers can
            // therefore read on and test overrun once at a convenient point, but their loops must
            // test it too, or they may not finish.
            if (position >= bytes.size() * 8) {
                overrun = true;
                return 0;
            }
            v = (v << 1) | bit(position);
        }
        return v;
    }
    void skip(int n)
    {
        position += n;
        if (position > bytes.size() * 8) overrun = true;
    }
};

// CRC-16 with the polynomial x^16 + x^15 + x^2 + 1 (0x8005), fed MSB first from 0xFFFF.
struct Crc16 {
    quint16 value = 0xFFFF;

    // Compares the register's top bit with the incoming one and folds in the polynomial when they
    // differ. From 0xFFFF, a 0 bit gives 0xFFFE ^ 0x8005 = 0x7FFB, while a 1 bit gives just
    // 0xFFFE.
    void feed(int bit)
    {
        const bool top = ((value >> 15) & 1) != bit;
        value = static_cast<quint16>(value << 1);
        if (top) value ^= 0x8005;
    }
    // Both from and count are in bits, and the range has to lie within the array.
    void feed(const QByteArray& bytes, int from, int count)
    {
        const BitCursor c{bytes};
        for (int i = from; i < from + count; ++i) feed(c.bit(i));
    }
};

}  // namespace

// ---- The ADTS header ----

AdtsFields adtsFields(const QByteArray& frame)
{
    // The fields reach up to byte 6, so the caller must pass at least 7 bytes.
    const auto b = [&frame](int i) { return static_cast<int>(byteAt(frame, i)); };
    AdtsFields f;
    f.id = (b(1) >> 3) & 1;
    f.protectionAbsent = b(1) & 1;
    f.profile = b(2) >> 6;
    f.samplingFrequencyIndex = (b(2) >> 2) & 0xF;
    // These fields straddle byte borders. Bytes 2 and 3 of 0x50 and 0x80 give profile 1, frequency
    // index 4 and channel configuration 2. The length has 13 bits: 2 from byte 3, 8 from byte 4
    // and 3 from byte 5.
    f.channelConfiguration = ((b(2) & 1) << 2) | (b(3) >> 6);
    f.frameLength = ((b(3) & 3) << 11) | (b(4) << 3) | (b(5) >> 5);
    f.blocks = (b(6) & 3) + 1;
    return f;
}

// The position in the table is the index itself, so the order of the rates matters: 48000 gives 3.
// A rate outside the table gives -1.
int samplingFrequencyIndexOf(int rate)
{
    // ISO/IEC 14496-3 Table 1.18.
    constexpr std::array<int, 13> rates = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                           22050, 16000, 12000, 11025, 8000,  7350};
    const auto* at = std::find(rates.begin(), rates.end(), rate);
    return at == rates.end() ? -1 : static_cast<int>(at - rates.begin());
}

// Steps from header to header by the stored lengths and stops at the first thing that is not a
// whole frame. Trailing junk or a cut last frame is left out without an error, so callers that
// care must check the count.
QList<QByteArray> adtsFrames(const QByteArray& stream)
{
    QList<QByteArray> frames;
    int p = 0;
    // The mask 0xF6 checks the rest of the sync word and the two layer bits, which must be 0. It
    // lets the ID and protection_absent bits take either value.
    while (p + 7 <= stream.size() && byteAt(stream, p) == 0xFF && (byteAt(stream, p + 1) & 0xF6) == 0xF0) {
        const int length = adtsFields(stream.mid(p, 7)).frameLength;
        // A length below the header's 7 bytes cannot be right, and a length of 0 would keep the
        // loop in place forever.
        if (length < 7 || p + length > stream.size()) break;
        frames << stream.mid(p, length);
        p += length;
    }
    return frames;
}

// The inverse of the length reading in adtsFields(), leaving the neighbouring bits of bytes 3 and
// 5 alone. A length of 371 puts 0 in byte 3, 46 in byte 4 and 3 in the top bits of byte 5. The
// length must fit in 13 bits.
void setFrameLength(QByteArray& frame, int length)
{
    frame[3] = static_cast<char>((byteAt(frame, 3) & 0xFC) | ((length >> 11) & 3));
    frame[4] = static_cast<char>((length >> 3) & 0xFF);
    frame[5] = static_cast<char>((byteAt(frame, 5) & 0x1F) | ((length & 7) << 5));
}

// ---- Streams from ffmpeg's encoder ----

Process encodeAdts(const QString& path, const AacEncoding& e, int seconds)
{
    // One noise of its own seed per channel, merged and laid out as asked.
    QStringList sources, labels;
    for (int ch = 0; ch < e.channels; ++ch) {
        sources << QStringLiteral("anoisesrc=seed=%1:amplitude=%2:sample_rate=%3:duration=%4[n%1]")
                       .arg(ch + 1)
                       .arg(e.amplitude)
                       .arg(e.rate)
                       .arg(seconds);
        labels << QStringLiteral("[n%1]").arg(ch + 1);
    }
    // One channel needs no merge, so its source is used with the [n1] label cut off. Two channels
    // become two labelled sources followed by [n1][n2]amerge=inputs=2 and the channel map.
    const QString graph = e.channels == 1
                              ? sources[0].section('[', 0, 0)
                              : sources.join(';') + QStringLiteral(";%1amerge=inputs=%2,channelmap=channel_layout=%3")
                                                        .arg(labels.join(QString()))
                                                        .arg(e.channels)
                                                        .arg(QLatin1String(e.layout));
    QStringList arguments = {"-f", "lavfi", "-i", graph, "-c:a", "aac", "-profile:a", e.profile};
    // ffmpeg counts its LTP profile as experimental.
    if (QByteArray(e.profile) == "aac_ltp") arguments += QStringList{"-strict", "-2"};
    if (e.bitrate) arguments += QStringList{"-b:a", e.bitrate};
    if (e.pce) arguments += QStringList{"-aac_pce", "1"};
    if (!e.pns) arguments += QStringList{"-aac_pns", "0"};
    return ffmpeg(arguments + QStringList{"-f", "adts", path});
}

// ---- Decoding ----

AacDecoded ffmpegDecode(const QString& path, int channels)
{
    AacDecoded d;
    // Assigns just the base part, so whatever AacDecoded adds to Decoded keeps its defaults.
    static_cast<Decoded&>(d) = decode(path, channels);
    return d;
}

AacDecoded faad(const QString& path, int streamRate)
{
    const Process p = runProgram(QStringLiteral("faad"), {"-w", path});
    AacDecoded d;
    // The samples faad writes start with the stream's second frame, which is why
    // expectCleanDecodes() expects one frame fewer from it. sameAudio() and peakOfFrames() use
    // this number to line the frames up.
    d.firstFrame = 1;
    // Its banner and progress go to standard error too, the progress in lines ended by '\r'.
    QStringList errors;
    for (const QString& line : QString::fromUtf8(p.err).split(QRegularExpression("[\r\n]"), Qt::SkipEmptyParts))
        if (line.trimmed().startsWith("Error")) errors << line.trimmed();
    d.errors = errors.join('\n');
    // A WAV file on standard output, whose data runs to its end (faad cannot go back to size it).
    const QByteArray& w = p.out;
    const auto le32 = [&w](int at) {
        quint32 v = 0;
        std::memcpy(&v, w.constData() + at, 4);
        return v;
    };
    // The chunks start behind the 12 bytes of RIFF, size and WAVE.
    int at = 12;
    int dataAt = -1;
    while (w.startsWith("RIFF") && at + 8 <= w.size()) {
        const QByteArray id = w.mid(at, 4);
        const quint32 size = le32(at + 4);
        if (id == "fmt " && at + 16 <= w.size()) {
            d.channels = byteAt(w, at + 10) | (byteAt(w, at + 11) << 8);
            // The WAV's rate can be higher than the stream's, and a frame then holds more samples:
            // 48000 from a stream of 24000 doubles the block length. The lower bound of 1 avoids a
            // division by zero.
            d.frameLength = static_cast<int>(qint64(aacBlockLength) * le32(at + 12) / std::max(streamRate, 1));
        }
        if (id == "data") {
            dataAt = at + 8;
            break;
        }
        // RIFF chunks are padded to an even length, and the padding byte is not counted in the
        // size.
        at += 8 + static_cast<int>(size + (size & 1));
    }
    d.smear = d.frameLength > aacBlockLength ? 1 : 0;
    if (dataAt >= 0) {
        // The samples are 16 bits wide, and their number comes from the bytes left in the output,
        // not from the chunk's size field. An odd last byte is dropped.
        d.samples.resize(static_cast<size_t>((w.size() - dataAt) / 2));
        if (!d.samples.empty()) std::memcpy(d.samples.data(), w.constData() + dataAt, d.samples.size() * 2);
    }
    d.clean = p.exitCode == 0 && errors.isEmpty() && dataAt >= 0;
    if (dataAt < 0) d.errors += "no WAV output";
    return d;
}

AacDecodes decodeBoth(const QString& path, int channels, int rate)
{
    return {ffmpegDecode(path, channels), faad(path, rate)};
}

// The frames parameter counts those in the stream. With 10 stereo frames, ffmpeg has to give 10 *
// aacBlockLength * 2 values and faad 9 * frameLength * 2. faad has a channel count of its own
// because its output may differ in that from the stream.
void expectCleanDecodes(const AacDecodes& d, int frames, int channels, int faadChannels, const std::string& what)
{
    EXPECT_TRUE(d.ffmpeg.clean) << what << ": ffmpeg: " << d.ffmpeg.errors.toStdString();
    EXPECT_EQ(d.ffmpeg.samples.size(), static_cast<size_t>(frames * aacBlockLength * channels))
        << what << ": ffmpeg's samples";
    EXPECT_TRUE(d.faad.clean) << what << ": faad: " << d.faad.errors.toStdString();
    EXPECT_EQ(d.faad.channels, faadChannels) << what;
    EXPECT_EQ(d.faad.samples.size(), static_cast<size_t>((frames - 1) * d.faad.frameLength * faadChannels))
        << what << ": faad's samples";
}

bool sameAudio(const AacDecoded& a, int aFirst, const AacDecoded& b, int bFirst, int count)
{
    // Frames that either decoder did not put out are skipped on both sides, so the same stream
    // frames stay paired. If a starts at frame 1 and b at 0, comparing 5 frames from 0 leaves 4: a
    // from its first stored frame, b from its second.
    const int missing = std::max({a.firstFrame - aFirst, b.firstFrame - bFirst, 0});
    aFirst += missing - a.firstFrame;
    bFirst += missing - b.firstFrame;
    count -= missing;
    if (a.channels != b.channels || a.frameLength != b.frameLength || count < 0) return false;
    const auto perFrame = static_cast<size_t>(a.frameLength * a.channels);
    const size_t from = static_cast<size_t>(aFirst) * perFrame, to = static_cast<size_t>(bFirst) * perFrame;
    const size_t n = static_cast<size_t>(count) * perFrame;
    // Asking for more than was decoded counts as a difference, and this also keeps the iterators
    // below in range.
    if (from + n > a.samples.size() || to + n > b.samples.size()) return false;
    // Decoders may round differently, so a difference of 1 per sample is accepted.
    return std::equal(a.samples.begin() + static_cast<std::ptrdiff_t>(from),
                      a.samples.begin() + static_cast<std::ptrdiff_t>(from + n),
                      b.samples.begin() + static_cast<std::ptrdiff_t>(to),
                      [](qint16 x, qint16 y) { return std::abs(x - y) <= 1; });
}

int peakOfFrames(const AacDecoded& d, int first, int count)
{
    // Frames before the first one decoded are taken off the count as well as the start: with
    // firstFrame 1, frames 0 to 2 become the first two stored.
    const int missing = std::max(d.firstFrame - first, 0);
    return peakOfSamples(d, (first + missing - d.firstFrame) * d.frameLength, (count - missing) * d.frameLength);
}

// ---- ffprobe's packets ----

PacketTiming packetTiming(const QString& path)
{
    const Process probe =
        runProgram(QStringLiteral("ffprobe"), {"-v", "error", "-select_streams", "a:0", "-show_entries",
                                               "packet=duration:stream=time_base", "-of", "json", path});
    const QJsonObject o = QJsonDocument::fromJson(probe.out).object();
    const QStringList timeBase = o["streams"].toArray().at(0).toObject()["time_base"].toString().split('/');
    PacketTiming t;
    qint64 ticks = 0;
    for (const QJsonValue& packet : o["packets"].toArray()) {
        ++t.packets;
        ticks += static_cast<qint64>(packet.toObject()["duration"].toDouble());
    }
    // Multiplies before dividing to keep the fraction: 48000 ticks of 1/48000 are 1000 ms. Without
    // a usable time base the milliseconds keep their default, and the zero check guards the
    // division.
    if (timeBase.size() == 2 && timeBase[1].toLongLong() > 0)
        t.milliseconds = ticks * 1000 * timeBase[0].toLongLong() / timeBase[1].toLongLong();
    return t;
}

// Gives hours, minutes, seconds and milliseconds, zero-padded: 3723004 becomes 01:02:03.004.
QString timeOfMilliseconds(qint64 ms)
{
    return QStringLiteral("%1:%2:%3.%4")
        .arg(ms / 3600000, 2, 10, QLatin1Char('0'))
        .arg(ms % 3600000 / 60000, 2, 10, QLatin1Char('0'))
        .arg(ms % 60000 / 1000, 2, 10, QLatin1Char('0'))
        .arg(ms % 1000, 3, 10, QLatin1Char('0'));
}

// ---- What halvora-cli does ----

QByteArray silentFrameOf(const QString& input, const QTemporaryDir& dir)
{
    const QString out = dir.filePath("silence.aac");
    const Process run = runCli({"-q", "-s", "250", "-o", out, "--log", dir.filePath("silence_log.txt"), input});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    // value(0) gives an empty array when the output holds no frame, so a failed run does not index
    // out of range.
    return adtsFrames(fileBytes(out)).value(0);
}

QStringList logEvents(const QString& logPath)
{
    const QString log = QString::fromUtf8(fileBytes(logPath));
    const qsizetype heading = log.indexOf("====== PROCESSING LOG");
    // The first piece is the heading's own line and is dropped. A log without the heading gives an
    // empty list.
    return heading < 0 ? QStringList() : log.mid(heading).split('\n', Qt::SkipEmptyParts).mid(1);
}

bool hasEvent(const QStringList& events, int frame, const QString& event)
{
    // The dot behind the number keeps frame 1 from matching frame 12. The end is not anchored, so
    // the event may be just the beginning of the logged text; it is escaped to be taken literally.
    const QRegularExpression line(
        QStringLiteral("^Time [0-9:.]+; Frame#= %1\\.\\s+%2").arg(frame).arg(QRegularExpression::escape(event)));
    return std::any_of(events.begin(), events.end(), [&](const QString& e) { return line.match(e).hasMatch(); });
}

// ---- Damage ----

std::optional<LongIcsLayout> longIcsLayout(const QByteArray& frame)
{
    BitCursor c{frame, adtsFields(frame).headerBytes() * 8};
    const int id_syn_ele = c.get(3);
    if (id_syn_ele > 1) return std::nullopt;  // neither SCE (0) nor CPE (1)
    c.get(4);                                 // element_instance_tag
    // ics_info() of a profile without prediction data: 11 bits.
    int window_sequence = 0, max_sfb = 0;
    // Reads the fields as a long window lays them out. Short windows have another layout, so what
    // follows is misread for them, but the window_sequence check further down refuses them before
    // any of it is used. Returns false when prediction data would follow.
    const auto icsInfo = [&] {
        c.get(1);  // ics_reserved_bit
        window_sequence = c.get(2);
        c.get(1);  // window_shape
        max_sfb = c.get(6);
        return c.get(1) == 0;  // predictor_data_present
    };
    bool commonWindow = false;
    if (id_syn_ele == 1) {
        // With a common window, a pair has one ics_info() in front of both channels. Otherwise
        // each channel has its own behind global_gain, as in a single channel element, which is
        // why icsInfo() is called in two places.
        commonWindow = c.get(1) == 1;
        if (commonWindow) {
            if (!icsInfo()) return std::nullopt;
            const int ms_mask_present = c.get(2);
            if (ms_mask_present == 1 && window_sequence != 2) c.skip(max_sfb);  // ms_used, one window group
        }
    }
    c.get(8);  // global_gain
    if (!commonWindow && !icsInfo()) return std::nullopt;
    if (window_sequence == 2 || c.overrun) return std::nullopt;  // EIGHT_SHORT_SEQUENCE

    // section_data() of a long window: sect_cb 4 bits, sect_len in 5-bit pieces, 31 escaping.
    LongIcsLayout layout;
    layout.maxSfb = max_sfb;
    layout.sectionData = c.position;
    int k = 0;
    while (k < max_sfb && !c.overrun) {
        // The braces evaluate from left to right, so the section's start is taken before the
        // codebook is read from it.
        LongIcsLayout::Section s{c.position, c.get(4), 0};
        int piece = 0;
        do {
            // A piece of 31 means another follows: 31 and 9 make 40 bands, and exactly 31 bands
            // need a 0 behind the 31.
            piece = c.get(5);
            s.bands += piece;
        } while (piece == 31 && !c.overrun);
        layout.sections.push_back(s);
        k += s.bands;
    }
    // The sections must fill max_sfb exactly. One that runs beyond it means that the data was not
    // read as it was written.
    if (k != max_sfb || c.overrun) return std::nullopt;
    layout.scaleFactors = c.position;
    return layout;
}

// Gives the size in bytes of a program config element that opens the block, counted from its id
// and including alignment and comment. The result is 0 if the block opens with another element or
// the data runs out.
int programConfigBytes(const QByteArray& frame)
{
    const int raw = adtsFields(frame).headerBytes() * 8;
    BitCursor c{frame, raw};
    if (c.get(3) != 5) return 0;  // id_syn_ele of a PCE
    c.get(4 + 2 + 4);             // element_instance_tag, object_type, sampling_frequency_index
    const int front = c.get(4), side = c.get(4), back = c.get(4), lfe = c.get(2), assoc = c.get(3), cc = c.get(4);
    for (const int width : {4, 4, 3})  // mono, stereo and matrix mixdown, each behind a present bit
        if (c.get(1)) c.get(width);
    // Front, side, back and coupling entries take 5 bits, a flag and a 4-bit tag; LFE and data
    // entries have just the tag. Two front, one back and one LFE element make 5 * 3 + 4 = 19 bits.
    c.skip(5 * (front + side + back) + 4 * (lfe + assoc) + 5 * cc);
    // After 53 bits this skips 3, and after a multiple of 8 the outer remainder makes it 0 instead
    // of 8.
    c.skip((8 - (c.position - raw) % 8) % 8);  // byte_alignment()
    c.skip(8 * c.get(8));                      // comment_field_bytes
    return c.overrun ? 0 : (c.position - raw) / 8;
}

// Numbers bits as BitCursor does, so positions from the parsers fit directly. A second flip
// restores the frame.
void flipBit(QByteArray& frame, int bit)
{
    frame[bit >> 3] = static_cast<char>(byteAt(frame, bit >> 3) ^ (0x80 >> (bit & 7)));
}

// Tries single flips at from, from + step and so on, each in a fresh copy of the frame set between
// its neighbours, and returns the first bit that makes the decode unclean. Returns -1 if the tries
// or the frame run out first. The frame must have one before it, so at is 1 or more.
int refusedFlip(const QList<QByteArray>& frames, int at, int from, int step, int tries, const QTemporaryDir& dir)
{
    const QString path = dir.filePath("flip.aac");
    for (int t = 0; t < tries; ++t) {
        const int bit = from + t * step;
        if (bit >= frames[at].size() * 8) break;
        QByteArray damaged = frames[at];
        flipBit(damaged, bit);
        // The first frame leads, for the program config element it may hold.
        writeFile(path, frames[0] + joined(frames, at - 1, 1) + damaged + joined(frames, at + 1, 1));
        if (!decode(path).clean) return bit;
    }
    return -1;
}

int spectralFlip(const QList<QByteArray>& frames, int at, const QTemporaryDir& dir)
{
    const int header = adtsFields(frames[at]).headerBytes();
    // Starts six tenths into the payload: a 407-byte frame with a 7-byte header starts at byte
    // 247, bit 1976. The odd step of 13 varies the bit's place within its byte from try to try.
    const int from = (header + (static_cast<int>(frames[at].size()) - header) * 6 / 10) * 8;
    return refusedFlip(frames, at, from, 13, 60, dir);
}

// ---- CRC words ----

quint16 adtsCrc(const QByteArray& frame)
{
    constexpr int protectedBits = 192;
    const int raw = adtsFields(frame).headerBytes() * 8;
    // Fill elements in front of the SCE are not covered (ffmpeg's first frame opens with one that
    // names the encoder).
    BitCursor c{frame, raw};
    int sce = raw;
    while (!c.overrun) {
        sce = c.position;
        if (c.get(3) != 6) break;  // id_syn_ele of a FIL
        int count = c.get(4);
        // A count of 15 is an escape with 8 more bits, and the total is one less than the sum: 15
        // and 20 make 34 bytes.
        if (count == 15) count += c.get(8) - 1;
        c.skip(8 * count);
    }
    // END (111) ends in the block's last 1 bit: what lies before it, after id_syn_ele, is the SCE.
    int last = static_cast<int>(frame.size()) * 8 - 1;
    while (last >= raw && c.bit(last) == 0) --last;
    // Leaves out the 3 bits of the element's id and the 3 of END. With sce at 72 and last at 199,
    // 197 - 75 = 122 bits are covered, and the loop below adds 70 zeros to reach 192.
    const int covered = std::clamp(last - 2 - (sce + 3), 0, protectedBits);
    Crc16 crc;
    // The first 7 header bytes are covered, but not the CRC word behind them.
    crc.feed(frame, 0, 56);
    crc.feed(frame, sce + 3, covered);
    for (int i = covered; i < protectedBits; ++i) crc.feed(0);
    return crc.value;
}

quint16 storedCrc(const QByteArray& frame)
{
    return static_cast<quint16>((byteAt(frame, 7) << 8) | byteAt(frame, 8));
}

// Expects a frame with the 7-byte header and makes room for the CRC word behind it.
QByteArray protectedFrame(const QByteArray& frame)
{
    QByteArray p = frame.left(7) + QByteArray(2, '\0') + frame.mid(7);
    p[1] = static_cast<char>(byteAt(p, 1) & 0xFE);  // protection_absent 0
    // The flag and the new length lie in the header bits the CRC covers, so both must be in place
    // before it is computed.
    setFrameLength(p, static_cast<int>(p.size()));
    const quint16 crc = adtsCrc(p);
    p[7] = static_cast<char>(crc >> 8);
    p[8] = static_cast<char>(crc & 0xFF);
    return p;
}
