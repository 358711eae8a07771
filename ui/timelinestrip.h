// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QVector>
#include <QWidget>

// A slim picture of what a run writes: the input on a line, the silence put before or after it,
// the part kept, and what is dropped at either end, with the output's start and end times under
// it. Positions are in the input's units (frames, or sample frames for WAV).
class TimelineStrip : public QWidget {
    Q_OBJECT

public:
    enum class Part { Silence, Kept, Dropped };
    struct Segment {
        Part part;
        qint64 begin;  // units from the input's start; negative before it
        qint64 end;    // exclusive
    };

    explicit TimelineStrip(QWidget* parent = nullptr);

    // The target range [first, last] (inclusive, first negative for silence in front, last past
    // the input for silence behind) of an input of `inputUnits` units of `unitMs` each.
    void setTarget(qint64 inputUnits, qint64 first, qint64 last, double unitMs);
    // Nothing to show (no stream).
    void clear();

    // The segments drawn, left to right.
    const QVector<Segment>& segments() const { return parts; }
    static QColor colour(Part part);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int barHeight() const;
    QVector<int> segmentWidths(int width) const;

    QVector<Segment> parts;
    qint64 outputBegin = 0;
    qint64 outputEnd = 0;
    double unitMs = 0.0;
};
