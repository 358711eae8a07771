// SPDX-License-Identifier: GPL-3.0-or-later
#include "formats/formats.h"

#include <QFileInfo>

#include <array>

#include "formats/aac.h"
#include "formats/ac3.h"
#include "formats/dts.h"
#include "formats/eac3.h"
#include "formats/mpa.h"
#include "formats/wav.h"

namespace {

// The extension plays no part here: crcOptionsOffered has already matched it to the AC3 row.
bool ac3CrcOptions(const StreamInfo& info, const QString&)
{
    return info.crcPresent != 0;
}

// AAC frames are walked through their syntax whatever they carry: a damaged frame is handled as
// the user chooses, as is a bad crc_check word of a protected frame.
bool aacCrcOptions(const StreamInfo&, const QString&)
{
    return true;
}

// Layer II CRC words are offered under the Layer II names only.
bool mpaCrcOptions(const StreamInfo& info, const QString& extension)
{
    const QString e = extension.toLower();
    return info.crcPresent != 0 && info.layer == 2 && (e == QLatin1String("mpa") || e == QLatin1String("mp2"));
}

// Rows are positional and must fill all six places of FormatTable, so a new format also means a
// larger array size in the header. Extension places a row leaves out become nullptr. The WAV
// lambda drops the plan because analyseWav takes only the input.
const FormatTable formatTable = {{
    {FormatId::Ac3, "ac3", {"ac3"}, ac3CrcOptions, analyseAc3, processAc3},
    {FormatId::Eac3, "eac3", {"eac3", "ddp", "ec3", "dd+"}, nullptr, analyseEac3, processEac3},
    {FormatId::Dts, "dts", {"dts"}, nullptr, analyseDts, processDts},
    {FormatId::Mpa, "mpa", {"mpa", "mp2", "mp3"}, mpaCrcOptions, analyseMpa, processMpa},
    {FormatId::Wav,
     "wav",
     {"wav"},
     nullptr,
     [](InputStream& input, const WalkPlan&) { return analyseWav(input); },
     processWav},
    {FormatId::Aac, "aac", {"aac", "adts"}, aacCrcOptions, analyseAac, processAac},
}};

}  // namespace

const FormatTable& streamFormats()
{
    return formatTable;
}

// The first row holding the extension wins: "DD+" is lowered to "dd+" and gives the E-AC3 row. The
// pointer refers to the static table, so callers do not own it.
const StreamFormat* formatForExtension(const QString& extension)
{
    const QString lower = extension.toLower();
    for (const auto& format : formatTable)
        for (const char* e : format.extensions)
            if (e && lower == QLatin1String(e)) return &format;
    return nullptr;
}

const StreamFormat* formatById(FormatId id)
{
    for (const auto& format : formatTable)
        if (format.id == id) return &format;
    return nullptr;
}

// "a.b.mp3" gives "mp3"; a name without a dot gives an empty string, which matches no row in
// formatForExtension.
QString extensionOf(const QString& path)
{
    return QFileInfo(path).suffix();
}

bool crcOptionsOffered(const StreamInfo& info, const QString& extension)
{
    const StreamFormat* format = formatForExtension(extension);
    // The null tests come before the call, since an unknown extension has no row and some rows
    // have no crcOptions. The ids must agree as well: a stream analysed as AC3 but named ".mp2"
    // gets no options.
    return format && format->id == info.format && format->crcOptions && format->crcOptions(info, extension);
}

CrcMode defaultCrcMode(const StreamInfo& info, const QString& extension)
{
    // AAC under its own extensions gives Silenced even when no CRC words are present, since
    // aacCrcOptions is true for all of its streams.
    return crcOptionsOffered(info, extension) ? CrcMode::Silenced : CrcMode::Ignored;
}
