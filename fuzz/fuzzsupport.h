// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>

#include "streamfixture.h"

// Runs one analyser on the bytes and, when it finds a stream, the matching processor over a
// target chosen from the last input byte, in every CRC mode.
void fuzzFormat(Analyser analyse, Processor process, const uint8_t* data, size_t size);
