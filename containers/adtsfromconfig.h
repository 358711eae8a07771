// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

#include "audiospecificconfig.h"
#include "formats/adtsheader.h"

// The ADTS header put in front of each raw AAC packet of an MP4 or Matroska track, made from the
// track's AudioSpecificConfig: one raw data block per frame, no crc_check, and the buffer
// fullness of a variable-rate stream (0x7FF), as the track's decoder config says nothing of it.

// The fixed header's fields and those of the variable one that are the same in every frame; the
// config must be one adtsRefusal accepts. HE-AAC is carried as its core, the SBR and PS data
// implicit in the blocks, as ADTS has it.
AdtsHeaderFields adtsFieldsFromConfig(const AudioSpecificConfig& config);

// Writes the header for a raw data block of `payloadBytes` at `to` (7 bytes); false when the
// frame would pass the 13-bit aac_frame_length.
bool writeAdtsHeaderFor(const AdtsHeaderFields& fields, qint64 payloadBytes, quint8* to);
