#pragma once

// The largest delay or cut point, in milliseconds, either front end accepts.
inline constexpr int longestSettingMs = 99999999;
