#include "progressbar.h"

#include <algorithm>
#include <cstdio>
#include <string>

void ProgressBar::show(qint32 percent)
{
    percent = std::clamp(percent, 0, 100);
    if (percent == shown) return;
    shown = percent;
    constexpr int width = 40;
    const int filled = percent * width / 100;
    const std::string bar =
        std::string(static_cast<size_t>(filled), '#') + std::string(static_cast<size_t>(width - filled), '.');
    std::fprintf(stderr, "\rProcessing... [%s] %3d %%", bar.c_str(), percent);
    std::fflush(stderr);
}

void ProgressBar::finish()
{
    if (shown >= 0) std::fputc('\n', stderr);
    shown = -1;
}
