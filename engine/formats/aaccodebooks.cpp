// SPDX-License-Identifier: GPL-3.0-or-later
#include "formats/aaccodebooks.h"

#include <cstddef>
#include <type_traits>

// The decoding tables, built from the codebooks at compile time: a first level of up to 10 bits,
// and a second level for each 10-bit prefix of the longer codewords, as long as its longest.

namespace {

constexpr int largestFirstBits = 10;

template <size_t N>
constexpr int longestCodeword(const std::array<quint8, N>& lengths)
{
    int longest = 0;
    for (quint8 length : lengths) longest = length > longest ? length : longest;
    return longest;
}

template <size_t N>
constexpr int firstBitsOf(const std::array<quint8, N>& lengths)
{
    const int longest = longestCodeword(lengths);
    return longest < largestFirstBits ? longest : largestFirstBits;
}

// The longest codeword of each first-level prefix of the longer codewords (0 where none).
template <typename Code, size_t N>
constexpr std::array<int, size_t{1} << largestFirstBits> longestOfPrefixes(const std::array<Code, N>& codes,
                                                                           const std::array<quint8, N>& lengths)
{
    std::array<int, size_t{1} << largestFirstBits> longest{};
    const int first = firstBitsOf(lengths);
    for (size_t i = 0; i < N; ++i) {
        if (lengths[i] <= first) continue;
        const size_t prefix = static_cast<quint32>(codes[i]) >> (lengths[i] - first);
        longest[prefix] = lengths[i] > longest[prefix] ? lengths[i] : longest[prefix];
    }
    return longest;
}

template <typename Code, size_t N>
constexpr size_t levelsOf(const std::array<Code, N>& codes, const std::array<quint8, N>& lengths)
{
    size_t levels = 0;
    for (int longest : longestOfPrefixes(codes, lengths)) levels += longest > 0 ? 1 : 0;
    return levels;
}

template <typename Code, size_t N>
constexpr size_t entriesOf(const std::array<Code, N>& codes, const std::array<quint8, N>& lengths)
{
    const int first = firstBitsOf(lengths);
    size_t entries = size_t{1} << first;
    for (int longest : longestOfPrefixes(codes, lengths)) entries += longest > 0 ? size_t{1} << (longest - first) : 0;
    return entries;
}

// What an entry of codeword i holds: a scalefactor codeword's length and index (book 0), or a
// spectrum codeword's bits with its sign bits and its escapes.
template <typename Entry, size_t N>
constexpr Entry leafOf(int book, const std::array<quint8, N>& lengths, size_t i)
{
    if (book == 0) return static_cast<Entry>(lengths[i] | (i << 5));
    const AacSpectrumCodebook& cb = aacSpectrumCodebooks[static_cast<size_t>(book)];
    int signs = 0;
    int escapes = 0;
    int rest = static_cast<int>(i);
    // The values from the last to the first: the index's digits in base `modulo`.
    for (int v = cb.dimension - 1; v >= 0; --v) {
        const int value = rest % cb.modulo;
        rest /= cb.modulo;
        if (cb.unsignedValues && value != 0) ++signs;
        if (book == aacEscapeCodebook && value == aacEscapeValue) escapes |= 1 << v;
    }
    return static_cast<Entry>((lengths[i] + signs) | (escapes << 5));
}

template <typename Entry, size_t Entries, size_t Levels>
struct TableData {
    std::array<Entry, Entries> entries{};
    // Never empty, so that every table has an address for its levels.
    std::array<AacHuffmanLevel, (Levels > 0 ? Levels : 1)> levels{};
};

template <typename Entry, size_t Entries, size_t Levels, typename Code, size_t N>
constexpr TableData<Entry, Entries, Levels> buildTable(int book, const std::array<Code, N>& codes,
                                                       const std::array<quint8, N>& lengths)
{
    constexpr auto link = static_cast<Entry>(1u << (8 * sizeof(Entry) - 1));
    TableData<Entry, Entries, Levels> t;
    const int first = firstBitsOf(lengths);
    // The second levels in the order of their prefixes, after the first level.
    const auto longest = longestOfPrefixes(codes, lengths);
    size_t offset = size_t{1} << first;
    size_t level = 0;
    for (size_t prefix = 0; prefix < (size_t{1} << first); ++prefix) {
        if (longest[prefix] == 0) continue;
        t.levels[level] = {static_cast<quint16>(offset), longest[prefix] - first};
        t.entries[prefix] = static_cast<Entry>(link | level);
        offset += size_t{1} << (longest[prefix] - first);
        ++level;
    }
    // Each codeword fills the entries of every index that starts with it.
    for (size_t i = 0; i < N; ++i) {
        const int length = lengths[i];
        const auto code = static_cast<quint32>(codes[i]);
        size_t start = 0;
        int spare = 0;
        if (length <= first) {
            start = size_t{code} << (first - length);
            spare = first - length;
        } else {
            const AacHuffmanLevel& l = t.levels[t.entries[code >> (length - first)] & 0x7Fu];
            const int restBits = length - first;
            spare = l.bits - restBits;
            start = l.offset + (size_t{code & ((1u << restBits) - 1)} << spare);
        }
        for (size_t k = 0; k < (size_t{1} << spare); ++k) t.entries[start + k] = leafOf<Entry>(book, lengths, i);
    }
    return t;
}

template <int Book, const auto& Codes, const auto& Lengths>
constexpr auto tableData = buildTable<std::conditional_t<Book == 0, AacScaleFactorEntry, AacSpectrumEntry>,
                                      entriesOf(Codes, Lengths), levelsOf(Codes, Lengths)>(Book, Codes, Lengths);

template <typename Data, size_t N>
constexpr auto tableOf(const Data& data, const std::array<quint8, N>& lengths)
{
    static_assert(sizeof(data.levels) / sizeof(AacHuffmanLevel) <= 0x80, "a second level's number takes 7 bits");
    using Entry = typename decltype(data.entries)::value_type;
    return AacHuffmanTable<Entry>{data.entries.data(), data.levels.data(), firstBitsOf(lengths),
                                  longestCodeword(lengths)};
}

template <int Book, const auto& Codes, const auto& Lengths>
constexpr auto spectrumTableOf = tableOf(tableData<Book, Codes, Lengths>, Lengths);

// The run table of a spectrum codebook: for every pattern of the run's bits, the codewords that
// decode whole from it, one after the other. The pattern's bits stand at the top of a window with
// zeros after them; a codeword whose bits with its sign bits fit the pattern is one of its own.
constexpr std::array<AacSpectrumRun, size_t{1} << aacSpectrumRunBits> buildRuns(
    const AacHuffmanTable<AacSpectrumEntry>& table)
{
    constexpr int runBits = aacSpectrumRunBits;
    constexpr int mostCodewords = 15;
    std::array<AacSpectrumRun, size_t{1} << runBits> runs{};
    for (quint64 pattern = 0; pattern < (quint64{1} << runBits); ++pattern) {
        int used = 0;
        int count = 0;
        while (count < mostCodewords) {
            const quint64 window = used < runBits ? pattern << (64 - runBits + used) : 0;
            const AacSpectrumEntry entry = aacHuffmanEntry(table, window);
            if (entry == 0 || aacSpectrumEscapes(entry) != 0 || used + aacSpectrumBits(entry) > runBits) break;
            used += aacSpectrumBits(entry);
            ++count;
        }
        runs[pattern] = static_cast<AacSpectrumRun>(count << 4 | used);
    }
    return runs;
}

template <int Book, const auto& Codes, const auto& Lengths>
constexpr auto runsOf = buildRuns(spectrumTableOf<Book, Codes, Lengths>);

}  // namespace

