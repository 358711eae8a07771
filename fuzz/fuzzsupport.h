#pragma once

#include <cstddef>
#include <cstdint>

#include "streamengine.h"

// Runs one analyser on the bytes and, when it finds a stream, the matching processor over a
// target chosen from the last input byte, in every CRC mode.
void fuzzFormat(int (StreamEngine::*analyse)(FILE*, StreamInfo&),
                bool (StreamEngine::*process)(FILE*, FILE*, FILE*, StreamInfo&, const QString&,
                                              const std::atomic<bool>&),
                const uint8_t* data, size_t size);
