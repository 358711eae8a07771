// SPDX-License-Identifier: GPL-3.0-or-later
// The edge views as drawn: at the places where a frame of silence is put in, a frame of the input
// is dropped or a cut ends, the pixels have that part's colour, so that one frame can be seen.

#include <QImage>
#include <QtTest>

#include "edgeview.h"

using Cell = EdgeView::Cell;
Q_DECLARE_METATYPE(Cell)
Q_DECLARE_METATYPE(EdgeView::Edge)

namespace {

// An AC3 stream of 100 frames of 32 ms, or a WAV file of one second at 48 kHz.
StreamInfo ac3Info()
{
    StreamInfo info;
    info.format = FormatId::Ac3;
    info.frameDuration = 32;
    info.totalFrames = 100;
    return info;
}

StreamInfo wavInfo()
{
    StreamInfo info;
    info.format = FormatId::Wav;
    info.frameDuration = 1000.0 / 48000;
    info.totalFrames = 48000;
    return info;
}

// Which cells' colours a column of pixels through the bar holds.
QSet<Cell> cellsInColumn(const QImage& image, int x, int barBottom)
{
    QSet<Cell> found;
    for (int y = 0; y < barBottom; ++y)
        for (Cell c : {Cell::Silence, Cell::Kept, Cell::Dropped})
            if (image.pixelColor(x, y) == EdgeView::colour(c)) found << c;
    return found;
}

}  // namespace

class EdgeViewTest : public QObject {
    Q_OBJECT

private slots:
    void partsWhereTheyMustBe_data()
    {
        QTest::addColumn<bool>("wav");
        QTest::addColumn<double>("startDelay");
        QTest::addColumn<double>("cutStart");  // s
        QTest::addColumn<double>("cutEnd");
        QTest::addColumn<EdgeView::Edge>("edge");
        QTest::addColumn<qint64>("position");  // an input position in view
        QTest::addColumn<Cell>("cell");        // and what it must be drawn as
        using E = EdgeView::Edge;
        QTest::newRow("+1 frame: one silent frame")
            << false << 32.0 << 0.0 << 0.0 << E::Start << qint64{-1} << Cell::Silence;
        QTest::newRow("+1 frame: the input after it")
            << false << 32.0 << 0.0 << 0.0 << E::Start << qint64{0} << Cell::Kept;
        QTest::newRow("+1 frame: the end as it was")
            << false << 32.0 << 0.0 << 0.0 << E::End << qint64{99} << Cell::Kept;
        QTest::newRow("-1 frame: the first frame dropped")
            << false << -32.0 << 0.0 << 0.0 << E::Start << qint64{0} << Cell::Dropped;
        QTest::newRow("-1 frame: the second kept")
            << false << -32.0 << 0.0 << 0.0 << E::Start << qint64{1} << Cell::Kept;
        QTest::newRow("-1 frame: the end as it was")
            << false << -32.0 << 0.0 << 0.0 << E::End << qint64{99} << Cell::Kept;
        // 1 s to 2 s of frames of 32 ms: frames 31 to 62 kept.
        QTest::newRow("cut: dropped before") << false << 0.0 << 1.0 << 2.0 << E::Start << qint64{30} << Cell::Dropped;
        QTest::newRow("cut: kept from") << false << 0.0 << 1.0 << 2.0 << E::Start << qint64{31} << Cell::Kept;
        QTest::newRow("cut: kept to") << false << 0.0 << 1.0 << 2.0 << E::End << qint64{62} << Cell::Kept;
        QTest::newRow("cut: dropped after") << false << 0.0 << 1.0 << 2.0 << E::End << qint64{63} << Cell::Dropped;
        // WAV: 500 ms of silence is 24000 sample frames, drawn to the sample.
        QTest::newRow("wav: silence") << true << 500.0 << 0.0 << 0.0 << E::Start << qint64{-12000} << Cell::Silence;
        QTest::newRow("wav: kept") << true << 500.0 << 0.0 << 0.0 << E::Start << qint64{12000} << Cell::Kept;
    }
    void partsWhereTheyMustBe()
    {
        QFETCH(bool, wav);
        QFETCH(double, startDelay);
        QFETCH(double, cutStart);
        QFETCH(double, cutEnd);
        QFETCH(EdgeView::Edge, edge);
        QFETCH(qint64, position);
        QFETCH(Cell, cell);
        const StreamInfo info = wav ? wavInfo() : ac3Info();
        const Target target = computeTarget(info, Settings{startDelay, 0, cutStart, cutEnd});
        EdgeView view(edge);
        view.resize(400, view.sizeHint().height());
        view.setTarget(info, target);
        QCOMPARE(view.cellAt(position), cell);
        const QImage image = view.grab().toImage();
        QCOMPARE(image.width(), 400);
        const QRectF r = view.cellRect(position);
        QVERIFY(!r.isEmpty());
        // The column through the cell's middle, below where the sliver may lie.
        const int x = static_cast<int>(r.center().x());
        const int barBottom = static_cast<int>(r.bottom());
        const QSet<Cell> drawn = cellsInColumn(image, x, barBottom);
        QCOMPARE(drawn, QSet<Cell>{cell});
        if (!wav) {
            // One frame is wide enough to be seen, and its neighbours are drawn as they are.
            QVERIFY(r.width() >= 8);
            for (qint64 next : {position - 1, position + 1})
                if (const Cell c = view.cellAt(next); c != Cell::None)
                    QCOMPARE(cellsInColumn(image, static_cast<int>(view.cellRect(next).center().x()), barBottom),
                             QSet<Cell>{c});
        }
    }

