// SPDX-License-Identifier: GPL-3.0-or-later
#include "edgeview.h"

#include <QHBoxLayout>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

#include "timelinestrip.h"
#include "values/timetext.h"

namespace {

// The stretch of the output each view shows, at the most: about one and a half seconds, or 40
// frames where that is fewer.
constexpr double spanMs = 1500;
constexpr qint64 mostFrames = 40;
// Frame borders are drawn where a frame is at least this wide.
constexpr double narrowestBordered = 3;
// The sliver of the delay not fixed is never thinner than this.
constexpr double thinnestSliver = 2;

}  // namespace

EdgeView::EdgeView(Edge e, QWidget* parent) : QWidget(parent), edge(e)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void EdgeView::setTarget(const StreamInfo& info, const Target& target)
{
    clear();
    if (!(info.frameDuration > 0) || writesNothing(target)) return;
    samples = info.format == FormatId::Wav;
    unitMs = info.frameDuration;
    totalUnits = info.totalFrames;
    outputFirst = target.startFrame;
    outputLast = target.endFrame;
    notFixedMs = target.notFixedDelay;
    const auto span = static_cast<qint64>(std::llround(spanMs / unitMs));
    count = std::max<qint64>(1, samples ? span : std::min(span, mostFrames));
    // A quarter of the view at the most for what is dropped beyond the output's edge.
    if (edge == Edge::Start) {
        const qint64 dropped = std::clamp<qint64>(outputFirst, 0, totalUnits);
        // Room before the start for what whole frames leave of the delay.
        const qint64 before = std::max(std::min(dropped, count / 4), notFixedMs > 1e-9 ? qint64{1} : qint64{0});
        first = outputFirst - before;
    } else {
        const qint64 dropped = std::clamp<qint64>(totalUnits - 1 - outputLast, 0, totalUnits);
        first = outputLast + 1 + std::min(dropped, count / 4) - count;
    }
    shown = true;

    const QString length = timeText(std::llround(static_cast<double>(count) * unitMs));
    setToolTip(edge == Edge::Start
                   ? (samples ? tr("The output's first %1, sample-exact") : tr("The output's first %1, frame by frame"))
                         .arg(length)
                   : (samples ? tr("The output's last %1, sample-exact") : tr("The output's last %1, frame by frame"))
                         .arg(length));
    update();
}

void EdgeView::clear()
{
    shown = false;
    first = count = 0;
    setToolTip(QString());
    update();
}

EdgeView::Cell EdgeView::cellAt(qint64 p) const
{
    if (!shown || p < first || p >= first + count) return Cell::None;
    const bool input = p >= 0 && p < totalUnits;
    if (p < outputFirst || p > outputLast) return input ? Cell::Dropped : Cell::None;
    return input ? Cell::Kept : Cell::Silence;
}

double EdgeView::unitWidth() const
{
    return count > 0 ? width() / static_cast<double>(count) : 0;
}

double EdgeView::xOf(qint64 p) const
{
    return static_cast<double>(p - first) * unitWidth();
}

QRectF EdgeView::cellRect(qint64 p) const
{
    if (!shown || p < first || p >= first + count) return {};
    return QRectF(xOf(p), 0, unitWidth(), barHeight());
}

QRectF EdgeView::sliverRect() const
{
    if (!shown || edge != Edge::Start || std::abs(notFixedMs) < 1e-9) return {};
    const double w = std::max(thinnestSliver, std::abs(notFixedMs) / unitMs * unitWidth());
    const double x = xOf(outputFirst);
    // What is missing of the delay lies before the start; what is too much, in the first frame.
    return QRectF(notFixedMs > 0 ? x - w : x, 0, w, barHeight() / 3.0);
}

QColor EdgeView::colour(Cell cell)
{
    switch (cell) {
        case Cell::Silence:
            return TimelineStrip::colour(TimelineStrip::Part::Silence);
        case Cell::Kept:
            return TimelineStrip::colour(TimelineStrip::Part::Kept);
        case Cell::Dropped:
            return TimelineStrip::colour(TimelineStrip::Part::Dropped);
        case Cell::None:
            break;
    }
    return {};
}