constexpr std::array<const AacSpectrumRun*, 12> aacSpectrumRuns = {{
    nullptr,
    runsOf<1, aacSpectrumCodes1, aacSpectrumLengths1>.data(),
    runsOf<2, aacSpectrumCodes2, aacSpectrumLengths2>.data(),
    runsOf<3, aacSpectrumCodes3, aacSpectrumLengths3>.data(),
    runsOf<4, aacSpectrumCodes4, aacSpectrumLengths4>.data(),
    runsOf<5, aacSpectrumCodes5, aacSpectrumLengths5>.data(),
    runsOf<6, aacSpectrumCodes6, aacSpectrumLengths6>.data(),
    runsOf<7, aacSpectrumCodes7, aacSpectrumLengths7>.data(),
    runsOf<8, aacSpectrumCodes8, aacSpectrumLengths8>.data(),
    runsOf<9, aacSpectrumCodes9, aacSpectrumLengths9>.data(),
    runsOf<10, aacSpectrumCodes10, aacSpectrumLengths10>.data(),
    runsOf<11, aacSpectrumCodes11, aacSpectrumLengths11>.data(),
}};

constexpr AacHuffmanTable<AacScaleFactorEntry> aacScaleFactorTable =
    tableOf(tableData<0, aacScaleFactorCodes, aacScaleFactorLengths>, aacScaleFactorLengths);

constexpr std::array<AacHuffmanTable<AacSpectrumEntry>, 12> aacSpectrumTables = {{
    {nullptr, nullptr, 0, 0},
    spectrumTableOf<1, aacSpectrumCodes1, aacSpectrumLengths1>,
    spectrumTableOf<2, aacSpectrumCodes2, aacSpectrumLengths2>,
    spectrumTableOf<3, aacSpectrumCodes3, aacSpectrumLengths3>,
    spectrumTableOf<4, aacSpectrumCodes4, aacSpectrumLengths4>,
    spectrumTableOf<5, aacSpectrumCodes5, aacSpectrumLengths5>,
    spectrumTableOf<6, aacSpectrumCodes6, aacSpectrumLengths6>,
    spectrumTableOf<7, aacSpectrumCodes7, aacSpectrumLengths7>,
    spectrumTableOf<8, aacSpectrumCodes8, aacSpectrumLengths8>,
    spectrumTableOf<9, aacSpectrumCodes9, aacSpectrumLengths9>,
    spectrumTableOf<10, aacSpectrumCodes10, aacSpectrumLengths10>,
    spectrumTableOf<11, aacSpectrumCodes11, aacSpectrumLengths11>,
}};
