// SPDX-License-Identifier: GPL-3.0-or-later
#include "channellayout.h"

#include <array>
#include <cstdint>

namespace {

// Speaker positions as bits, in the order of the WAVE_FORMAT_EXTENSIBLE channel mask.
constexpr std::uint32_t FL = 0x1;
constexpr std::uint32_t FR = 0x2;
constexpr std::uint32_t FC = 0x4;
constexpr std::uint32_t LFE = 0x8;
constexpr std::uint32_t BL = 0x10;
constexpr std::uint32_t BR = 0x20;
constexpr std::uint32_t FLC = 0x40;
constexpr std::uint32_t FRC = 0x80;
constexpr std::uint32_t BC = 0x100;
constexpr std::uint32_t SL = 0x200;
constexpr std::uint32_t SR = 0x400;

struct NamedLayout {
    std::uint32_t mask;
    const char* name;
};
// FFmpeg's names of the standard channel layouts (libavutil channel_layout.c).
inline constexpr std::array<NamedLayout, 22> namedLayouts = {{
    {FC, "mono"},
    {FL | FR, "stereo"},
    {FL | FR | LFE, "2.1"},
    {FL | FR | FC, "3.0"},
    {FL | FR | BC, "3.0(back)"},
    {FL | FR | FC | BC, "4.0"},
    {FL | FR | BL | BR, "quad"},
    {FL | FR | SL | SR, "quad(side)"},
    {FL | FR | FC | LFE, "3.1"},
    {FL | FR | FC | BL | BR, "5.0"},
    {FL | FR | FC | SL | SR, "5.0(side)"},
    {FL | FR | FC | LFE | BC, "4.1"},
    {FL | FR | FC | LFE | BL | BR, "5.1"},
    {FL | FR | FC | LFE | SL | SR, "5.1(side)"},
    {FL | FR | FC | BC | SL | SR, "6.0"},
    {FL | FR | FC | BL | BR | BC, "hexagonal"},
    {FL | FR | FC | LFE | BC | SL | SR, "6.1"},
    {FL | FR | FC | LFE | BL | BR | BC, "6.1(back)"},
    {FL | FR | FC | BL | BR | SL | SR, "7.0"},
    {FL | FR | FC | LFE | BL | BR | SL | SR, "7.1"},
    {FL | FR | FC | LFE | BL | BR | FLC | FRC, "7.1(wide)"},
    {FL | FR | FC | LFE | SL | SR | FLC | FRC, "7.1(wide-side)"},
}};

// ATSC A/52 Table 5.8: the channels by acmod (1+1 dual mono is decoded as a stereo pair).
inline constexpr std::array<std::uint32_t, 8> ac3Channels = {
    FL | FR, FC, FL | FR, FL | FR | FC, FL | FR | BC, FL | FR | FC | BC, FL | FR | SL | SR, FL | FR | FC | SL | SR};
// ETSI TS 102 114 Table 5-4: the channels by AMODE up to 5 channels; the count of those beyond.
inline constexpr std::array<std::uint32_t, 10> dtsChannels = {
    FC,           FL | FR,      FL | FR,           FL | FR,           FL | FR,
    FL | FR | FC, FL | FR | BC, FL | FR | FC | BC, FL | FR | SL | SR, FL | FR | FC | SL | SR};
// Indexed by AMODE less the size of dtsChannels, so AMODE 10 reads the first entry. The counts
// leave out the LFE channel, which channelLayoutOf adds.
inline constexpr std::array<int, 6> dtsMoreChannels = {6, 6, 6, 7, 8, 8};
// ISO/IEC 14496-3 Table 1.19: the channels by channel_configuration, as FFmpeg lays them out.
inline constexpr std::array<std::uint32_t, 8> aacChannels = {0,
                                                             FC,
                                                             FL | FR,
                                                             FL | FR | FC,
                                                             FL | FR | FC | BC,
                                                             FL | FR | FC | BL | BR,
                                                             FL | FR | FC | LFE | BL | BR,
                                                             FL | FR | FC | LFE | BL | BR | FLC | FRC};

// Counts the set bits. Each step clears the lowest one, so the loop runs once per channel: 0xB
// (FL, FR, LFE) goes to 0xA, 0x8 and 0, which gives 3.
int bitCount(std::uint32_t mask)
{
    int n = 0;
    for (; mask != 0; mask &= mask - 1) ++n;
    return n;
}

// Names a layout only when its mask equals a table entry bit for bit. Any other mask keeps its
// channel count and an empty name: FC with LFE (0xC) is 2 channels without a name.
ChannelLayout fromMask(std::uint32_t mask)
{
    ChannelLayout layout{bitCount(mask), {}};
    for (const NamedLayout& named : namedLayouts)
        if (named.mask == mask) layout.name = QString::fromLatin1(named.name);
    return layout;
}

// The stream info holds its LFE state as text, so it is compared with the text lfeText gives for
// true; any other wording counts as no LFE.
bool lfeOf(const StreamInfo& info)
{
    return info.lfe == lfeText(true);
}

}  // namespace