    // The delay whole frames cannot give: a sliver at the output's start, before it for a delay
    // short of it, inside the first frame for one beyond it; none where the frames give it all.
    void notFixedSliver_data()
    {
        QTest::addColumn<double>("startDelay");
        QTest::addColumn<int>("side");  // -1 before the start, +1 after, 0 none
        QTest::newRow("40 ms: 8 short") << 40.0 << -1;
        QTest::newRow("56 ms: 8 beyond") << 56.0 << 1;
        QTest::newRow("64 ms: whole frames") << 64.0 << 0;
    }
    void notFixedSliver()
    {
        QFETCH(double, startDelay);
        QFETCH(int, side);
        const StreamInfo info = ac3Info();
        const Target target = computeTarget(info, Settings{startDelay, 0, 0, 0});
        EdgeView view(EdgeView::Edge::Start);
        view.resize(400, view.sizeHint().height());
        view.setTarget(info, target);
        const QRectF sliver = view.sliverRect();
        QCOMPARE(sliver.isEmpty(), side == 0);
        if (side == 0) return;
        const double start = view.cellRect(target.startFrame).left();
        QVERIFY(side < 0 ? sliver.right() <= start + 0.5 : sliver.left() >= start - 0.5);
        // 8 ms of a 32 ms frame: a quarter of the frame's width.
        QVERIFY(qAbs(sliver.width() - view.cellRect(0).width() / 4) < 1);
        const QImage image = view.grab().toImage();
        QCOMPARE(image.pixelColor(sliver.center().toPoint()), EdgeView::sliverColour());
    }

    // Nothing to write, or no stream: nothing drawn.
    void nothingShown()
    {
        const StreamInfo info = ac3Info();
        EdgeView view(EdgeView::Edge::End);
        view.resize(400, view.sizeHint().height());
        view.setTarget(info, computeTarget(info, Settings{0, 0, 2.0, 1.0}));
        QCOMPARE(view.shownCount(), 0);
        view.setTarget(StreamInfo{}, Target{});
        QCOMPARE(view.cellAt(0), Cell::None);
        QCOMPARE(view.cellRect(0), QRectF());
    }
};

QTEST_MAIN(EdgeViewTest)
#include "edgeview_test.moc"
