/*
 * Maps a file extension to the pair of StreamEngine methods that analyse and process such a
 * stream, through a constant table searched in order. Callers get a pointer into that table, and
 * several extensions may share one pair.
 */
#include "formats.h"

#include <QFileInfo>

#include <array>

namespace {

struct ExtensionEntry {
    const char* extension;
    StreamFormat format;
};

constexpr StreamFormat ac3{&StreamEngine::analyzeAc3, &StreamEngine::processAc3};
constexpr StreamFormat eac3{&StreamEngine::analyzeEac3, &StreamEngine::processEac3};
constexpr StreamFormat dts{&StreamEngine::analyzeDts, &StreamEngine::processDts};
constexpr StreamFormat mpa{&StreamEngine::analyzeMpa, &StreamEngine::processMpa};
constexpr StreamFormat wav{&StreamEngine::analyzeWav, &StreamEngine::processWav};

const std::array<ExtensionEntry, 10> extensionTable = {{
    {"ac3", ac3},
    {"eac3", eac3},
    {"ddp", eac3},
    {"ec3", eac3},
    {"dd+", eac3},
    {"dts", dts},
    {"mpa", mpa},
    {"mp2", mpa},
    {"mp3", mpa},
    {"wav", wav},
}};

}  // namespace

const StreamFormat* formatForExtension(const QString& extension)
{
    // The table's entries are lower case, so lowering the input is enough for "AC3" to match.
    const QString lower = extension.toLower();
    for (const auto& entry : extensionTable)
        if (lower == QLatin1String(entry.extension)) return &entry.format;
    return nullptr;
}

QString extensionOf(const QString& path)
{
    return QFileInfo(path).suffix();
}

bool crcOptionsOffered(const StreamInfo& info, const QString& extension)
{
    if (info.crcPresent == 0) return false;
    const QString e = extension.toLower();
    // Under "mp3" the answer is no even for Layer II with CRC words, and "mpa" with layer 3 gets
    // no as well.
    return e == QLatin1String("ac3") || ((e == QLatin1String("mpa") || e == QLatin1String("mp2")) && info.layer == 2);
}