// Turns the format's own channel code into a speaker mask where a table has one, and into a bare
// count where only the number is known. A code outside the tables of AC3, E-AC3 or DTS, or an
// unknown format, gives 0 channels and no name.
ChannelLayout channelLayoutOf(const StreamInfo& info)
{
    // Added to the mask for AC3, E-AC3 and DTS, whose tables leave LFE out. With AC3, acmod 7 is
    // 0x607; with LFE it becomes 0x60F, which is "5.1(side)" with 6 channels.
    const std::uint32_t lfe = lfeOf(info) ? LFE : 0;
    switch (info.format) {
        case FormatId::Ac3:
        case FormatId::Eac3:
            if (info.acmod >= 0 && info.acmod < static_cast<qint32>(ac3Channels.size()))
                return fromMask(ac3Channels[static_cast<std::size_t>(info.acmod)] | lfe);
            break;
        case FormatId::Dts: {
            // A negative acmod turns into a huge index here, so both tests below also check the
            // signed value.
            const auto amode = static_cast<std::size_t>(info.acmod);
            if (info.acmod >= 0 && amode < dtsChannels.size()) return fromMask(dtsChannels[amode] | lfe);
            // Past the mask table only the count is known. AMODE 13 with LFE reads entry 3, 7
            // channels, and returns 8 without a name.
            if (info.acmod >= 0 && amode < dtsChannels.size() + dtsMoreChannels.size())
                return {dtsMoreChannels[amode - dtsChannels.size()] + (lfe != 0 ? 1 : 0), {}};
            break;
        }
        case FormatId::Mpa:
            // Mode code 3 is the single-channel mode; the other modes are all taken as a stereo
            // pair.
            return fromMask(info.mpegModeCode == 3 ? FC : FL | FR);
        case FormatId::Aac:
            // Configuration 0 has no fixed layout and is kept out of the table lookup, as are
            // values past its end; both take the count from the layout text. LFE is already part
            // of the table's masks, so lfe is not added.
            if (info.channelConfiguration > 0 && info.channelConfiguration < static_cast<qint32>(aacChannels.size()))
                return fromMask(aacChannels[static_cast<std::size_t>(info.channelConfiguration)]);
            // Laid out by a program config element: "N channels".
            return {info.layoutName.section(QLatin1Char(' '), 0, 0).toInt(), {}};
        case FormatId::Wav: {
            // The count is the first word of the text, and toInt gives 0 when that is no number.
            // Only 1 and 2 channels get a name, as the count alone does not tell which speakers a
            // larger number stands for.
            const int channels = info.channelsMode.section(QLatin1Char(' '), 0, 0).toInt();
            if (channels == 1) return fromMask(FC);
            if (channels == 2) return fromMask(FL | FR);
            return {channels, {}};
        }
        case FormatId::Unknown:
            break;
    }
    return {};
}
