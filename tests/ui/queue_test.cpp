// SPDX-License-Identifier: GPL-3.0-or-later
// Several files dropped or chosen: the list, its runs one after another with each file's own
// delay, their statuses, outputs and logs, ABORT in the middle, clearing; one file as ever.

#include <QDir>
#include <QMimeData>
#include <QTreeWidget>
#include <QUrl>
#include <QtTest>

#include "queueview.h"
#include "severalfilesdrop.h"
#include "streamfixture.h"
#include "windowfixture.h"

using Status = QueueEntry::Status;

class QueueTest : public QObject {
    Q_OBJECT

    std::unique_ptr<WindowFixture> f;

    // A drop as the application delivers it: to the window's filter of drops first, then to the
    // widget. (The application's own routing of drops wants a drag in progress.)
    void drop(QWidget* target, const QStringList& paths)
    {
        QList<QUrl> urls;
        for (const QString& p : paths) urls << QUrl::fromLocalFile(p);
        QMimeData data;
        data.setUrls(urls);
        QDropEvent event(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        auto* filter = static_cast<QObject*>(f->window->findChild<SeveralFilesDrop*>());
        QVERIFY(filter);
        if (!filter->eventFilter(target, &event)) static_cast<QObject*>(target)->event(&event);
    }
    QTreeWidget* list() const { return f->find<QTreeWidget>("queueList"); }
    QString rowText(int row, int column) const { return list()->topLevelItem(row)->text(column); }
    bool listShown() const { return f->find<QueueView>("queueView")->isVisible(); }
    QStringList filesInDir() const { return QDir(f->dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name); }

private slots:
    void init() { f = std::make_unique<WindowFixture>(); }
    void cleanup() { f.reset(); }

    // One good stream, one with a damaged frame, one that is no stream: run to the end.
    void threeFilesRunToTheEnd()
    {
        const QString good = f->write("good delay 64ms.ac3", makeAc3Stream({}, 300));
        QByteArray damagedBytes = makeAc3Stream({}, 300);
        damagedBytes[128 * 100 + 60] = char(damagedBytes[128 * 100 + 60] ^ 0x5a);  // a bad CRC word in frame 101
        const QString damaged = f->write("damaged.ac3", damagedBytes);
        const QString none = f->write("none delay 32ms.ac3", QByteArray(5000, 'x'));
        // The delay typed stays for no file of the list: each has its own.
        f->retype("startDelayLineEdit", "500");
        f->key(Qt::Key_Tab);
        drop(f->edit("inputFileLineEdit"), {good, damaged, none});
        QVERIFY(listShown());
        QCOMPARE(list()->topLevelItemCount(), 3);
        QCOMPARE(rowText(0, 0), "good delay 64ms.ac3");
        QCOMPARE(rowText(0, 1), "64 ms from the name");
        QCOMPARE(rowText(1, 1), "0 ms (none in the name)");
        for (int row = 0; row < 3; ++row) QCOMPARE(rowText(row, 2), "Waiting");
        QVERIFY(f->edit("inputFileLineEdit")->text().isEmpty());
        QVERIFY(f->button("processButton")->isEnabled());
        QVERIFY(f->radio("silenceRadioButton")->isChecked());

        QTest::mouseClick(f->button("processButton"), Qt::LeftButton);
        QVERIFY(f->window->isRunning());
        QVERIFY(!f->button("clearQueueButton")->isEnabled());
        QVERIFY(f->waitForRun());

        const std::vector<QueueEntry>& e = f->window->fileQueue().entries();
        QCOMPARE(e[0].status, Status::Ok);
        QCOMPARE(e[0].errors, 0);
        QCOMPARE(rowText(0, 2), "OK");
        QCOMPARE(e[1].status, Status::Ok);
        QVERIFY(e[1].errors > 0);
        QCOMPARE(rowText(1, 2), QString("OK, %1 errors counted").arg(e[1].errors));
        QCOMPARE(e[2].status, Status::Failed);
        QVERIFY(rowText(2, 2).startsWith("Error: "));
        QVERIFY(!e[2].reason.isEmpty());
        // 64 ms is two frames of 32 ms in front; no delay, none.
        QCOMPARE(f->read("good delay 64ms_fixed.ac3").size(), qsizetype{302 * 128});
        QCOMPARE(f->read("damaged_fixed.ac3").size(), qsizetype{300 * 128});
        QVERIFY(f->read("good delay 64ms_log.txt").endsWith("Number of Errors= 0\n"));
        QVERIFY(f->read("damaged_log.txt").contains("Number of Errors= " + QByteArray::number(e[1].errors)));
        QVERIFY(!QFileInfo::exists(f->dir.filePath("none delay 32ms_fixed.ac3")));
        QCOMPARE(f->messages.size(), 1);
        QVERIFY(f->messages[0].startsWith("Halvora: Error: finished with error!"));
        QVERIFY(f->status().startsWith("List finished: 2 OK, 1 with an error."));
        // A finished list: nothing more to run; cleared, the window is as it was.
        QVERIFY(!f->button("processButton")->isEnabled());
        QVERIFY(f->button("clearQueueButton")->isEnabled());
        QTest::mouseClick(f->button("clearQueueButton"), Qt::LeftButton);
        QVERIFY(!listShown());
        QVERIFY(f->window->fileQueue().isEmpty());
        f->setInput(good);
        QVERIFY(!listShown());
        QCOMPARE(f->edit("startDelayLineEdit")->text(), "64");
    }

    // ABORT during the first file: its hidden output goes, the rest are not run.
    void abortStopsTheCurrentAndTheRest()
    {
        const QStringList files{f->write("one.ac3", makeAc3Stream({}, 400000)),  // 51 MB
                                f->write("two.ac3", makeAc3Stream({}, 8)), f->write("three.ac3", makeAc3Stream({}, 8))};
        const QStringList before = filesInDir();
        drop(f->edit("outputFileLineEdit"), files);
        QCOMPARE(list()->topLevelItemCount(), 3);
        RunGate gate(*f->window, 1);
        QTest::mouseClick(f->button("processButton"), Qt::LeftButton);
        gate.waitUntilHeld();
        QCoreApplication::processEvents();
        QCOMPARE(rowText(0, 2), "Running");
        QVERIFY(f->button("abortButton")->isEnabled());
        QTest::mouseClick(f->button("abortButton"), Qt::LeftButton);
        gate.open();
        QVERIFY(f->waitForRun());
        const std::vector<QueueEntry>& e = f->window->fileQueue().entries();
        QCOMPARE(e[0].status, Status::Aborted);
        QCOMPARE(e[1].status, Status::NotRun);
        QCOMPARE(e[2].status, Status::NotRun);
        QCOMPARE(rowText(1, 2), "Not run");
        QCOMPARE(f->messages, QStringList{"Halvora: Aborted!"});
        QVERIFY(f->read("one_log.txt").endsWith("Run aborted: the output was not written.\n"));
        // Nothing else was written: no output, hidden or not, and no log of the files not run.
        QStringList expected = before + QStringList{"one_log.txt"};
        expected.sort();
        QCOMPARE(filesInDir(), expected);
        QVERIFY(f->status().startsWith("List aborted: 0 OK, 0 with an error, 3 aborted or not run."));
    }

    // Escape during a list, answered "abort and close": the list stops as ABORT stops it and the
    // window closes, with no "Aborted!" box; a window left open would ask nothing at the next run.
    void escapeDuringAListAbortsAndCloses()
    {
        const QStringList files{f->write("one.ac3", makeAc3Stream({}, 400000)),  // 51 MB
                                f->write("two.ac3", makeAc3Stream({}, 8))};
        const QStringList before = filesInDir();
        drop(f->edit("inputFileLineEdit"), files);
        RunGate gate(*f->window, 1);
        QTest::mouseClick(f->button("processButton"), Qt::LeftButton);
        gate.waitUntilHeld();
        f->answers << true;
        f->key(Qt::Key_Escape);
        QCOMPARE(f->questions.size(), 1);
        QVERIFY(f->window->isVisible());  // until the list has stopped
        gate.open();
        QVERIFY(f->waitForRun());
        QVERIFY(!f->window->isVisible());
        QVERIFY(f->messages.isEmpty());
        const std::vector<QueueEntry>& e = f->window->fileQueue().entries();
        QCOMPARE(e[0].status, Status::Aborted);
        QCOMPARE(e[1].status, Status::NotRun);
        QVERIFY(f->read("one_log.txt").endsWith("Run aborted: the output was not written.\n"));
        QStringList expected = before + QStringList{"one_log.txt"};
        expected.sort();
        QCOMPARE(filesInDir(), expected);
    }

    // One file dropped or chosen is the window's input, as ever: no list.
    void oneFileAsEver()
    {
        const QString one = f->write("single delay 32ms.ac3", makeAc3Stream({}, 8));
        drop(f->edit("inputFileLineEdit"), {one});
        QVERIFY(f->waitForAnalysis());
        QCOMPARE(f->edit("inputFileLineEdit")->text(), QDir::toNativeSeparators(one));
        QVERIFY(!listShown());
        QVERIFY(f->window->fileQueue().isEmpty());
        QTest::mouseClick(f->button("processButton"), Qt::LeftButton);
        QVERIFY(f->waitForRun());
        QCOMPARE(f->messages, QStringList{"Halvora: Finished OK!"});
        QVERIFY(f->status().startsWith("Finished OK."));
    }

    // The open dialog takes several files: they make a list; a file dropped then joins it.
    void chosenTogether()
    {
        const QString a = f->write("a.ac3", makeAc3Stream({}, 8));
        const QString b = f->write("b delay 32ms.ac3", makeAc3Stream({}, 8));
        const QString c = f->write("c.wav", wavBytes(480));
        f->window->chooseInputFiles = [&](const QString&, const QString&, const QString&) { return QStringList{a, b}; };
        QTest::mouseClick(f->button("inputBrowseButton"), Qt::LeftButton);
        QVERIFY(listShown());
        QCOMPARE(list()->topLevelItemCount(), 2);
        drop(f->edit("inputFileLineEdit"), {c});
        QCOMPARE(list()->topLevelItemCount(), 3);
        QVERIFY(!f->window->isAnalysing());
        QTest::mouseClick(f->button("processButton"), Qt::LeftButton);
        QVERIFY(f->waitForRun());
        for (const QueueEntry& e : f->window->fileQueue().entries()) QCOMPARE(e.status, Status::Ok);
        QCOMPARE(f->read("b delay 32ms_fixed.ac3").size(), qsizetype{9 * 128});
        QCOMPARE(f->messages, QStringList{"Halvora: Finished OK!"});
    }
};

QTEST_MAIN(QueueTest)
#include "queue_test.moc"
