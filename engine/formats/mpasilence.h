#pragma once

#include <QtGlobal>

// The built-in silent MPEG-1 Layer II frames at 48 kHz, one for each of the 14 Layer II bit rates
// and for a single channel or two: protection_bit 0 with a valid CRC word, no padding, mode 3 or
// 0, every other header field 0, 3 x bit rate bytes long.

// The silent frame for a bit rate in kbit/s, or nullptr when the rate is not a Layer II one.
const quint8* mpaSilentFrame(int bitrate, bool singleChannel);
