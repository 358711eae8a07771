// The window, offscreen: the form as built, every slot's behaviour, a whole run with its message,
// ABORT, the keys, and files dropped onto the path fields. Message boxes go to a list instead of
// waiting for a click.

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QUrl>
#include <QtTest>

#include "dragdroplineedit.h"
#include "halvora.h"
#include "streamfixture.h"

// Drives one real window per test with simulated keys, clicks and drops, then reads back the
// widgets, the collected messages and the files a run leaves on disk. Qt Test calls init before
// and cleanup after each test function and each data row, so no widget state carries over, while
// the temporary folder is shared by the whole program and tests must not rely on it being empty.
// Loading an input is done by setting the text of the input field, and the results are checked on
// the next line without waiting. A run goes on after the click that starts it, so its files and
// messages may be read only after waitForRun.
class HalvoraTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<Halvora> window;
    QStringList messages;  // "title: text"
    // Lives as long as the test object, not one test: files written by earlier tests are still
    // here, which is why tests use file names of their own.
    QTemporaryDir dir;

    // Never returns null: a wrong name or a wrong widget type ends the whole program through
    // qFatal, so callers use the result unchecked. The search covers nested children, as findChild
    // is recursive by default.
    template <typename T>
    T* find(const char* name) const
    {
        T* w = window->findChild<T*>(QString::fromLatin1(name));
        if (!w) qFatal("no widget %s", name);
        return w;
    }
    QLineEdit* edit(const char* name) const { return find<QLineEdit>(name); }
    QRadioButton* radio(const char* name) const { return find<QRadioButton>(name); }
    QPushButton* button(const char* name) const { return find<QPushButton>(name); }

    // Replaces a file of the same name. The QFile is closed, and so flushed, when it goes out of
    // scope, so the bytes are on disk before the caller hands the path to the window.
    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return path;
    }
    // Gives the object name of the checked button, so a failed comparison prints which choice was
    // found. Empty if none is checked.
    QString checkedCrc() const
    {
        for (const char* name : {"ignoreRadioButton", "fixRadioButton", "silenceRadioButton", "skipRadioButton"})
            if (radio(name)->isChecked()) return QString::fromLatin1(name);
        return {};
    }
    // Types into an edit as a user does, so that textEdited is emitted.
    void retype(const char* name, const QString& text)
    {
        QLineEdit* e = edit(name);
        e->setFocus();
        // With everything selected, the first key typed replaces the old text. An empty text has
        // no key to send, hence the Backspace that deletes the selection.
        e->selectAll();
        if (text.isEmpty())
            QTest::keyClick(e, Qt::Key_Backspace);
        else
            QTest::keyClicks(e, text);
    }
    // Keeps the event loop turning while it polls, for at most 60 seconds, so the window can
    // handle the end of the run. A timeout marks the test as failed but returns only from this
    // helper: the caller's next lines still execute.
    void waitForRun() { QTRY_VERIFY_WITH_TIMEOUT(!window->isRunning(), 60000); }

