// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>
#include <utility>

// A hold on a block of a reading ring: while any copy of it lives, the block is not read into
// again, so that a writer thread may write from it while the reader reads on. The last copy to go
// hands the block back to its ring (which lives as long as one of its blocks is held). A lease
// that holds nothing stands for bytes that are not lent: they must be copied before the next read.
class BlockLease {
public:
    BlockLease() = default;
    // Takes the hold that `release` ends: called once, with the block, when the last copy goes.
    template <typename Release>
    BlockLease(const void* block, Release release) : hold(block, std::move(release))
    {
    }

    explicit operator bool() const { return hold != nullptr; }
    // Tells blocks apart: equal for leases on the same block, nullptr for an empty lease.
    const void* identity() const { return hold.get(); }
    // Lets the block go (if this was the last hold on it, it goes back to its ring).
    void reset() { hold.reset(); }

private:
    std::shared_ptr<const void> hold;
};
