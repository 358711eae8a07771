// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdio>
#include <cstdlib>

// Invariants that hold by construction and are checked in debug and sanitizer builds: a broken
// one ends the program at once, with the place and the condition. Release builds drop them.
#if !defined(NDEBUG) || defined(HALVORA_CHECKS)
#define HALVORA_ASSERT(condition)                                                                  \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: invariant broken: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                          \
        }                                                                                          \
    } while (false)
#else
#define HALVORA_ASSERT(condition) \
    do {                          \
    } while (false)
#endif