private slots:
    void init()
    {
        window = std::make_unique<Halvora>();
        messages.clear();
        // Set before the window is shown or used, so that no box can open and block the test. The
        // lambda holds the test object, which outlives each window.
        window->showMessage = [this](QMessageBox::Icon, const QString& title, const QString& text) {
            messages << title + QStringLiteral(": ") + text;
        };
        // The path fields report through a hook of their own. Both kinds of message land in the
        // same list, so a test can compare the whole list and catch an unexpected one from either
        // source.
        for (auto* e : {find<DragDropLineEdit>("inputFileLineEdit"), find<DragDropLineEdit>("outputFileLineEdit")})
            e->showWarning = [this](const QString& title, const QString& text) { messages << title + ": " + text; };
        window->show();
    }
    // Runs after a failed test too, so a window left in an odd state never reaches the next one.
    void cleanup() { window.reset(); }

    void formAsBuilt_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("toolTip");
        // One row per widget: object name, caption or content, enabled state at start, tool tip.
        // The order of the values streamed below must match the order of the columns above, as
        // QFETCH goes by column name but the rows are filled by position.
        const struct {
            const char* name;
            const char* text;
            bool enabled;
            const char* toolTip;
        } rows[] = {
            {"inputFileGroupBox", "Input file", true, ""},
            {"inputBrowseButton", "Browse", true, ""},
            {"outputFileGroupBox", "Output file", true, ""},
            {"outputBrowseButton", "Browse", false, ""},
            {"infoGroupBox", "Info", true, ""},
            {"cuttingGroupBox", "Cutting", true, ""},
            {"cutFileCheckBox", "Cut file", true, ""},
            {"startCuttingLabel", "Start (msec)", true, ""},
            {"startCuttingLineEdit", "0", true, ""},
            {"endCuttingLabel", "End (msec)", true, ""},
            {"endCuttingLineEdit", "0", true, ""},
            {"delayGroupBox", "Delay", true, ""},
            {"originalLengthCheckBox", "Original Length", true, ""},
            {"startDelayLabel", "Start (msec)", true, ""},
            {"startDelayLineEdit", "0", true, ""},
            {"endDelayLabel", "End (msec)", true, ""},
            {"endDelayLineEdit", "0", true, ""},
            {"crcErrorsGroupBox", "CRC errors", true, ""},
            {"ignoreRadioButton", "Ignore", false, "Ignore CRC errors"},
            {"fixRadioButton", "Fix", false, "Replace bad CRCs with calculated CRC"},
            {"silenceRadioButton", "Silence", false, "Replace an errored frame with a silenced one"},
            {"skipRadioButton", "Skip", false, "Skip CRC errored frames"},
            {"statusGroupBox", "Status", true, ""},
            {"progressLabel", "", true, ""},
            {"abortButton", "ABORT", false, ""},
            {"processButton", "PROCESS", false, "Use this to generate the file"},
            {"quitButton", "Quit", true, "Use this for...quitting"},
        };
        // The widget's name doubles as the row's name, so a failure report points at the widget.
        for (const auto& r : rows)
            QTest::newRow(r.name) << QString::fromLatin1(r.name) << QString::fromLatin1(r.text) << r.enabled
                                  << QString::fromLatin1(r.toolTip);
    }
    void formAsBuilt()
    {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(bool, enabled);
        QFETCH(QString, toolTip);
        // Searched directly, not with find, so that a missing widget fails its own row instead of
        // ending the program.
        QWidget* w = window->findChild<QWidget*>(name);
        QVERIFY(w);
        // Each kind of widget keeps its text under another property. Push buttons, check boxes and
        // radio buttons all come under QAbstractButton; a widget of none of the four kinds leaves
        // this empty.
        QString shown;
        if (auto* g = qobject_cast<QGroupBox*>(w)) shown = g->title();
        if (auto* b = qobject_cast<QAbstractButton*>(w)) shown = b->text();
        if (auto* l = qobject_cast<QLabel*>(w)) shown = l->text();
        if (auto* e = qobject_cast<QLineEdit*>(w)) shown = e->text();
        QCOMPARE(shown, text);
        QCOMPARE(w->isEnabled(), enabled);
        QCOMPARE(w->toolTip(), toolTip);
    }
    void formDetails()
    {
        // The version is written out here, so this line changes whenever the version in the title
        // does.
        QCOMPARE(window->windowTitle(), QStringLiteral("halvora v1.4.0.0"));
        QCOMPARE(window->objectName(), QStringLiteral("Halvora"));
        QVERIFY(!window->windowIcon().isNull());
        // Ignore is the checked choice although all four buttons are disabled until an input
        // offers them.
        QVERIFY(radio("ignoreRadioButton")->isChecked());
        QCOMPARE(find<QProgressBar>("progressBar")->value(), 0);
        QVERIFY(!find<QProgressBar>("progressBar")->isTextVisible());
        QCOMPARE(edit("startCuttingLineEdit")->maxLength(), 8);
        QCOMPARE(find<QTextEdit>("infoTextEdit")->font().family(), QStringLiteral("Monospace"));
        for (const char* name :
             {"startCuttingLineEdit", "endCuttingLineEdit", "startDelayLineEdit", "endDelayLineEdit"}) {
            QVERIFY(!edit(name)->acceptDrops());
            // The validator takes 0 to 99999999: a minus sign, a letter or a ninth digit cannot be typed.
            retype(name, QStringLiteral("-a123456789"));
            // Traced: "-" and "a" are refused, "1" to "8" are taken, and "9" would be the ninth
            // digit, which leaves 12345678.
            QCOMPARE(edit(name)->text(), QStringLiteral("12345678"));
        }
    }

    void delayFromTheFileName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("delay");
        // A minus sign cannot be typed into this field, but a text set by the program is not held
        // to the validator, so -24 can appear.
        QTest::newRow("negative") << "Movie DELAY -24ms.ac3"
                                  << "-24";
        // The second dot matters: only the part after the last dot is the extension, so the output
        // becomes "track delay 120ms 2.0_fixed.dts".
        QTest::newRow("spaces") << "track delay 120ms 2.0.dts"
                                << "120";
        QTest::newRow("noMs") << "delay.ac3"
                              << "ac3";
        QTest::newRow("noDelay") << "plain.ac3"
                                 << "0";
    }
    void delayFromTheFileName()
    {
        QFETCH(QString, name);
        QFETCH(QString, delay);
        const QString path = write(name, makeAc3Stream({}, 4));
        // The whole reaction happens inside this call: the delay, the output path and the buttons
        // are already updated when it returns.
        edit("inputFileLineEdit")->setText(path);
        QCOMPARE(edit("startDelayLineEdit")->text(), delay);
        // The suggested output sits beside the input: the name up to its last dot, "_fixed", then
        // the same extension.
        QCOMPARE(edit("outputFileLineEdit")->text(),
                 QDir::toNativeSeparators(path.left(path.lastIndexOf('.')) + "_fixed." + QFileInfo(path).suffix()));
        QVERIFY(button("processButton")->isEnabled());
        QVERIFY(button("outputBrowseButton")->isEnabled());
    }

    void crcOptionsByFormat_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("fileType");
        QTest::addColumn<QString>("checked");
        QTest::addColumn<bool>("offered");
        MpegFields protectedLayer2;
        // In an MPEG audio header a protection bit of 0 means that a CRC follows; 1 means there is
        // none.
        protectedLayer2.protection = 0;
        QTest::newRow("ac3") << "a.ac3" << makeAc3Stream({}, 4) << "ac3"
                             << "silenceRadioButton" << true;
        // This row and the next hold the same bytes. Only the extension differs, and with it
        // whether the CRC choices are offered: yes for .mp2, no for .mp3.
        QTest::newRow("layer2AsMp2") << "b.mp2" << makeMpegStream(protectedLayer2, 4) << "mpeg 1 layer 2"
                                     << "silenceRadioButton" << true;
        QTest::newRow("layer2AsMp3") << "c.mp3" << makeMpegStream(protectedLayer2, 4) << "mpeg 1 layer 2"
                                     << "ignoreRadioButton" << false;
        // The extension alone is not enough either: a .mp2 whose frames carry no CRC gets no
        // choices.
        QTest::newRow("layer2WithoutCrc") << "d.mp2" << makeMpegStream({}, 4) << "mpeg 1 layer 2"
                                          << "ignoreRadioButton" << false;
        QTest::newRow("eac3") << "e.eac3" << makeEac3Stream({}, 4) << "eac3"
                              << "ignoreRadioButton" << false;
        QTest::newRow("dts") << "f.dts" << makeDtsStream({}, 4) << "dts"
                             << "ignoreRadioButton" << false;
        // RIFF header, "fmt " chunk (PCM, 2 channels, 48000 Hz, 192000 bytes/s, block 4, 16 bits) and
        // the "data" chunk of 4096 bytes. The literal is split where a hex escape would run on into
        // the next letters.
        const QByteArray wav = QByteArray(
                                   "RIFF\x24\x10\x00\x00WAVEfmt \x10\x00\x00\x00\x01\x00\x02\x00\x80\xBB\x00\x00"
                                   "\x00\xEE\x02\x00\x04\x00\x10\x00"
                                   "data\x00\x10\x00\x00",
                                   44) +
                               QByteArray(4096, '\0');
        // The length of 44 is passed to QByteArray because the header contains zero bytes; without
        // it the text would end at the first of them.
        QTest::newRow("wav") << "h.wav" << wav << "wav"
                             << "ignoreRadioButton" << false;
        // Even a file of no known type gets a panel and an enabled PROCESS button, as the checks
        // common to all rows require.
        QTest::newRow("unknown") << "g.txt" << QByteArray("text") << "unknown"
                                 << "ignoreRadioButton" << false;
    }
    void crcOptionsByFormat()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, fileType);
        QFETCH(QString, checked);
        QFETCH(bool, offered);
        edit("inputFileLineEdit")->setText(write(name, bytes));
        const QString panel = find<QTextEdit>("infoTextEdit")->toPlainText();
        // The fixture is the format the row is about.
        QVERIFY2(panel.contains("File is            " + fileType + "\n"), qPrintable(panel));
        QCOMPARE(checkedCrc(), checked);
        // The Fix button stands for the group here: it is enabled in the rows where the choices
        // are offered.
        QCOMPARE(radio("fixRadioButton")->isEnabled(), offered);
        QVERIFY(button("processButton")->isEnabled());
        QVERIFY(panel.startsWith("====== INPUT FILE INFO"));
        QVERIFY(panel.contains("====== TARGET FILE INFO"));
        // A missing input resets the options.
        edit("inputFileLineEdit")->setText(dir.filePath("missing.ac3"));
        // The row's valid input was loaded just before, so these checks show a real reset: for the
        // rows that had Silence checked, the choice goes back to Ignore.
        QCOMPARE(checkedCrc(), QStringLiteral("ignoreRadioButton"));
        QVERIFY(!radio("silenceRadioButton")->isEnabled());
        QVERIFY(!button("processButton")->isEnabled());
        QVERIFY(find<QTextEdit>("infoTextEdit")->toPlainText().isEmpty());
    }

    void cutAndDelayEdits()
    {
        // Both delays stay 0 until the cut has been checked, so the start frame below comes from
        // the cut alone.
        edit("inputFileLineEdit")->setText(write("clip.ac3", makeAc3Stream({}, 200)));
        retype("endCuttingLineEdit", "3000");
        // The start passes the end of 3000 with its last key, and the end is raised to 5000 with
        // it.
        retype("startCuttingLineEdit", "5000");
        QCOMPARE(edit("endCuttingLineEdit")->text(), QStringLiteral("5000"));
        retype("endCuttingLineEdit", "4");  // below the start: put back at once
        QCOMPARE(edit("endCuttingLineEdit")->text(), QStringLiteral("5000"));
        // An emptied field turns into 0 at once, without losing the focus.
        retype("startDelayLineEdit", "");
        QCOMPARE(edit("startDelayLineEdit")->text(), QStringLiteral("0"));
        find<QCheckBox>("cutFileCheckBox")->setChecked(true);
        // A frame of this stream lasts 32 ms: 5000 / 32 = 156.25, so the target starts at frame
        // 156. The cut was typed while the box was unticked and takes effect when it is ticked.
        QVERIFY(find<QTextEdit>("infoTextEdit")->toPlainText().contains("Start Frame        156\n"));
        find<QCheckBox>("cutFileCheckBox")->setChecked(false);
        QVERIFY(find<QTextEdit>("infoTextEdit")->toPlainText().contains("Start Frame        0\n"));

        // Original Length: the end delay follows the start delay and cannot be edited.
        retype("startDelayLineEdit", "100");
        // Ticking copies the start delay already typed, not only later changes.
        find<QCheckBox>("originalLengthCheckBox")->setChecked(true);
        QCOMPARE(edit("endDelayLineEdit")->text(), QStringLiteral("100"));
        QVERIFY(!edit("endDelayLineEdit")->isEnabled());
        retype("startDelayLineEdit", "250");
        QCOMPARE(edit("endDelayLineEdit")->text(), QStringLiteral("250"));
        // Unticking gives the field back for editing but does not restore an earlier value.
        find<QCheckBox>("originalLengthCheckBox")->setChecked(false);
        QVERIFY(edit("endDelayLineEdit")->isEnabled());
        QCOMPARE(edit("endDelayLineEdit")->text(), QStringLiteral("250"));
    }

    void browseDialogs()
    {
        QStringList folders;
        const QString input = write("browsed.ac3", makeAc3Stream({}, 4));
        // Stands in for the file dialog and notes the folder it was asked to open in. It refers to
        // local variables of this test, so it must not be called once the test has returned.
        window->chooseInputFile = [&](const QString&, const QString& folder, const QString&) {
            folders << folder;
            return input;
        };
        QTest::mouseClick(button("inputBrowseButton"), Qt::LeftButton);
        QCOMPARE(edit("inputFileLineEdit")->text(), input);
        // With no input loaded yet, the first dialog starts in the home folder.
        QCOMPARE(folders, QStringList{QDir::homePath()});
        // The chosen output file becomes the output path, and its folder the next start.
        QDir(dir.path()).mkdir("elsewhere");
        const QString chosen = dir.filePath("elsewhere/mine.ac3");
        window->chooseOutputFile = [&](const QString&, const QString& folder, const QString&) {
            folders << folder;
            return chosen;
        };
        QTest::mouseClick(button("outputBrowseButton"), Qt::LeftButton);
        QCOMPARE(edit("outputFileLineEdit")->text(), chosen);
        // Clicked again only to record where the dialog starts after a choice has been made.
        QTest::mouseClick(button("outputBrowseButton"), Qt::LeftButton);
        // In order: the input dialog at home, the first output dialog in the folder of the loaded
        // input, the second in the folder of the output chosen last.
        QCOMPARE(folders, QStringList({QDir::homePath(), dir.path(), dir.filePath("elsewhere")}));
        // A cancelled dialog changes nothing.
        window->chooseOutputFile = [](const QString&, const QString&, const QString&) { return QString(); };
        // An empty string is what a cancelled dialog returns.
        QTest::mouseClick(button("outputBrowseButton"), Qt::LeftButton);
        QCOMPARE(edit("outputFileLineEdit")->text(), chosen);
    }

    void processNeedsBothPaths()
    {
        // PROCESS is disabled without an input and a disabled button ignores clicks, so it is
        // enabled by force to reach the check made at the click.
        window->findChild<QPushButton*>("processButton")->setEnabled(true);
        QTest::mouseClick(button("processButton"), Qt::LeftButton);
        QCOMPARE(messages, QStringList{"Error: Fill input file path!"});
        edit("inputFileLineEdit")->setText(write("x.ac3", makeAc3Stream({}, 4)));
        // Must come after the input is set, because loading an input fills in the output path.
        edit("outputFileLineEdit")->clear();
        QTest::mouseClick(button("processButton"), Qt::LeftButton);
        QCOMPARE(messages.last(), QStringLiteral("Error: Fill output file path!"));
    }

    void wholeRun()
    {
        const QByteArray stream = makeAc3Stream({}, 300);
        // The name supplies the delay: 64 ms is two frames of 32 ms, which the sizes and counts
        // below build on.
        edit("inputFileLineEdit")->setText(write("song delay 64ms.ac3", stream));
        QCOMPARE(checkedCrc(), QStringLiteral("silenceRadioButton"));
        QTest::mouseClick(button("processButton"), Qt::LeftButton);
        waitForRun();
        QCOMPARE(messages, QStringList{"Info: Finished OK!"});
        QFile out(dir.filePath("song delay 64ms_fixed.ac3"));
        QVERIFY(out.open(QIODevice::ReadOnly));
        // The 300 frames of the input plus two put in front, at 128 bytes each.
        QCOMPARE(out.size(), qint64(stream.size() + 2 * 128));
        // The log is named after the input without its extension, followed by "_log.txt".
        QFile log(dir.filePath("song delay 64ms_log.txt"));
        QVERIFY(log.open(QIODevice::ReadOnly | QIODevice::Text));
        const QString text = QString::fromUtf8(log.readAll());
        QVERIFY(text.startsWith("[Input info]\n"));
        // A negative start frame counts the frames that come before the input's first one: -64 /
        // 32 = -2.
        QVERIFY(text.contains("[Target info]\nStartFrame=-2\n"));
        QVERIFY(text.contains("====== PROCESSING LOG ======================\n"));
        // 300 + 2 frames written. Checking the end of the text also shows that nothing is logged
        // after these lines.
        QVERIFY(text.endsWith("Number of written frames = 302\nNumber of Errors= 0\n"));
        // The window is back in its idle state: PROCESS and Quit are on, ABORT is off and the bar
        // is at 0 again.
        QVERIFY(button("processButton")->isEnabled());
        QVERIFY(button("quitButton")->isEnabled());
        QVERIFY(!button("abortButton")->isEnabled());
        QCOMPARE(find<QProgressBar>("progressBar")->value(), 0);
    }

    void runThatCannotWrite()
    {
        edit("inputFileLineEdit")->setText(write("y.ac3", makeAc3Stream({}, 10)));
        // On Linux this device can be opened, but writing to it fails as on a full disk, so the
        // error comes from writing. It is set after the input, which would otherwise put its
        // suggested name here.
        edit("outputFileLineEdit")->setText("/dev/full");
        QTest::mouseClick(button("processButton"), Qt::LeftButton);
        waitForRun();
        QCOMPARE(messages, QStringList{"Info: Finished with error!"});
        // This time the file cannot even be created, as its folder does not exist. Using the same
        // window also shows that a failed run does not prevent the next one.
        edit("outputFileLineEdit")->setText(dir.filePath("no/such/folder/out.ac3"));
        QTest::mouseClick(button("processButton"), Qt::LeftButton);
        waitForRun();
        QCOMPARE(messages.last(), QStringLiteral("Info: Finished with error!"));
    }

    void outputNamingTheInputIsRefused()
    {
        const QByteArray stream = makeAc3Stream({}, 10);
        const QString input = write("z.ac3", stream);
        edit("inputFileLineEdit")->setText(input);
        // Another spelling of the same file: comparing the two paths as plain text would not find
        // them equal.
        edit("outputFileLineEdit")->setText(dir.path() + "/./z.ac3");
        QTest::mouseClick(button("processButton"), Qt::LeftButton);
        // No waiting is needed, because the refusal comes within the click and no run is started.
        QCOMPARE(messages, QStringList{"Error: The output file would overwrite the input file!"});
        QVERIFY(!window->isRunning());
        QFile f(input);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The input must be untouched byte for byte, and the missing log below shows that the
        // refusal comes before any file is written.
        QCOMPARE(f.readAll(), stream);
        QVERIFY(!QFile::exists(dir.filePath("z_log.txt")));
    }

    void inputsThatHoldNoStream()
    {
        // An unknown extension: PROCESS is offered, the run is refused before anything is
        // written, and ends with an error.
        edit("inputFileLineEdit")->setText(write("notes.txt", "some text"));
        QVERIFY(find<QTextEdit>("infoTextEdit")->toPlainText().contains("File is            unknown\n"));
        QVERIFY(button("processButton")->isEnabled());
        QTest::mouseClick(button("processButton"), Qt::LeftButton);
        waitForRun();
        QCOMPARE(messages, QStringList{"Info: Finished with error!"});
        QVERIFY(!QFile::exists(dir.filePath("notes_fixed.txt")));
        QVERIFY(!QFile::exists(dir.filePath("notes_log.txt")));

        // An input that disappears between the analysis and the run.
        const QString gone = write("gone.ac3", makeAc3Stream({}, 10));
        // The analysis is complete when this returns, so removing the file on the next line leaves
        // the window with a path that was good a moment ago.
        edit("inputFileLineEdit")->setText(gone);
        QFile::remove(gone);
        QTest::mouseClick(button("processButton"), Qt::LeftButton);
        waitForRun();
        QCOMPARE(messages.last(), QStringLiteral("Info: Finished with error!"));

        // A folder is no stream either.
        QDir(dir.path()).mkdir("folder.ac3");
        // The folder has the extension of a stream and does exist, so it is reported as unknown
        // and not treated as a missing path.
        edit("inputFileLineEdit")->setText(dir.filePath("folder.ac3"));
        QVERIFY(find<QTextEdit>("infoTextEdit")->toPlainText().contains("File is            unknown\n"));

        // A path that names nothing resets the controls; an edit still refreshes, as unknown.
        edit("inputFileLineEdit")->setText(dir.filePath("missing.ac3"));
        QVERIFY(!button("processButton")->isEnabled());
        retype("endDelayLineEdit", "5");
        QVERIFY(find<QTextEdit>("infoTextEdit")->toPlainText().contains("File is            unknown\n"));
        QVERIFY(button("processButton")->isEnabled());
        QTest::mouseClick(button("processButton"), Qt::LeftButton);
        waitForRun();
        QCOMPARE(messages.last(), QStringLiteral("Info: Finished with error!"));
    }

    void abortInTheMiddle()
    {
        // 400000 frames of 128 bytes are 51.2 million bytes, enough for the run to be still going
        // when the first progress arrives.
        edit("inputFileLineEdit")->setText(write("long.ac3", makeAc3Stream({}, 400000)));  // 51 MB
        // ABORT is pressed as soon as the progress bar moves, while most of the run is ahead.
        QObject::connect(find<QProgressBar>("progressBar"), &QProgressBar::valueChanged, window.get(),
                         [this](int value) {
                             if (value > 0 && button("abortButton")->isEnabled()) button("abortButton")->click();
                         });
        QTest::mouseClick(button("processButton"), Qt::LeftButton);
        // These checks come before the event loop turns again, so they see the state that the
        // click itself has set: ABORT is the one of the three buttons left on.
        QVERIFY(window->isRunning());
        QVERIFY(button("abortButton")->isEnabled());
        QVERIFY(!button("quitButton")->isEnabled());
        QVERIFY(!button("processButton")->isEnabled());
        waitForRun();
        // The whole list is compared: an aborted run gives exactly one message and does not report
        // success as well.
        QCOMPARE(messages, QStringList{"Info: Aborted!"});
        // An aborted run leaves no output, and its log says so after the closing lines.
        QVERIFY(!QFile::exists(dir.filePath("long_fixed.ac3")));
        QFile log(dir.filePath("long_log.txt"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY(log.readAll().endsWith("Number of Errors= 0\nRun aborted: the output was not written.\n"));
    }

    void closingDuringARunAbortsIt()
    {
        // As long as the input of the abort test, so that Escape arrives while the run is still
        // busy.
        edit("inputFileLineEdit")->setText(write("closing.ac3", makeAc3Stream({}, 400000)));
        QTest::mouseClick(button("processButton"), Qt::LeftButton);
        QVERIFY(window->isRunning());
        QTest::keyClick(window.get(), Qt::Key_Escape);
        // The log may be read only after this, since the run writes to it until it stops. The
        // later reset in cleanup finds an empty pointer and does nothing.
        window.reset();  // waits for the run to stop
        QFile log(dir.filePath("closing_log.txt"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY(log.readAll().contains("Number of Errors= 0"));
        // The size of a file that does not exist is 0, so this holds both when no output is left
        // and when a shortened one is; only a complete output of 51200000 bytes or more fails.
        QVERIFY(QFileInfo(dir.filePath("closing_fixed.ac3")).size() < 400000 * 128);
    }

    void keys()
    {
        edit("inputFileLineEdit")->setText(write("k.ac3", makeAc3Stream({}, 20)));
        // The Enter key of the number pad starts nothing, while Return, below, starts the run.
        QTest::keyClick(window.get(), Qt::Key_Enter, Qt::KeypadModifier);
        QVERIFY(!window->isRunning());
        QVERIFY(messages.isEmpty());
        QTest::keyClick(window.get(), Qt::Key_Return);
        waitForRun();
        QCOMPARE(messages, QStringList{"Info: Finished OK!"});
        // With no run in progress, Escape simply closes the window.
        QTest::keyClick(window.get(), Qt::Key_Escape);
        QVERIFY(!window->isVisible());
    }

    void drops()
    {
        const QString one = write("dropped delay 32ms.ac3", makeAc3Stream({}, 8));
        // The files are dropped on the output field on purpose: a drop there still loads the file
        // as the input.
        auto* output = find<DragDropLineEdit>("outputFileLineEdit");
        // Builds and delivers one drop. The event only points to the data, so both stay in this
        // scope until the field has handled it.
        const auto drop = [&](const QList<QUrl>& urls) {
            QMimeData data;
            data.setUrls(urls);
            QDropEvent event(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            // Straight to the widget: the application's drop routing wants a drag in progress.
            static_cast<QLineEdit*>(output)->event(&event);
        };
        drop({QUrl::fromLocalFile(one)});
        QCOMPARE(edit("inputFileLineEdit")->text(), QDir::toNativeSeparators(one));
        QCOMPARE(edit("startDelayLineEdit")->text(), QStringLiteral("32"));
        QVERIFY(messages.isEmpty());
        // The same file twice still counts as two: the number of URLs decides, not whether they
        // differ.
        drop({QUrl::fromLocalFile(one), QUrl::fromLocalFile(one)});
        QCOMPARE(messages, QStringList{"Error: Only one file at a time!"});
        // Plain text is refused at drag enter.
        QMimeData text;
        text.setText("hello");
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
        // Clears the accepted flag first, so that what is read afterwards is the field's own
        // answer and not a state the event started with.
        enter.ignore();
        static_cast<QLineEdit*>(output)->event(&enter);
        QVERIFY(!enter.isAccepted());
        QMimeData files;
        files.setUrls({QUrl::fromLocalFile(one)});
        QDragEnterEvent fileEnter(QPoint(5, 5), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
        fileEnter.ignore();
        static_cast<QLineEdit*>(output)->event(&fileEnter);
        // The counterpart of the text case: the same kind of event is accepted once its data holds
        // a file URL.
        QVERIFY(fileEnter.isAccepted());
    }
};

// Supplies main with the application object that widgets need, then runs the test slots in the
// order they are declared. The moc file is included below because the class with Q_OBJECT is
// defined in this source file and not in a header.
QTEST_MAIN(HalvoraTest)
#include "halvora_test.moc"
