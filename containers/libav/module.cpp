// SPDX-License-Identifier: GPL-3.0-or-later
// The module's one entry point: the table of its functions.

#include "libavcalls.h"
#include "libavmodule.h"

extern "C" __attribute__((visibility("default"))) const LibavFunctions* halvoraLibavFunctions()
{
    static const LibavFunctions functions{
        sizeof(LibavFunctions), HALVORA_VERSION,     libav::isContainer,    libav::openContainer,
        libav::extractTrack,    libav::remuxRefusal, libav::remuxContainer,
    };
    return &functions;
}
