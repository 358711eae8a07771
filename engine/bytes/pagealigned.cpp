// SPDX-License-Identifier: GPL-3.0-or-later
#include "bytes/pagealigned.h"

#include <cstddef>
#include <mutex>
#include <utility>
#include <vector>

namespace {

// The most bytes of blocks kept for the next run: a run's rings and buffers, a few times over
// for runs side by side.
constexpr std::size_t mostKept = std::size_t(48) << 20;

struct KeptBlocks {
    std::mutex mutex;
    std::vector<std::pair<std::size_t, quint8*>> blocks;
    std::size_t bytes = 0;
};

// Never destroyed: a ring may hand its blocks back while the program ends.
KeptBlocks& kept()
{
    static KeptBlocks* blocks = new KeptBlocks;
    return *blocks;
}

}  // namespace

quint8* newPageAlignedBlock(std::size_t n)
{
    KeptBlocks& k = kept();
    {
        const std::lock_guard<std::mutex> lock(k.mutex);
        for (auto it = k.blocks.begin(); it != k.blocks.end(); ++it) {
            if (it->first != n) continue;
            quint8* block = it->second;
            k.bytes -= n;
            k.blocks.erase(it);
            return block;
        }
    }
    return static_cast<quint8*>(::operator new[](n, pageAlignment));
}

void deletePageAlignedBlock(quint8* block, std::size_t n)
{
    if (!block) return;
    if (n > mostKept) {
        ::operator delete[](block, pageAlignment);
        return;
    }
    KeptBlocks& k = kept();
    std::vector<quint8*> dropped;
    {
        const std::lock_guard<std::mutex> lock(k.mutex);
        k.blocks.emplace_back(n, block);
        k.bytes += n;
        // The blocks kept longest go first.
        size_t gone = 0;
        while (k.bytes > mostKept) {
            k.bytes -= k.blocks[gone].first;
            dropped.push_back(k.blocks[gone++].second);
        }
        k.blocks.erase(k.blocks.begin(), k.blocks.begin() + static_cast<std::ptrdiff_t>(gone));
    }
    for (quint8* old : dropped) ::operator delete[](old, pageAlignment);
}
