// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <optional>

// A PCM track of a container as a WAV file: the header for its layout and the sample bytes as WAV
// keeps them (little-endian, 8-bit unsigned, floats as IEEE floats), nothing of their value lost.

// How a container's PCM codec lays its samples out, side by side in whole bytes.
struct PcmCoding {
    int bytesPerSample = 2;
    bool bigEndian = false;
    bool signed8 = false;  // 8-bit signed, where WAV's 8-bit samples are unsigned
    bool isFloat = false;
};

// The coding of one of libavcodec's PCM codecs by its name ("pcm_s24be"), or nothing for a codec
// that is no PCM of that kind.
std::optional<PcmCoding> pcmCodingByName(const QString& codec);
// Why a PCM codec of another kind is not carried into WAV; empty for the others.
QString pcmRefusal(const QString& codec);

class WavFromPcm {
public:
    // `channelMask`: the speakers of the channels (WAVEFORMATEXTENSIBLE's dwChannelMask), 0
    // when the container names none.
    WavFromPcm(const PcmCoding& coding, int channels, int sampleRate, quint32 channelMask);

    int blockAlign() const { return channels * pcm.bytesPerSample; }
    // The bytes of a silent sample frame.
    QByteArray silence(qint64 sampleFrames) const;
    // The header for `dataBytes` of samples: RIFF while the sizes fit in 32 bits, else RF64 with
    // them in ds64 (which a JUNK chunk of the same size keeps the place of, so that the header
    // keeps its size: written with 0 first and again at the end).
    QByteArray header(qint64 dataBytes) const;
    // Makes whole samples at `bytes` WAV's: byte order swapped, 8-bit signed made unsigned.
    void toWav(quint8* bytes, qint64 n) const;

private:
    PcmCoding pcm;
    int channels;
    int sampleRate;
    quint32 channelMask;
};
