// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

#include <cstddef>
#include <new>

// Blocks that start on a page boundary: the kernel copies a read into one about a third faster
// than into one a few bytes off it (as new[] gives).
inline constexpr std::align_val_t pageAlignment{4096};

// A block of n bytes. Blocks that went back are handed out again (up to a few dozen megabytes of
// them are kept): the runs of a batch, one after another, then use pages already in memory
// instead of faulting in fresh ones for every input.
quint8* newPageAlignedBlock(std::size_t n);
void deletePageAlignedBlock(quint8* block, std::size_t n);

struct PageAlignedDelete {
    std::size_t size = 0;
    void operator()(quint8* block) const { deletePageAlignedBlock(block, size); }
};