int EdgeView::barHeight() const
{
    return fontMetrics().height();
}

QSize EdgeView::sizeHint() const
{
    return {200, barHeight() + 2 + fontMetrics().height()};
}

QSize EdgeView::minimumSizeHint() const
{
    return {80, sizeHint().height()};
}

void EdgeView::paintEvent(QPaintEvent*)
{
    if (!shown) return;
    QPainter painter(this);
    const int bar = barHeight();
    const qint64 end = first + count;

    // The stretches of one kind between the places where the kind can change.
    std::vector<qint64> breaks{first, end};
    for (qint64 p : {outputFirst, outputLast + 1, qint64{0}, totalUnits})
        if (p > first && p < end) breaks.push_back(p);
    std::sort(breaks.begin(), breaks.end());
    breaks.erase(std::unique(breaks.begin(), breaks.end()), breaks.end());
    for (size_t i = 0; i + 1 < breaks.size(); ++i) {
        const Cell cell = cellAt(breaks[i]);
        if (cell == Cell::None) continue;
        const QRectF area(xOf(breaks[i]), 0, xOf(breaks[i + 1]) - xOf(breaks[i]), bar);
        if (cell == Cell::Dropped) {
            painter.fillRect(area, colour(cell).lighter(170));
            painter.fillRect(area, QBrush(colour(cell), Qt::BDiagPattern));
        } else {
            painter.fillRect(area, colour(cell));
        }
    }
    // Each frame's edges, so that frames can be counted.
    if (!samples && unitWidth() >= narrowestBordered) {
        painter.setPen(palette().color(QPalette::Window));
        for (qint64 p = first + 1; p < end; ++p) {
            const int x = static_cast<int>(std::lround(xOf(p)));
            painter.drawLine(x, 0, x, bar - 1);
        }
    }
    if (const QRectF sliver = sliverRect(); !sliver.isEmpty()) painter.fillRect(sliver, sliverColour());

    // The times of the output: where it starts and ends, where the input starts and ends in it,
    // and at the view's edges where room is left.
    painter.setPen(palette().color(QPalette::WindowText));
    const QFontMetrics metrics = fontMetrics();
    const int textTop = bar + 2;
    std::vector<std::pair<int, int>> taken;  // label spans placed
    const auto label = [&](qint64 p, bool marked) {
        if (p < first || p > end || p < outputFirst || p > outputLast + 1) return;
        const QString text = timeText(std::llround(static_cast<double>(p - outputFirst) * unitMs));
        const int w = metrics.horizontalAdvance(text);
        const int x = static_cast<int>(std::lround(xOf(p)));
        const int left = std::clamp(x - w / 2, 0, std::max(0, width() - w));
        const int gap = metrics.averageCharWidth();
        for (const auto& [a, b] : taken)
            if (left < b + gap && left + w + gap > a) return;
        taken.emplace_back(left, left + w);
        if (marked) painter.drawLine(std::min(x, width() - 1), 0, std::min(x, width() - 1), bar + 1);
        painter.drawText(QRect(left, textTop, w, metrics.height()), Qt::AlignLeft, text);
    };
    for (qint64 p : {outputFirst, outputLast + 1, qint64{0}, totalUnits}) label(p, true);
    label(first, false);
    label(end, false);
}

EdgeViews::EdgeViews(QWidget* parent)
    : QWidget(parent),
      startView(new EdgeView(EdgeView::Edge::Start, this)),
      endView(new EdgeView(EdgeView::Edge::End, this))
{
    setObjectName(QStringLiteral("edgeViews"));
    startView->setObjectName(QStringLiteral("startEdgeView"));
    endView->setObjectName(QStringLiteral("endEdgeView"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(fontMetrics().averageCharWidth() * 2);
    layout->addWidget(startView);
    layout->addWidget(endView);
}

void EdgeViews::setTarget(const StreamInfo* info, const Target& target)
{
    for (EdgeView* view : {startView, endView}) {
        if (info)
            view->setTarget(*info, target);
        else
            view->clear();
    }
}
