// SPDX-License-Identifier: GPL-3.0-or-later
// The window on a screen of 1600x1000 pixels at the scale factor ctest sets (QT_SCALE_FACTOR 1,
// 1.5 and 2: a screen of 1600x1000, about 1067x667 and 800x500 logical pixels): it never opens
// larger than the screen's available area, and where the height runs out the form scrolls, so that
// PROCESS and Quit can still be reached.

#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

#include "windowfixture.h"

class ScreenFitTest : public QObject {
    Q_OBJECT

private slots:
    void fitsTheScreen()
    {
        WindowFixture f;
        const QScreen* screen = f.window->screen();
        QVERIFY(screen);
        const QRect available = screen->availableGeometry();
        const double factor =
            qEnvironmentVariableIsSet("QT_SCALE_FACTOR") ? qEnvironmentVariable("QT_SCALE_FACTOR").toDouble() : 1.0;
        QCOMPARE(available.size(), (QSize(1600, 1000) / factor));
        QVERIFY2(available.contains(QRect(available.topLeft(), f.window->frameGeometry().size())),
                 qPrintable(QStringLiteral("%1x%2 in %3x%4")
                                .arg(f.window->frameGeometry().width())
                                .arg(f.window->frameGeometry().height())
                                .arg(available.width())
                                .arg(available.height())));
        QVERIFY(f.window->minimumSizeHint().width() <= available.width());
        QVERIFY(f.window->minimumSizeHint().height() <= available.height());

        // Every button can be scrolled into view.
        auto* scroll = f.find<QScrollArea>("formScrollArea");
        for (const char* name : {"processButton", "quitButton", "abortButton", "inputBrowseButton"}) {
            QPushButton* button = f.button(name);
            scroll->ensureWidgetVisible(button);
            QCoreApplication::processEvents();
            const QRect shown(button->mapTo(f.window.get(), QPoint(0, 0)), button->size());
            QVERIFY2(scroll->viewport()->geometry().contains(
                         QRect(scroll->viewport()->mapFrom(f.window.get(), shown.topLeft()), shown.size())
                             .translated(scroll->viewport()->pos())),
                     name);
        }
        // Where the screen has the room, the whole form is shown without scrolling; at 2 it has not.
        if (factor == 1.0) {
            QCOMPARE(scroll->verticalScrollBar()->maximum(), 0);
            QCOMPARE(scroll->horizontalScrollBar()->maximum(), 0);
        }
        if (factor == 2.0) QVERIFY(scroll->verticalScrollBar()->maximum() > 0);
    }
};

QTEST_MAIN(ScreenFitTest)
#include "screenfit_test.moc"
