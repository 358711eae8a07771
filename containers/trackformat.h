// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QtGlobal>

#include "values/streaminfo.h"

// The engine format an audio track of a container is read as, by its codec (libavcodec's short
// name) and, for AAC, its decoder config.
struct TrackFormat {
    FormatId format = FormatId::Unknown;
    QString notFixable;  // why, when Unknown
};

// `config`: the track's codec private data (an AAC track's AudioSpecificConfig; none where the
// packets are ADTS frames already, as in a transport stream).
TrackFormat trackFormat(const QString& codec, const quint8* config, size_t configSize);
