// SPDX-License-Identifier: GPL-3.0-or-later
// Runs that cannot be lost: an existing output is replaced only when the user says so, and the
// window closed (Escape, its close button) during a run asks whether to abort it; aborted, the run
// takes its own abort path and the window closes when it has ended.

#include <QDir>
#include <QFileInfo>
#include <QtTest>

#include "streamfixture.h"
#include "values/runresult.h"
#include "windowfixture.h"

namespace {

// The AC3 fixture's frames are 128 bytes of 32 ms.
constexpr int frameBytes = 128;

QStringList filesIn(const QTemporaryDir& dir)
{
    return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

}  // namespace

class LastRunTest : public QObject {
    Q_OBJECT

    std::unique_ptr<WindowFixture> f;

private slots:
    void init() { f = std::make_unique<WindowFixture>(); }
    void cleanup() { f.reset(); }

    // The question names the file, its size and its time; Cancel leaves its bytes and runs
    // nothing, Replace runs. No question when there is nothing to replace.
    void overwriteQuestion_data()
    {
        QTest::addColumn<bool>("replace");
        QTest::newRow("cancel") << false;
        QTest::newRow("replace") << true;
    }
    void overwriteQuestion()
    {
        QFETCH(bool, replace);
        const QByteArray stream = makeAc3Stream({}, 20);
        f->setInput(f->write("o.ac3", stream));
        f->retype("startDelayLineEdit", QStringLiteral("64"));
        f->key(Qt::Key_Tab);
        f->button("processButton")->click();
        QVERIFY(f->waitForRun());
        QVERIFY(f->questions.isEmpty());
        const QByteArray first = f->read("o_fixed.ac3");
        QCOMPARE(first.size(), stream.size() + 2 * frameBytes);

        const QByteArray mine = "a file of the user's, not a stream";
        const QString output = f->write("o_fixed.ac3", mine);
        const QFileInfo info(output);
        f->messages.clear();
        f->answers << replace;
        f->button("processButton")->click();
        QVERIFY(f->waitForRun());
        QCOMPARE(f->questions.size(), 1);
        const QString question = f->questions.first();
        QVERIFY2(question.contains(QDir::toNativeSeparators(output)), qPrintable(question));
        QVERIFY2(question.contains(sizeText(double(mine.size()))), qPrintable(question));
        QVERIFY2(question.contains(info.lastModified().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))),
                 qPrintable(question));
        QVERIFY(question.endsWith(QStringLiteral("Replace it?")));
        if (replace) {
            QCOMPARE(f->read("o_fixed.ac3"), first);
            QCOMPARE(f->messages, QStringList{"Halvora: Finished OK!"});
        } else {
            QCOMPARE(f->read("o_fixed.ac3"), mine);
            QVERIFY(f->messages.isEmpty());
        }
    }

    // Escape or the close button during a run (held in its frame loop, its hidden output open)
    // asks. Going on, the run ends as it would have; aborting, the hidden output is removed, the
    // log ends with the abort, and the window closes.
    void closingDuringARun_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::addColumn<bool>("abort");
        QTest::newRow("escape, abort") << true << true;
        QTest::newRow("escape, go on") << true << false;
        QTest::newRow("close, abort") << false << true;
        QTest::newRow("close, go on") << false << false;
    }
    void closingDuringARun()
    {
        QFETCH(bool, escape);
        QFETCH(bool, abort);
        f->setInput(f->write("closing.ac3", makeAc3Stream({}, 2000)));
        RunGate gate(*f->window, 0);
        f->button("processButton")->click();
        QVERIFY(f->window->isRunning());
        gate.waitUntilHeld();
        const QStringList during = filesIn(f->dir);
        QCOMPARE(during.size(), 3);  // the input, the log and the hidden output
        f->answers << abort;
        if (escape)
            f->key(Qt::Key_Escape);
        else
            f->window->close();
        QCOMPARE(f->questions.size(), 1);
        QVERIFY(f->questions.first().startsWith(QStringLiteral("A run is under way.")));
        QVERIFY(f->window->isVisible());  // until the run has ended
        gate.open();
        QVERIFY(f->waitForRun());
        const QByteArray log = f->read("closing_log.txt");
        if (abort) {
            QVERIFY(!f->window->isVisible());
            QVERIFY(f->messages.isEmpty());
            QCOMPARE(filesIn(f->dir), (QStringList{"closing.ac3", "closing_log.txt"}));
            QVERIFY2(log.endsWith("Number of Errors= 0\nRun aborted: the output was not written.\n"), log.constData());
        } else {
            QVERIFY(f->window->isVisible());
            QCOMPARE(f->messages, QStringList{"Halvora: Finished OK!"});
            QCOMPARE(filesIn(f->dir), (QStringList{"closing.ac3", "closing_fixed.ac3", "closing_log.txt"}));
            QVERIFY(f->read("closing_fixed.ac3") == f->read("closing.ac3"));
        }
    }
};

QTEST_MAIN(LastRunTest)
#include "lastrun_test.moc"
