// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

#include <cstddef>
#include <new>

// Blocks that start on a page boundary: the kernel copies a read into one about a third faster
// than into one a few bytes off it (as new[] gives).
inline constexpr std::align_val_t pageAlignment{4096};

inline quint8* newPageAlignedBlock(std::size_t n)
{
    return static_cast<quint8*>(::operator new[](n, pageAlignment));
}

struct PageAlignedDelete {
    void operator()(quint8* block) const { ::operator delete[](block, pageAlignment); }
};
