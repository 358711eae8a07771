// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QtGlobal>

// Where the parts of a WAV file lie, as its analysis found them: what a run needs to write the
// output's header and copy the samples and the chunks after them without reading the layout again.
struct WavLayout {
    // The form of the file: plain RIFF/WAVE, or its 64-bit forms RF64 (EBU Tech 3306) and BW64
    // (ITU-R BS.2088), which keep their sizes in a ds64 chunk.
    enum class Form { Riff, Rf64, Bw64 };
    Form form = Form::Riff;
    // The first chunk after "WAVE" is ds64, or a JUNK chunk large enough to become one.
    bool hasDs64Place = false;
    bool ds64InPlace = false;  // that chunk is ds64
    quint32 ds64PlaceSize = 0;
    quint32 ds64TableLength = 0;

    // The format chunk: the sample layout.
    quint16 channels = 0;
    quint32 sampleRate = 0;
    quint32 byteRate = 0;
    quint16 blockAlign = 0;
    quint16 bitsPerSample = 0;
    // The samples' coding: the format tag, or for WAVE_FORMAT_EXTENSIBLE the code its SubFormat
    // carries (0 when it has none).
    quint16 sampleFormat = 0;

    qint64 headerSize = 0;      // everything in front of the first sample byte, the data chunk's header last
    qint64 dataBytes = 0;       // the samples, without the pad byte
    qint64 trailingOffset = 0;  // where the chunks after the data start
    qint64 trailingBytes = 0;   // those chunks, to the end of the file
    qint64 fileSize = 0;

    // A digest of the header's bytes, by which a run knows the file still has the header the
    // analysis read.
    QByteArray headerDigest;
};
