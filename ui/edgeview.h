// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QRectF>
#include <QWidget>

#include "values/streaminfo.h"
#include "values/target.h"

// The first or the last seconds of what a run writes, at a scale where one frame is seen: each
// output frame (for WAV, the sample frames as exact bars) as silence put in or kept input, the
// input's frames that are dropped hatched where they would have been, and at the output's start
// the delay that whole frames cannot give as a sliver; the times of the output under it.
class EdgeView : public QWidget {
    Q_OBJECT

public:
    enum class Edge { Start, End };
    enum class Cell { None, Silence, Kept, Dropped };

    explicit EdgeView(Edge edge, QWidget* parent = nullptr);

    void setTarget(const StreamInfo& info, const Target& target);
    void clear();

    // What the input position `position` (a frame, or a sample frame) is drawn as, and where;
    // an empty rectangle when it is not in view.
    Cell cellAt(qint64 position) const;
    QRectF cellRect(qint64 position) const;
    // The first input position in view and how many there are (none when nothing is shown).
    qint64 firstShown() const { return first; }
    qint64 shownCount() const { return count; }
    // Where the sliver of the delay not fixed is drawn; empty when there is none.
    QRectF sliverRect() const;

    static QColor colour(Cell cell);
    static QColor sliverColour() { return QColor(0xf0, 0xa0, 0x20); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int barHeight() const;
    double unitWidth() const;
    double xOf(qint64 position) const;

    Edge edge;
    bool shown = false;
    bool samples = false;  // WAV: no frames to draw one by one
    qint64 totalUnits = 0;
    qint64 outputFirst = 0;  // target range, input positions, inclusive
    qint64 outputLast = -1;
    double unitMs = 0;
    double notFixedMs = 0;
    qint64 first = 0;
    qint64 count = 0;
};

// The two edge views side by side: the output's first seconds, then its last.
class EdgeViews : public QWidget {
    Q_OBJECT

public:
    explicit EdgeViews(QWidget* parent = nullptr);

    // Shows the target of `info`'s stream; nullptr for no stream.
    void setTarget(const StreamInfo* info, const Target& target);
    EdgeView* start() const { return startView; }
    EdgeView* end() const { return endView; }

private:
    EdgeView* startView;
    EdgeView* endView;
};
