// SPDX-License-Identifier: GPL-3.0-or-later
#include "formats/aacsilence.h"

#include <array>

#include "formats/adtsframe.h"
#include "values/bitwriter.h"

namespace {

// Window sequence ONLY_LONG_SEQUENCE, ISO/IEC 14496-3 Table 4.44.
constexpr quint32 onlyLongSequence = 0;
// Any value will do: with no scale-factor bands nothing is scaled by it.
constexpr quint32 silentGlobalGain = 100;

struct Element {
    AacElementId id;
    quint32 tag;
};

// The elements of channel configurations 1 to 7 with the instance tags decoders expect for them
// (ISO/IEC 14496-3 Table 1.19): SCE, CPE, CPE... in order, the LFE last.
constexpr std::array<std::array<Element, 5>, 8> configurationElements = {{
    {},
    {{{AacElementId::Sce, 0}}},
    {{{AacElementId::Cpe, 0}}},
    {{{AacElementId::Sce, 0}, {AacElementId::Cpe, 0}}},
    {{{AacElementId::Sce, 0}, {AacElementId::Cpe, 0}, {AacElementId::Sce, 1}}},
    {{{AacElementId::Sce, 0}, {AacElementId::Cpe, 0}, {AacElementId::Cpe, 1}}},
    {{{AacElementId::Sce, 0}, {AacElementId::Cpe, 0}, {AacElementId::Cpe, 1}, {AacElementId::Lfe, 0}}},
    {{{AacElementId::Sce, 0},
      {AacElementId::Cpe, 0},
      {AacElementId::Cpe, 1},
      {AacElementId::Cpe, 2},
      {AacElementId::Lfe, 0}}},
}};
constexpr std::array<int, 8> configurationElementCount = {0, 1, 1, 2, 3, 3, 4, 5};

void putIcsInfo(BitStreamWriter& w)
{
    w.put(0, 1);                 // ics_reserved_bit
    w.put(onlyLongSequence, 2);  // window_sequence
    w.put(0, 1);                 // window_shape: sine
    w.put(0, 6);                 // max_sfb: no bands, so no section, scale factor or spectral data
    w.put(0, 1);                 // predictor_data_present: no prediction (Main), no LTP (LTP)
}

// individual_channel_stream(common_window) of silence.
void putSilentIcs(BitStreamWriter& w, bool commonWindow)
{
    w.put(silentGlobalGain, 8);  // global_gain
    if (!commonWindow) putIcsInfo(w);
    w.put(0, 1);  // pulse_data_present
    w.put(0, 1);  // tns_data_present
    w.put(0, 1);  // gain_control_data_present
}

void putElement(BitStreamWriter& w, const Element& e)
{
    w.put(static_cast<quint32>(e.id), 3);  // id_syn_ele
    w.put(e.tag, 4);                       // element_instance_tag
    if (e.id == AacElementId::Cpe) {
        w.put(1, 1);  // common_window
        putIcsInfo(w);
        w.put(0, 2);  // ms_mask_present: no M/S
        putSilentIcs(w, true);
        putSilentIcs(w, true);
    } else {
        putSilentIcs(w, false);
    }
}

std::vector<Element> programElements(const AacProgramConfig& pce)
{
    std::vector<Element> elements;
    for (const auto* list : {&pce.front, &pce.side, &pce.back})
        for (const auto& e : *list) elements.push_back({e.isCpe ? AacElementId::Cpe : AacElementId::Sce, e.tagSelect});
    for (quint32 tag : pce.lfe) elements.push_back({AacElementId::Lfe, tag});
    return elements;
}

}  // namespace

std::vector<quint8> aacProgramConfigAtBlockStart(const AacProgramConfig& pce)
{
    if (pce.bitCount <= 0 || pce.channels() == 0) return {};
    BitStreamWriter w;
    w.put(static_cast<quint32>(AacElementId::Pce), 3);  // id_syn_ele
    auto bit = [&pce](int i) { return (pce.bits[static_cast<size_t>(i / 8)] >> (7 - i % 8)) & 1u; };
    for (int i = 0; i < pce.alignmentStart; ++i) w.put(bit(i), 1);
    // byte_alignment() from the block's start.
    w.put(0, static_cast<int>((8 - w.bitsWritten() % 8) % 8));
    for (int i = pce.alignmentStart + pce.alignmentBits; i < pce.bitCount; ++i) w.put(bit(i), 1);
    return w.bytes();
}

std::vector<quint8> buildAacSilentBlock(int channelConfiguration, const AacProgramConfig* pce)
{
    std::vector<quint8> block;
    std::vector<Element> elements;
    if (channelConfiguration == 0) {
        if (!pce) return {};
        block = aacProgramConfigAtBlockStart(*pce);
        if (block.empty()) return {};
        elements = programElements(*pce);
    } else if (channelConfiguration > 0 && channelConfiguration < 8) {
        const auto& list = configurationElements[static_cast<size_t>(channelConfiguration)];
        elements.assign(list.begin(),
                        list.begin() + configurationElementCount[static_cast<size_t>(channelConfiguration)]);
    } else {
        return {};
    }
    BitStreamWriter w;
    for (const Element& e : elements) putElement(w, e);
    w.put(static_cast<quint32>(AacElementId::End), 3);  // id_syn_ele: END, then byte_alignment()
    block.insert(block.end(), w.bytes().begin(), w.bytes().end());
    return block;
}

std::vector<quint8> buildAacSilentFrame(const AdtsHeader& first, const AacProgramConfig* pce)
{
    const std::vector<quint8> block = buildAacSilentBlock(static_cast<int>(first.coded.channel_configuration), pce);
    if (block.empty()) return {};
    // The fixed fields and the buffer fullness are the first frame's.
    const AdtsHeaderFields fields = first.coded;
    const std::vector<std::vector<quint8>> blocks(static_cast<size_t>(first.blocks()), block);
    return buildAdtsFrame(fields, first.protectedFrame(), blocks, blockConfigOf(first));
}
