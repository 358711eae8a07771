// TEMPORARY STUB (not committed): walks only silent elements, PCE, FIL, DSE, END.
#include "formats/aacsyntax.h"
#include "values/bitreader.h"

int AacProgramConfig::channels() const
{
    int n = static_cast<int>(lfe.size());
    for (const auto* l : {&front, &side, &back})
        for (const auto& e : *l) n += e.isCpe ? 2 : 1;
    return n;
}

const char* aacDamageText(AacDamage)
{
    return "syntax";
}

void walkAacBlock(const quint8* data, int bytes, const AacBlockConfig&, AacBlockWalk& w)
{
    BitReader r(data, static_cast<size_t>(bytes));
    w.damage = AacDamage::None;
    w.crcRegions.clear();
    w.elements = 0;
    w.channels = 0;
    w.sbr = false;
    w.hasProgramConfig = false;
    auto ics = [&](bool common) {
        r.read(8);
        if (!common) {
            r.read(1);
            r.read(2);
            r.read(1);
            if (r.read(6)) w.damage = AacDamage::IcsInfo;
            r.read(1);
        }
        r.read(3);
    };
    for (;;) {
        const int pos = static_cast<int>(r.bitPosition());
        if (pos > bytes * 8) {
            w.damage = AacDamage::Overrun;
            return;
        }
        const quint32 id = r.read(3);
        const int start = static_cast<int>(r.bitPosition());
        if (id == 7) break;
        if (id == 0 || id == 3) {
            r.read(4);
            ics(false);
            w.channels++;
            int n = static_cast<int>(r.bitPosition()) - start;
            w.crcRegions.push_back({start, n < 192 ? n : 192, 192});
        } else if (id == 1) {
            r.read(4);
            int cw = static_cast<int>(r.read(1));
            if (cw) {
                r.read(1);
                r.read(2);
                r.read(1);
                r.read(6);
                r.read(1);
                r.read(2);
            }
            ics(cw);
            int s2 = static_cast<int>(r.bitPosition());
            ics(cw);
            w.channels += 2;
            int n = static_cast<int>(r.bitPosition()) - start;
            w.crcRegions.push_back({start, n < 192 ? n : 192, 192});
            int n2 = static_cast<int>(r.bitPosition()) - s2;
            w.crcRegions.push_back({s2, n2 < 128 ? n2 : 128, 128});
        } else if (id == 5) {
            AacProgramConfig& p = w.programConfig;
            p = {};
            w.hasProgramConfig = true;
            p.element_instance_tag = r.read(4);
            p.object_type = r.read(2);
            p.sampling_frequency_index = r.read(4);
            int nf = r.readInt(4), ns = r.readInt(4), nb = r.readInt(4), nl = r.readInt(2), na = r.readInt(3),
                nc = r.readInt(4);
            if (r.read(1)) r.read(4);
            if (r.read(1)) r.read(4);
            if (r.read(1)) r.read(3);
            for (int i = 0; i < nf; ++i) {
                bool c = r.read(1);
                p.front.push_back({c, r.read(4)});
            }
            for (int i = 0; i < ns; ++i) {
                bool c = r.read(1);
                p.side.push_back({c, r.read(4)});
            }
            for (int i = 0; i < nb; ++i) {
                bool c = r.read(1);
                p.back.push_back({c, r.read(4)});
            }
            for (int i = 0; i < nl; ++i) p.lfe.push_back(r.read(4));
            for (int i = 0; i < na; ++i) r.read(4);
            for (int i = 0; i < nc; ++i) r.read(5);
            r.skip(static_cast<int>((8 - r.bitPosition() % 8) % 8));
            int cb = r.readInt(8);
            r.skip(8 * cb);
            int n = static_cast<int>(r.bitPosition()) - start;
            p.bitCount = n;
            p.bits.assign(static_cast<size_t>((n + 7) / 8), 0);
            BitReader c(data, static_cast<size_t>(bytes));
            c.skip(start);
            for (int i = 0; i < n; ++i)
                if (c.read(1)) p.bits[static_cast<size_t>(i / 8)] |= static_cast<quint8>(0x80 >> (i % 8));
            w.crcRegions.push_back({start, n, n});
        } else if (id == 6) {
            int cnt = r.readInt(4);
            if (cnt == 15) cnt += r.readInt(8) - 1;
            if (cnt > 0) {
                quint32 t = r.read(4);
                if (t == 13 || t == 14) w.sbr = true;
                r.skip(8 * cnt - 4);
            }
        } else if (id == 4) {
            r.read(4);
            int al = r.readInt(1);
            int cnt = r.readInt(8);
            if (cnt == 255) cnt += r.readInt(8);
            if (al) r.skip(static_cast<int>((8 - r.bitPosition() % 8) % 8));
            r.skip(8 * cnt);
            int n = static_cast<int>(r.bitPosition()) - start;
            w.crcRegions.push_back({start, n, n});
        } else {
            w.damage = AacDamage::ReservedElement;
            return;
        }
        w.elements++;
        if (w.damage != AacDamage::None) return;
    }
    r.skip(static_cast<int>((8 - r.bitPosition() % 8) % 8));
    w.endBit = static_cast<int>(r.bitPosition());
    if (w.endBit > bytes * 8) w.damage = AacDamage::Overrun;
}
