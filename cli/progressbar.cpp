#include "progressbar.h"

#include <QByteArray>

#include <algorithm>

#include "console.h"

void ProgressBar::show(qint32 percent)
{
    percent = std::clamp(percent, 0, 100);
    if (percent == shown) return;
    shown = percent;
    constexpr int width = 40;
    const int filled = percent * width / 100;
    const QByteArray bar = QByteArray(filled, '#') + QByteArray(width - filled, '.');
    printErr("\rProcessing... [" + bar + "] " + QByteArray::number(percent).rightJustified(3, ' ') + " %");
}

void ProgressBar::finish()
{
    if (shown >= 0) printErr("\n");
    shown = -1;
}
