// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The user's settings: delays in ms, the kept range in seconds (0 for "no cut").
struct Settings {
    double startDelayMs = 0;
    double endDelayMs = 0;
    double cutStartSeconds = 0;
    double cutEndSeconds = 0;
};

// The largest delay or cut point, in milliseconds, either front end accepts.
inline constexpr int longestSettingMs = 99999999;
