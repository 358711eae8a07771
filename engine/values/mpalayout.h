// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>
#include <vector>

// What an MPEG audio file holds besides its audio frames, and where, as its analysis found it:
// the tags around the frames, the header frame in front of them, the free-format length. A run
// takes it from the analysis and finds none of it again.

// The header frame that encoders put in front of MPEG audio frames: a Layer III frame without
// audio that holds a Xing tag ("Xing" for variable, "Info" for constant bit rate; frame count,
// byte count, a 100-entry seek table, a quality figure), usually followed by a LAME tag (encoder
// delay and end padding, music length, music CRC, tag CRC), or a Fraunhofer VBRI tag (byte and
// frame counts, a seek table of byte counts per stretch of frames).
struct MpaHeaderFrame {
    enum class Kind { Xing, Vbri };
    Kind kind = Kind::Xing;
    std::vector<quint8> data;  // the whole frame as read
    int tagOffset = 0;         // where "Xing", "Info" or "VBRI" starts in the frame

    // Xing: the flags say which fields follow (0x1 frames, 0x2 bytes, 0x4 seek table, 0x8 quality).
    quint32 flags = 0;
    quint32 frames = 0;  // audio frames, the header frame not counted
    quint32 bytes = 0;   // the header frame and the audio frames
    quint32 quality = 0;

    // The LAME tag after the Xing fields; lameOffset is -1 when there is none.
    int lameOffset = -1;
    int encoderDelay = 0;  // samples the encoder put in front of the audio
    int endPadding = 0;    // samples it added after it
    quint32 musicLength = 0;
    quint16 musicCrc = 0;
    quint16 tagCrc = 0;

    // VBRI: the seek table has `entries` entries of `entryBytes` bytes, each the byte count of
    // `framesPerEntry` frames divided by `scale`.
    int vbriEntries = 0;
    int vbriScale = 0;
    int vbriEntryBytes = 0;
    int vbriFramesPerEntry = 0;

    // "Xing", "Info" or "VBRI", for the log.
    QString name;

    // A Xing or VBRI tag announces a variable bit rate; Info a constant one.
    bool variableBitrate() const { return name != QLatin1String("Info"); }
};

// Offsets are bytes from the start of the input.
struct MpaLayout {
    qint64 id3v2Bytes = 0;  // the ID3v2 tag at the start, 0 for none
    qint64 apeBytes = 0;    // the APEv2 tag before the ID3v1 tag (or last), 0 for none
    qint64 id3v1Bytes = 0;  // the ID3v1 tag at the end, 0 or 128

    qint64 firstFrame = -1;  // where the first frame starts (the header frame, when there is one)
    // The audio frames lie in [audioStart, audioEnd): after the ID3v2 tag and the header frame,
    // before the trailing tags.
    qint64 audioStart = 0;
    qint64 audioEnd = 0;
    // Within that stretch, where the first and the last audio frame the analysis counted start.
    qint64 firstAudioFrame = -1;
    qint64 lastAudioFrame = -1;

    // The frames' sync word is MPEG-2.5's 11 bits.
    bool mpeg25 = false;
    // Free format: the audio frames' length without padding; 0 for streams with a bit rate index.
    int freeFormatBytes = 0;

    // The header frame, at firstFrame, when the first frame is one.
    std::optional<MpaHeaderFrame> headerFrame;
};
