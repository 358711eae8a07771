// SPDX-License-Identifier: GPL-3.0-or-later
#include "matroskasegment.h"

namespace {

// An EBML variable-size integer at `at`: its length is one more than its leading zero bits, the
// marker bit then left out of the value. An element size of all ones is "unknown".
struct Vint {
    quint64 value = 0;
    int length = 0;
    bool unknown = false;
};

std::optional<Vint> readVint(const QByteArray& b, qsizetype at, bool keepMarker)
{
    if (at >= b.size()) return std::nullopt;
    const auto first = static_cast<quint8>(b[at]);
    int length = 1;
    while (length <= 8 && !(first & (0x80 >> (length - 1)))) ++length;
    if (length > 8 || at + length > b.size()) return std::nullopt;
    Vint v;
    v.length = length;
    quint64 value = keepMarker ? first : first & (0xFFu >> length);
    bool allOnes = (first | (0xFF00u >> length)) == 0xFFu;
    for (int i = 1; i < length; ++i) {
        const auto byte = static_cast<quint8>(b[at + i]);
        value = (value << 8) | byte;
        allOnes = allOnes && byte == 0xFF;
    }
    v.value = value;
    v.unknown = !keepMarker && allOnes;
    return v;
}

constexpr quint64 ebmlId = 0x1A45DFA3;
constexpr quint64 segmentId = 0x18538067;

}  // namespace

std::optional<qint64> matroskaSegmentEnd(const QByteArray& head)
{
    // EBML header: its ID and size, then its body.
    const auto id = readVint(head, 0, true);
    if (!id || id->value != ebmlId) return std::nullopt;
    const auto size = readVint(head, id->length, false);
    if (!size || size->unknown) return std::nullopt;
    const auto segmentAt = static_cast<qsizetype>(static_cast<quint64>(id->length + size->length) + size->value);
    const auto segment = readVint(head, segmentAt, true);
    if (!segment || segment->value != segmentId) return std::nullopt;
    const auto segmentSize = readVint(head, segmentAt + segment->length, false);
    if (!segmentSize || segmentSize->unknown || segmentSize->value > (quint64(1) << 56)) return std::nullopt;
    return static_cast<qint64>(static_cast<quint64>(segmentAt + segment->length + segmentSize->length) +
                               segmentSize->value);
}
