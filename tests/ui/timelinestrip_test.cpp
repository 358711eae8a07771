// SPDX-License-Identifier: GPL-3.0-or-later
// The timeline strip as drawn: the colours along its bar, left to right, and their widths.

#include <QImage>
#include <QtTest>

#include "timelinestrip.h"

using Part = TimelineStrip::Part;
// The test table below carries parts inside QVariant, so the enum has to be known to the meta-type
// system; the macro must stand at global scope, ahead of the first column that uses it.
Q_DECLARE_METATYPE(Part)

namespace {

// A stretch of the bar in one part's colour; `width` counts the pixels of exactly that colour, so
// it is at least 1.
struct Run {
    Part part;
    int width;
};

// The parts along the middle of the bar as runs of their colours; pixels of no part's colour
// (the lines that mark the output's ends) are passed over.
QVector<Run> runsAlongTheBar(const QImage& image, int y)
{
    QVector<Run> runs;
    for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, y);
        for (Part part : {Part::Silence, Part::Kept, Part::Dropped}) {
            // The match is exact, so a marker pixel adds to no width and ends no run: 3 kept
            // pixels, a marker and 4 kept pixels give one run of 7.
            if (c != TimelineStrip::colour(part)) continue;
            if (!runs.isEmpty() && runs.last().part == part)
                ++runs.last().width;
            else
                runs.push_back({part, 1});
        }
    }
    return runs;
}

}  // namespace

class TimelineStripTest : public QObject {
    Q_OBJECT

private slots:
    // `first` and `last` are the target's end frames, both included, counted in input frames 0 to
    // 99. Target frames outside the input are silence, input frames outside the target are
    // dropped, and the bar spans both. For -25 to 99 that is 125 frames on 400 pixels, 3.2 each:
    // the 25 silent frames take 80 pixels and last 25 * 32 = 800 ms.
    void segmentsAsDrawn_data()
    {
        QTest::addColumn<qint64>("first");
        QTest::addColumn<qint64>("last");
        QTest::addColumn<QList<Part>>("parts");
        QTest::addColumn<QList<int>>("widths");  // of 400 pixels, within a few
        QTest::addColumn<QString>("toolTip");
        // An input of 100 frames of 32 ms.
        QTest::newRow("positiveDelay") << qint64{-25} << qint64{99} << QList<Part>{Part::Silence, Part::Kept}
                                       << QList<int>{80, 320}
                                       << "Silence put in front: 00:00:00.800\nKept from the input: 00:00:03.200";
        QTest::newRow("negativeDelay") << qint64{25} << qint64{99} << QList<Part>{Part::Dropped, Part::Kept}
                                       << QList<int>{100, 300}
                                       << "Dropped at the start: 00:00:00.800\nKept from the input: 00:00:02.400";
        QTest::newRow("cut") << qint64{20} << qint64{59} << QList<Part>{Part::Dropped, Part::Kept, Part::Dropped}
                             << QList<int>{80, 160, 160}
                             << "Dropped at the start: 00:00:00.640\nKept from the input: 00:00:01.280\n"
                                "Dropped at the end: 00:00:01.280";
        QTest::newRow("silenceAtBothEnds")
            << qint64{-10} << qint64{109} << QList<Part>{Part::Silence, Part::Kept, Part::Silence}
            << QList<int>{33, 334, 33}
            << "Silence put in front: 00:00:00.320\nKept from the input: 00:00:03.200\n"
               "Silence put behind: 00:00:00.320";
        // The bar covers frames 0 to 124 here, so 25 dropped, 75 kept and 25 silent frames take
        // 80, 240 and 80 pixels.
        QTest::newRow("negativeDelayOriginalLength")
            << qint64{25} << qint64{124} << QList<Part>{Part::Dropped, Part::Kept, Part::Silence}
            << QList<int>{80, 240, 80}
            << "Dropped at the start: 00:00:00.800\nKept from the input: 00:00:02.400\n"
               "Silence put behind: 00:00:00.800";
        QTest::newRow("nothingChanged") << qint64{0} << qint64{99} << QList<Part>{Part::Kept} << QList<int>{400}
                                        << "Kept from the input: 00:00:03.200";
    }
    void segmentsAsDrawn()
    {
        QFETCH(qint64, first);
        QFETCH(qint64, last);
        QFETCH(QList<Part>, parts);
        QFETCH(QList<int>, widths);
        QFETCH(QString, toolTip);
        TimelineStrip strip;
        strip.resize(400, strip.sizeHint().height());
        strip.setTarget(100, first, last, 32.0);
        // grab() paints the strip without showing it. The image is measured in device pixels, so
        // the check for 400 also fails under a scale factor that would alter every width.
        const QImage image = strip.grab().toImage();
        QCOMPARE(image.width(), 400);
        const QVector<Run> runs = runsAlongTheBar(image, strip.fontMetrics().height() / 2);
        QList<Part> drawn;
        for (const Run& r : runs) drawn << r.part;
        // A mismatch returns from the test here, so the loop below indexes `widths` only when the
        // runs are the expected parts.
        QCOMPARE(drawn, parts);
        for (int i = 0; i < runs.size(); ++i)
            QVERIFY2(std::abs(runs[i].width - widths[i]) <= 3,
                     qPrintable(QStringLiteral("part %1 is %2 pixels wide").arg(i).arg(runs[i].width)));
        QCOMPARE(strip.toolTip(), toolTip);
        // The times under the bar: something is drawn there, in the text colour.
        bool text = false;
        for (int y = strip.fontMetrics().height() + 2; y < image.height() && !text; ++y)
            for (int x = 0; x < image.width() && !text; ++x)
                text = image.pixelColor(x, y) == strip.palette().color(QPalette::WindowText);
        QVERIFY(text);
    }

    // One frame of silence before two hours still shows.
    void aShortPartStaysVisible()
    {
        TimelineStrip strip;
        strip.resize(400, strip.sizeHint().height());
        // 225000 frames of 32 ms are 7200 s. One frame's true share of 400 pixels is about 0.002,
        // so the strip must widen it to at least 3.
        strip.setTarget(225000, -1, 224999, 32.0);
        const QVector<Run> runs = runsAlongTheBar(strip.grab().toImage(), strip.fontMetrics().height() / 2);
        QCOMPARE(runs.size(), 2);
        QCOMPARE(runs[0].part, Part::Silence);
        QVERIFY(runs[0].width >= 3);
    }

    void clearedDrawsNothing()
    {
        TimelineStrip strip;
        strip.resize(400, strip.sizeHint().height());
        strip.setTarget(100, -25, 99, 32.0);
        // The target is set first so that clear() has both a drawing and a tool tip to remove.
        strip.clear();
        QVERIFY(runsAlongTheBar(strip.grab().toImage(), strip.fontMetrics().height() / 2).isEmpty());
        QVERIFY(strip.toolTip().isEmpty());
    }
};

QTEST_MAIN(TimelineStripTest)
#include "timelinestrip_test.moc"
