// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

#include "loop/runcontext.h"
#include "values/analysis.h"

class InputStream;

// WAV files of uncompressed samples: RIFF/WAVE, and its 64-bit forms RF64 (EBU Tech 3306) and
// BW64 (ITU-R BS.2088).

// Where 32-bit sizes end. Tests lower them to reach the 4 GiB cases with small files.
struct WavLimits {
    // The largest RIFF size a plain RIFF output states; a larger output is written as RF64.
    // 0xFFFFFFFF itself is the RF64 marker ("see the ds64 chunk"), so it is not a size.
    qint64 largestRiffSize = 0xFFFFFFFEll;
    // A writer that knows no RF64 keeps only the low 32 bits of a larger size: sizes wrap here.
    qint64 sizeFieldWrap = qint64(1) << 32;
};

Analysis analyseWav(InputStream& input);
Analysis analyseWav(InputStream& input, const WavLimits& limits);
bool processWav(const RunContext& context);
bool processWav(const RunContext& context, const WavLimits& limits);
