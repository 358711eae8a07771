#pragma once

#include <QtGlobal>

#include "../analysis.h"
#include "../runcontext.h"

class InputStream;

// WAV (RIFF/WAVE) files of uncompressed samples.

// The two size fields of a written file: the RIFF size (offset 4) and the data chunk's size. An
// output that 32 bits cannot describe gets 0xFFFFFFFF in both, what streaming writers use for
// "size unknown".
struct WavSizes {
    quint32 riffSize;
    quint32 dataSize;
    bool tooLarge;
};
WavSizes wavSizeFields(qint64 headerSize, qint64 dataBytes);

Analysis analyzeWav(InputStream& input);
bool processWav(const RunContext& context);
