// SPDX-License-Identifier: GPL-3.0-or-later
// The keyboard: Return presses a focused button and only finishes an edit anywhere else,
// Ctrl+Return is PROCESS, keypad Enter does nothing, Escape closes the window.

#include <QtTest>

#include "streamfixture.h"
#include "windowfixture.h"

class KeysTest : public QObject {
    Q_OBJECT

    std::unique_ptr<WindowFixture> f;
    int inputDialogs = 0;
    int outputDialogs = 0;

private slots:
    void init()
    {
        f = std::make_unique<WindowFixture>();
        inputDialogs = outputDialogs = 0;
        f->window->chooseInputFile = [this](const QString&, const QString&, const QString&) {
            ++inputDialogs;
            return QString();
        };
        f->window->chooseOutputFile = [this](const QString&, const QString&, const QString&) {
            ++outputDialogs;
            return QString();
        };
        f->setInput(f->write("k.ac3", makeAc3Stream({}, 20)));
        f->edit("inputFileLineEdit")->setFocus(Qt::TabFocusReason);
    }
    void cleanup() { f.reset(); }

    // Return on a Browse button opens its dialog and writes nothing.
    void returnOnABrowseButton()
    {
        f->key(Qt::Key_Tab);
        QCOMPARE(f->focused(), QStringLiteral("inputBrowseButton"));
        f->key(Qt::Key_Return);
        QCOMPARE(inputDialogs, 1);
        f->key(Qt::Key_Tab);
        f->key(Qt::Key_Tab);
        QCOMPARE(f->focused(), QStringLiteral("outputBrowseButton"));
        f->key(Qt::Key_Return);
        QCOMPARE(outputDialogs, 1);
        QVERIFY(!f->window->isRunning());
        QVERIFY(f->messages.isEmpty());
        QVERIFY(!QFile::exists(f->dir.filePath("k_fixed.ac3")));
    }

    // Return on a focused Quit quits, it does not run.
    void returnOnQuit()
    {
        f->button("quitButton")->setFocus(Qt::TabFocusReason);
        f->key(Qt::Key_Return);
        QVERIFY(!f->window->isVisible());
        QVERIFY(!f->window->isRunning());
        QVERIFY(!QFile::exists(f->dir.filePath("k_fixed.ac3")));
    }

    // Anywhere but on a button Return only finishes the edit: confirming a value never starts a
    // run, nor replaces a file. Ctrl+Return is PROCESS; the keypad's Enter is not.
    void returnElsewhereOnlyFinishesTheEdit_data()
    {
        QTest::addColumn<QString>("focus");
        QTest::newRow("inputPath") << "inputFileLineEdit";
        QTest::newRow("panel") << "infoTextEdit";
        QTest::newRow("checkBox") << "cutFileCheckBox";
        QTest::newRow("numberField") << "endDelayLineEdit";
        QTest::newRow("radioButton") << "silenceRadioButton";
    }
    void returnElsewhereOnlyFinishesTheEdit()
    {
        QFETCH(QString, focus);
        f->window->findChild<QWidget*>(focus)->setFocus(Qt::TabFocusReason);
        QCOMPARE(f->focused(), focus);
        f->key(Qt::Key_Enter, Qt::KeypadModifier);
        f->key(Qt::Key_Return);
        QVERIFY(!f->window->isRunning());
        QVERIFY(f->messages.isEmpty());
        QVERIFY(!QFile::exists(f->dir.filePath("k_fixed.ac3")));
        f->key(Qt::Key_Return, Qt::ControlModifier);
        QVERIFY(f->waitForRun());
        QCOMPARE(f->messages, QStringList{"Halvora: Finished OK!"});
        QCOMPARE(f->read("k_fixed.ac3"), f->read("k.ac3"));
    }

    // Ctrl+Return is PROCESS on a focused button too: it neither quits nor opens a dialog.
    void ctrlReturnOnAButtonProcesses_data()
    {
        QTest::addColumn<QString>("focus");
        QTest::newRow("quit") << "quitButton";
        QTest::newRow("browse") << "inputBrowseButton";
    }
    void ctrlReturnOnAButtonProcesses()
    {
        QFETCH(QString, focus);
        f->window->findChild<QWidget*>(focus)->setFocus(Qt::TabFocusReason);
        QCOMPARE(f->focused(), focus);
        f->key(Qt::Key_Return, Qt::ControlModifier);
        QVERIFY(f->window->isVisible());
        QCOMPARE(inputDialogs, 0);
        QVERIFY(f->waitForRun());
        QCOMPARE(f->messages, QStringList{"Halvora: Finished OK!"});
        QCOMPARE(f->read("k_fixed.ac3"), f->read("k.ac3"));
    }

    // No stream, no PROCESS: Return does nothing.
    void returnWithoutAStream()
    {
        f->setInput(f->write("k2.ac3", wavBytes(1000)));
        QVERIFY(!f->button("processButton")->isEnabled());
        f->key(Qt::Key_Return);
        QVERIFY(!f->window->isRunning());
        QVERIFY(f->messages.isEmpty());
        QVERIFY(!QFile::exists(f->dir.filePath("k2_fixed.ac3")));
    }

    void escapeCloses()
    {
        f->key(Qt::Key_Escape);
        QVERIFY(!f->window->isVisible());
    }
};

QTEST_MAIN(KeysTest)
#include "keys_test.moc"
