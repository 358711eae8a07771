// SPDX-License-Identifier: GPL-3.0-or-later
#include "timelinestrip.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

#include "values/numbers.h"
#include "values/timetext.h"

namespace {

// No part that exists is drawn narrower than this, however short against the rest.
constexpr int minimumPartWidth = 4;

// Whole milliseconds as the panel's durations have them (cut, not rounded), so that the strip's
// end time and the panel's duration are one figure.
qint64 milliseconds(qint64 units, double unitMs)
{
    // Three units of 10.67 ms make 32.01 and give 32; 32.9 would give 32 as well.
    return truncToInt64(static_cast<double>(units) * unitMs);
}

}  // namespace

TimelineStrip::TimelineStrip(QWidget* parent) : QWidget(parent)
{
    // The width grows with the layout; the height stays at what sizeHint gives.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Positions are in units of the input, which covers 0 up to inputUnits; `last` is included. A
// negative `first` asks for silence in front, a `last` beyond the input for silence behind. With
// 100 units, first -10 and last 79, the parts are 10 of silence, 80 kept and 20 dropped.
void TimelineStrip::setTarget(qint64 inputUnits, qint64 first, qint64 last, double unitMilliseconds)
{
    parts.clear();
    unitMs = unitMilliseconds;
    outputBegin = first;
    // One past the end, never before the start: first 50 and last 20 give an empty output at 50,
    // and the whole input is shown as dropped in two parts.
    outputEnd = std::max(first, last + 1);
    const auto add = [this](Part part, qint64 begin, qint64 end) {
        // Empty and reversed ranges are left out here, so the calls below need no conditions.
        // Their order is the order from left to right.
        if (end > begin) parts.push_back({part, begin, end});
    };
    add(Part::Dropped, 0, std::min(outputBegin, inputUnits));
    add(Part::Silence, outputBegin, std::min(outputEnd, qint64{0}));
    add(Part::Kept, std::max(outputBegin, qint64{0}), std::min(outputEnd, inputUnits));
    add(Part::Silence, std::max(outputBegin, inputUnits), outputEnd);
    add(Part::Dropped, std::max(outputEnd, qint64{0}), inputUnits);

    QStringList lines;
    for (const Segment& s : parts) {
        const QString length = timeText(milliseconds(s.end - s.begin, unitMs));
        // True for a part that begins before the output or before the input does. What follows the
        // output begins at outputEnd or later, so it is never taken for front.
        const bool front = s.begin < std::max(outputBegin, qint64{0});
        switch (s.part) {
            case Part::Silence:
                lines << (front ? tr("Silence put in front: %1") : tr("Silence put behind: %1")).arg(length);
                break;
            case Part::Kept:
                lines << tr("Kept from the input: %1").arg(length);
                break;
            case Part::Dropped:
                lines << (front ? tr("Dropped at the start: %1") : tr("Dropped at the end: %1")).arg(length);
                break;
        }
    }
    setToolTip(lines.join(QLatin1Char('\n')));
    update();
}

void TimelineStrip::clear()
{
    parts.clear();
    outputBegin = outputEnd = 0;
    setToolTip(QString());
    update();
}

QColor TimelineStrip::colour(Part part)
{
    switch (part) {
        case Part::Silence:
            return QColor(0xa0, 0xa0, 0xa0);
        case Part::Kept:
            return QColor(0x2f, 0x7d, 0xd1);
        case Part::Dropped:
            return QColor(0xd9, 0x53, 0x4f);
    }
    return {};
}

int TimelineStrip::barHeight() const
{
    return fontMetrics().height();
}

QSize TimelineStrip::sizeHint() const
{
    // Bar, a gap of 2 pixels and one line of text; paintEvent uses the same offsets, so change
    // them together.
    return {200, barHeight() + 2 + fontMetrics().height()};
}

QSize TimelineStrip::minimumSizeHint() const
{
    // Five parts at their minimum take 20 pixels; 80 leaves the widest part room to give up what
    // the narrow ones gain.
    return {4 * minimumPartWidth * 5, sizeHint().height()};
}

// The widths add up to `width` exactly. For parts of 1 and 999 units in 200 pixels, rounding gives
// 0 and 200, the minimum raises the first to 4, and the widest gives up the excess of 4: 4 and
// 196.
QVector<int> TimelineStrip::segmentWidths(int width) const
{
    QVector<int> widths;
    // Also protects the division and max_element below; since each stored part is longer than 0,
    // the total is above 0 from here on.
    if (parts.isEmpty()) return widths;
    double total = 0;
    for (const Segment& s : parts) total += static_cast<double>(s.end - s.begin);
    int used = 0;
    for (const Segment& s : parts) {
        const int w = static_cast<int>(std::lround(static_cast<double>(s.end - s.begin) / total * width));
        widths.push_back(std::max(w, minimumPartWidth));
        used += widths.back();
    }
    // What the minimum widths and rounding added or left over goes to the widest part.
    *std::max_element(widths.begin(), widths.end()) += width - used;
    return widths;
}

void TimelineStrip::paintEvent(QPaintEvent*)
{
    if (parts.isEmpty()) return;
    QPainter painter(this);
    const QVector<int> widths = segmentWidths(width());
    const int bar = barHeight();
    int x = 0;
    int outputLeft = -1, outputRight = 0;
    for (int i = 0; i < parts.size(); ++i) {
        painter.fillRect(x, 0, widths[i], bar, colour(parts[i].part));
        if (parts[i].part != Part::Dropped) {
            // -1 means no written part has been met. Dropped parts lie only at the ends, so the
            // first and last written parts bound the output.
            if (outputLeft < 0) outputLeft = x;
            outputRight = x + widths[i];
        }
        x += widths[i];
    }
    if (outputLeft < 0) return;  // nothing is written

    // Where the output starts and ends, and the times there.
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawLine(outputLeft, 0, outputLeft, bar + 1);
    // The right edge is exclusive: an output ending at 200 has its mark in column 199.
    painter.drawLine(outputRight - 1, 0, outputRight - 1, bar + 1);
    const QString startText = timeText(0);
    // Times count from the output's own start, so silence in front is part of this length.
    const QString endText = timeText(milliseconds(outputEnd - outputBegin, unitMs));
    const QFontMetrics metrics = fontMetrics();
    const int textTop = bar + 2;
    const int startWidth = metrics.horizontalAdvance(startText);
    const int endWidth = metrics.horizontalAdvance(endText);
    // Held inside the widget; the inner max keeps the upper bound from falling below 0, as clamp
    // needs ordered bounds.
    const int startX = std::clamp(outputLeft, 0, std::max(0, width() - startWidth));
    // Right-aligned to the end mark, but at least one character after the start text. With texts
    // of 60 pixels, a character of 6 and a width of 120, it wants 60 and gets 66, running past the
    // edge instead of over the start time.
    const int endX = std::clamp(outputRight - endWidth, startX + startWidth + metrics.averageCharWidth(),
                                std::max(startX + startWidth + metrics.averageCharWidth(), width() - endWidth));
    painter.drawText(QRect(startX, textTop, startWidth, metrics.height()), Qt::AlignLeft, startText);
    painter.drawText(QRect(endX, textTop, endWidth, metrics.height()), Qt::AlignLeft, endText);
}
