// SPDX-License-Identifier: GPL-3.0-or-later
#include "progressbar.h"

#include <QByteArray>
#include <QFileInfo>

#include <algorithm>

#include "console.h"
#include "inputoutcome.h"

// Shows an input's progress as a one-line bar of 40 cells after its name. The label makes the
// name, with its place among several inputs, and the bar remembers the percentage last drawn, so
// repeated calls with the same value print nothing. Clearing the line forgets that value, and the
// next call draws again.
ProgressLabel ProgressLabel::withTrack(int track) const
{
    ProgressLabel label = *this;
    label.input += QStringLiteral(" track %1").arg(track);
    return label;
}

QString ProgressLabel::text() const
{
    // The file name alone, its start cut where it is long: the line must fit a terminal.
    constexpr int longest = 32;
    QString name = QFileInfo(input).fileName();
    if (name.size() > longest) name = QStringLiteral("...") + name.right(longest - 3);
    const QString place = count > 1 ? QStringLiteral("%1/%2 ").arg(number).arg(count) : QString();
    return place + (name.isEmpty() ? QStringLiteral("Processing...") : name);
}

ProgressBar::ProgressBar(ProgressLabel label_) : label(std::move(label_)) {}

void ProgressBar::show(qint32 percent)
{
    percent = std::clamp(percent, 0, 100);
    if (percent == shown) return;
    shown = percent;
    constexpr int width = 40;
    // Integer division rounds down: 99 * 40 / 100 is 39, so the last cell fills only at 100.
    const int filled = percent * width / 100;
    const QByteArray bar = QByteArray(filled, '#') + QByteArray(width - filled, '.');
    printProgress(printable(label.text()) + " [" + bar + "] " + QByteArray::number(percent).rightJustified(3, ' ') +
                  " %");
}

void ProgressBar::finish()
{
    if (shown >= 0) clearProgress();
    shown = -1;
}
