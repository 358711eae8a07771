// SPDX-License-Identifier: GPL-3.0-or-later
// Runs from the window: what the status says after one, failures with their reasons, inputs
// that hold no stream, ABORT, the files held still during a run (closing during one: lastrun_test), and files dropped
// on the paths.

#include <QLabel>
#include <QMimeData>
#include <QProgressBar>
#include <QTimer>
#include <QUrl>
#include <QtTest>

#include "dragdroplineedit.h"
#include "streamfixture.h"
#include "timelinestrip.h"
#include "windowfixture.h"

class RunTest : public QObject {
    Q_OBJECT

    std::unique_ptr<WindowFixture> f;

    void drop(QWidget* target, const QList<QUrl>& urls)
    {
        QMimeData data;
        data.setUrls(urls);
        QDropEvent event(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        // Straight to the widget: the application's drop routing wants a drag in progress.
        static_cast<QObject*>(target)->event(&event);
    }

private slots:
    void init() { f = std::make_unique<WindowFixture>(); }
    void cleanup() { f.reset(); }

    // After a run the status says what was written where, what the log counted and where the
    // log is; Open log opens it.
    void statusAfterARun_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("written");
        QTest::newRow("ac3") << "song delay 64ms.ac3" << makeAc3Stream({}, 300) << "Frames written: 302.";
        QTest::newRow("wav") << "voice delay 1ms.wav" << wavBytes(4800) << "Samples written: 4848.";
    }
    void statusAfterARun()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, written);
        f->setInput(f->write(name, bytes));
        QVERIFY(f->button("processButton")->isEnabled());
        QTest::mouseClick(f->button("processButton"), Qt::LeftButton);
        QVERIFY(f->waitForRun());
        QCOMPARE(f->messages, QStringList{"Halvora: Finished OK!"});
        QCOMPARE(f->icons.last(), QMessageBox::Information);
        const QString base = f->dir.filePath(name.left(name.lastIndexOf('.')));
        const QString output = base + "_fixed." + QFileInfo(name).suffix();
        const QString log = base + "_log.txt";
        QCOMPARE(f->status(), "Finished OK. Written: " + output + "\n" + written + " Errors counted: 0.\nLog: " + log);
        QVERIFY(QFileInfo(output).size() > bytes.size());
        QVERIFY(f->read(QFileInfo(log).fileName()).endsWith("Number of Errors= 0\n"));
        QVERIFY(f->button("processButton")->isEnabled());
        QVERIFY(f->button("quitButton")->isEnabled());
        QVERIFY(!f->button("abortButton")->isEnabled());
        QCOMPARE(f->find<QProgressBar>("progressBar")->value(), 0);
        QVERIFY(f->find<QLabel>("progressLabel")->text().isEmpty());

        QTest::mouseClick(f->button("openLogButton"), Qt::LeftButton);
        QCOMPARE(f->opened, QStringList{log});
        // A new input: the last run's words go; the delay of the last name is not this file's.
        f->setInput(f->write("next.ac3", makeAc3Stream({}, 4)));
        QVERIFY2(f->status().startsWith("The start delay is 0:"), qPrintable(f->status()));
        QVERIFY(!f->button("openLogButton")->isEnabled());
    }

    void processNeedsBothPaths()
    {
        f->button("processButton")->setEnabled(true);
        QTest::mouseClick(f->button("processButton"), Qt::LeftButton);
        QCOMPARE(f->messages, QStringList{"Halvora: Error: fill in the input file path."});
        f->setInput(f->write("x.ac3", makeAc3Stream({}, 4)));
        f->edit("outputFileLineEdit")->clear();
        QTest::mouseClick(f->button("processButton"), Qt::LeftButton);
        QCOMPARE(f->messages.last(), QStringLiteral("Halvora: Error: fill in the output file path."));
        QVERIFY(!f->window->isRunning());
    }

    void outputNamingTheInputIsRefused()
    {
        const QByteArray stream = makeAc3Stream({}, 10);
        f->setInput(f->write("z.ac3", stream));
        f->edit("outputFileLineEdit")->setText(f->dir.path() + "/./z.ac3");
        QTest::mouseClick(f->button("processButton"), Qt::LeftButton);
        QCOMPARE(f->messages, QStringList{"Halvora: Error: The output file would overwrite the input file!"});
        QVERIFY(!f->window->isRunning());
        QCOMPARE(f->read("z.ac3"), stream);
        QVERIFY(!QFile::exists(f->dir.filePath("z_log.txt")));
    }

    // A run that fails says why, in a warning and in the status.
    void failuresGiveTheirReason_data()
    {
        QTest::addColumn<QString>("output");  // relative to the folder, or absolute
        QTest::addColumn<QString>("setUp");
        QTest::addColumn<QString>("reason");
        QTest::newRow("outputFolderMissing") << "no/such/folder/out.ac3"
                                             << ""
                                             << "Cannot write the output " + QString("%1/no/such/folder/out.ac3");
        QTest::newRow("fullDisk") << "/dev/full"
                                  << ""
                                  << "The output /dev/full could not be written completely: No space left on device";
        QTest::newRow("logCannotBeWritten") << "out.ac3"
                                            << "logIsAFolder"
                                            << "Cannot write the log %1/in_log.txt: Is a directory";
        QTest::newRow("inputVanished") << "out.ac3"
                                       << "removeInput"
                                       << "Cannot read the input %1/in.ac3: No such file or directory";
    }
    void failuresGiveTheirReason()
    {
        QFETCH(QString, output);
        QFETCH(QString, setUp);
        QFETCH(QString, reason);
        reason = reason.arg(f->dir.path());
        const QString input = f->write("in.ac3", makeAc3Stream({}, 10));
        f->setInput(input);
        f->edit("outputFileLineEdit")->setText(output.startsWith('/') ? output : f->dir.filePath(output));
        if (setUp == "logIsAFolder") QVERIFY(QDir(f->dir.path()).mkdir("in_log.txt"));
        if (setUp == "removeInput") QVERIFY(QFile::remove(input));
        QTest::mouseClick(f->button("processButton"), Qt::LeftButton);
        QVERIFY(f->waitForRun());
        QCOMPARE(f->messages.size(), 1);
        QVERIFY2(f->messages.first().startsWith("Halvora: Error: finished with error!\n\n" + reason),
                 qPrintable(f->messages.first()));
        QCOMPARE(f->icons.first(), QMessageBox::Warning);
        // The status gives the same sentence.
        QVERIFY2(f->status().startsWith("Finished with error. " + reason), qPrintable(f->status()));
        // A run refused before its log (the log's place taken, the input gone) writes none.
        if (setUp == "logIsAFolder" || setUp == "removeInput") {
            QVERIFY2(f->status().endsWith("No log was written."), qPrintable(f->status()));
            QVERIFY(!f->button("openLogButton")->isEnabled());
        } else {
            QVERIFY(f->status().endsWith("\nLog: " + f->dir.filePath("in_log.txt")));
        }
    }

    // PROCESS is there only while the current input's analysis found a stream: never with the
    // figures of the file before.
    void inputsThatHoldNoStream_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason");
        QByteArray badWav = wavBytes(100);
        badWav[32] = badWav[33] = '\0';  // block align 0
        QTest::newRow("wavBytesNamedAc3")
            << "b.ac3" << wavBytes(4800) << "No usable AC3 stream: it is a WAV file: name it .wav.";
        QTest::newRow("unknownExtension") << "notes.txt" << QByteArray("some text")
                                          << "Halvora reads no .txt files (it reads .ac3, .eac3, .ddp, .ec3, .dd+, "
                                             ".dts, .mpa, .mp2, .mp3, .wav, .aac and .adts).";
        QTest::newRow("noExtension") << "README" << QByteArray("some text")
                                     << "The file name has no extension; Halvora takes the format from it.";
        QTest::newRow("brokenWavHeader") << "h.wav" << badWav
                                         << "No usable WAV stream: the WAV header's block align is 0 (1 to";
        QTest::newRow("folder") << "folder.ac3" << QByteArray() << "This is a folder, not a file.";
    }
    void inputsThatHoldNoStream()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        f->setInput(f->write("good.ac3", makeAc3Stream({}, 10)));
        QVERIFY(f->button("processButton")->isEnabled());
        QVERIFY(f->panel().contains("File is            ac3\n"));

        QString path = f->dir.filePath(name);
        if (name == "folder.ac3")
            QVERIFY(QDir(f->dir.path()).mkdir(name));
        else
            path = f->write(name, bytes);
        f->setInput(path);
        QVERIFY(!f->button("processButton")->isEnabled());
        QCOMPARE(f->panel(),
                 "====== INPUT FILE INFO ===============\nFile is            unknown\n"
                 "======================================\n====== TARGET FILE INFO ==============\n"
                 "======================================\n");
        QVERIFY(f->find<TimelineStrip>("timelineStrip")->segments().isEmpty());
        QVERIFY2(f->status().startsWith(reason), qPrintable(f->status()));
        QCOMPARE(f->checkedCrc(), QStringLiteral("ignoreRadioButton"));
        QVERIFY(!f->radio("silenceRadioButton")->isEnabled());
        // Neither Return nor an edit brings PROCESS back.
        f->retype("startDelayLineEdit", QStringLiteral("32"));
        f->key(Qt::Key_Return);
        QVERIFY(!f->button("processButton")->isEnabled());
        QVERIFY(!f->window->isRunning());
        QVERIFY(f->messages.isEmpty());
        const QString base =
            path.left(path.lastIndexOf('.') > path.lastIndexOf('/') ? path.lastIndexOf('.') : path.size());
        QVERIFY(!QFile::exists(base + "_log.txt"));
        QVERIFY(QDir(f->dir.path()).entryList(QDir::Files).filter("_fixed").isEmpty());
    }

    // The same path, new bytes: the next analysis decides, not the one before.
    void aFileThatChangesUnderTheWindow()
    {
        const QString path = f->write("c.ac3", makeAc3Stream({}, 10));
        f->setInput(path);
        QVERIFY(f->button("processButton")->isEnabled());
        f->write("c.ac3", wavBytes(4800));
        f->retype("startDelayLineEdit", QStringLiteral("32"));
        f->key(Qt::Key_Tab);
        QVERIFY(f->waitForAnalysis());
        QVERIFY(!f->button("processButton")->isEnabled());
        QVERIFY2(f->status().startsWith("No usable AC3 stream: it is a WAV file"), qPrintable(f->status()));
    }

    // ABORT: the run stops, the status says so at once (no "100 %" under "Aborted!"), and the
    // paths could not be changed while it ran.
    void abortInTheMiddle()
    {
        f->setInput(f->write("long.ac3", makeAc3Stream({}, 400000)));  // 51 MB
        QString progressAtTheMessage;
        f->window->showMessage = [&](QMessageBox::Icon, const QString&, const QString& text) {
            f->messages << text;
            progressAtTheMessage = f->find<QLabel>("progressLabel")->text();
        };
        // ABORT is pressed as soon as the progress bar moves; the run waits at that point until
        // it was, with most of the run ahead.
        RunGate gate(*f->window, 1);
        bool lockedWhileRunning = false;
        QObject::connect(
            f->find<QProgressBar>("progressBar"), &QProgressBar::valueChanged, f->window.get(), [&](int value) {
                if (value <= 0 || !f->button("abortButton")->isEnabled()) return;
                lockedWhileRunning =
                    !f->edit("inputFileLineEdit")->isEnabled() && !f->edit("outputFileLineEdit")->isEnabled() &&
                    !f->button("inputBrowseButton")->isEnabled() && !f->button("outputBrowseButton")->isEnabled();
                f->button("abortButton")->click();
                gate.open();
            });
        QTest::mouseClick(f->button("processButton"), Qt::LeftButton);
        QVERIFY(f->window->isRunning());
        QVERIFY(!f->button("quitButton")->isEnabled());
        QVERIFY(!f->button("processButton")->isEnabled());
        QVERIFY(f->waitForRun());
        QCOMPARE(f->messages, QStringList{"Aborted!"});
        QCOMPARE(progressAtTheMessage, QString());
        QVERIFY(lockedWhileRunning);
        QVERIFY(f->edit("inputFileLineEdit")->isEnabled());
        QVERIFY(f->status().startsWith("Aborted."));
        // An aborted run leaves no output, and its log says so.
        QVERIFY(!QFileInfo::exists(f->dir.filePath("long_fixed.ac3")));
        QVERIFY(f->read("long_log.txt").endsWith("Number of Errors= 0\nRun aborted: the output was not written.\n"));
    }

    void drops()
    {
        const QString one = f->write("dropped delay 32ms.ac3", makeAc3Stream({}, 8));
        auto* output = f->find<DragDropLineEdit>("outputFileLineEdit");
        drop(output, {QUrl::fromLocalFile(one)});
        QCOMPARE(f->edit("inputFileLineEdit")->text(), QDir::toNativeSeparators(one));
        QCOMPARE(f->edit("startDelayLineEdit")->text(), QStringLiteral("32"));
        QVERIFY(f->messages.isEmpty());
        drop(output, {QUrl::fromLocalFile(one), QUrl::fromLocalFile(one)});
        QCOMPARE(f->messages, QStringList{"Halvora: Error: only one file at a time!"});
        // Plain text is refused at drag enter, files are taken.
        QMimeData text;
        text.setText("hello");
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
        enter.ignore();
        static_cast<QObject*>(output)->event(&enter);
        QVERIFY(!enter.isAccepted());
        QMimeData files;
        files.setUrls({QUrl::fromLocalFile(one)});
        QDragEnterEvent fileEnter(QPoint(5, 5), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
        fileEnter.ignore();
        static_cast<QObject*>(output)->event(&fileEnter);
        QVERIFY(fileEnter.isAccepted());
    }

    // The "only one file at a time" box belongs to the window.
    void dropWarningHasTheWindowAsParent()
    {
        DragDropLineEdit field(f->window.get());  // with the warning as built
        QWidget* parent = nullptr;
        QString text;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            parent = box->parentWidget();
            text = box->text();
            box->accept();
        });
        const QString one = f->write("x.ac3", makeAc3Stream({}, 2));
        drop(&field, {QUrl::fromLocalFile(one), QUrl::fromLocalFile(one)});
        QCOMPARE(text, QStringLiteral("Error: only one file at a time!"));
        QCOMPARE(parent, f->window.get());
    }
};

QTEST_MAIN(RunTest)
#include "run_test.moc"
