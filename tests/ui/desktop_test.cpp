// SPDX-License-Identifier: GPL-3.0-or-later
// The window as users of good desktop programs expect it: dialogs that find upper-case names and
// name the output, Open log that says why it could not, PROCESS only when something can be
// written, ABORT for an analysis, a summary that goes with its settings, keys, an About box, the
// last folder and size kept, drops told as copies, and the strip's times as the panel's.

#include <QAction>
#include <QCheckBox>
#include <QDropEvent>
#include <QLabel>
#include <QMenuBar>
#include <QMimeData>
#include <QRegularExpression>
#include <QtTest>

#include "dragdroplineedit.h"
#include "filefilters.h"
#include "streamfixture.h"
#include "timelinestrip.h"
#include "windowfixture.h"

namespace {

// Whether a dialog's filter ("name (*.a *.b)") shows `fileName`, its patterns matched as GTK's
// dialog matches them: case-sensitively.
bool filterShows(const QString& filter, const QString& fileName)
{
    const QString patterns = filter.section(QLatin1Char('('), 1).chopped(1);
    for (const QString& pattern : patterns.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        if (QRegularExpression(QRegularExpression::wildcardToRegularExpression(pattern)).match(fileName).hasMatch())
            return true;
    return false;
}

QString targetLine(const QString& panel, const QString& label)
{
    for (const QString& line : panel.section(QStringLiteral("TARGET FILE INFO"), 1).split(QLatin1Char('\n')))
        if (line.startsWith(label)) return line.mid(19);
    return {};
}

}  // namespace

class DesktopTest : public QObject {
    Q_OBJECT

    std::unique_ptr<WindowFixture> f;

private slots:
    void init() { f = std::make_unique<WindowFixture>(); }
    void cleanup() { f.reset(); }

    // "All supported files" and each format's filter show upper-case names; the save dialog's too.
    void filtersShowUpperCaseNames()
    {
        const QStringList filters = inputFileFilter().split(QStringLiteral(";;"));
        for (const char* name : {"UPPER CASE.AC3", "lower.ac3", "SONG.MP3", "MOVIE.MKV", "TALK.WAV", "X.DTS"})
            QVERIFY2(filterShows(filters.first(), QString::fromLatin1(name)), name);
        QVERIFY(!filterShows(filters.first(), QStringLiteral("NOTES.TXT")));
        QVERIFY(filterShows(filters[3], QStringLiteral("UPPER CASE.AC3")));  // dolby files
        QVERIFY(filterShows(outputFileFilter(QStringLiteral("AC3")).section(QStringLiteral(";;"), 0, 0),
                            QStringLiteral("OUT.AC3")));
    }

    // The save dialog starts at the suggested output; a name chosen without an extension gets the
    // stream's, one with an extension keeps it.
    void saveDialogNamesTheOutput()
    {
        f->setInput(f->write("s.ac3", makeAc3Stream({}, 4)));
        QStringList starts;
        QString answer = f->dir.filePath("mine");
        f->window->chooseOutputFile = [&](const QString&, const QString& start, const QString&) {
            starts << start;
            return answer;
        };
        f->button("outputBrowseButton")->click();
        QCOMPARE(starts, QStringList{f->dir.filePath("s_fixed.ac3")});
        QCOMPARE(f->edit("outputFileLineEdit")->text(), f->dir.filePath("mine.ac3"));
        answer = f->dir.filePath("theirs.bin");
        f->button("outputBrowseButton")->click();
        QCOMPARE(starts.last(), f->dir.filePath("mine.ac3"));
        QCOMPARE(f->edit("outputFileLineEdit")->text(), f->dir.filePath("theirs.bin"));
    }

    // Open log that fails says why and gives the path; the summary's paths can be selected.
    void openLogSaysWhy()
    {
        f->setInput(f->write("l.ac3", makeAc3Stream({}, 4)));
        f->button("processButton")->click();
        QVERIFY(f->waitForRun());
        QVERIFY(f->find<QLabel>("resultLabel")->textInteractionFlags() & Qt::TextSelectableByMouse);
        f->window->openFile = [](const QString&) { return false; };
        f->messages.clear();
        f->button("openLogButton")->click();
        QCOMPARE(f->messages.size(), 1);
        QVERIFY2(f->messages.first().startsWith("Halvora: Error: the log could not be opened: the desktop has no "
                                                "program set up"),
                 qPrintable(f->messages.first()));
        QVERIFY(f->messages.first().endsWith("\n\n" + f->dir.filePath("l_log.txt")));
    }

    // Settings that leave nothing to write: PROCESS is disabled and the status says why, instead
    // of a run that ends in an error.
    void nothingToWriteDisablesProcess()
    {
        f->setInput(f->write("n.ac3", makeAc3Stream({}, 400)));
        f->find<QCheckBox>("cutFileCheckBox")->setChecked(true);
        f->retype("startCuttingLineEdit", QStringLiteral("5000"));
        f->key(Qt::Key_Tab);
        QVERIFY(f->button("processButton")->isEnabled());
        f->retype("endDelayLineEdit", QStringLiteral("1000"));
        f->key(Qt::Key_Tab);
        QVERIFY(!f->button("processButton")->isEnabled());
        QVERIFY2(f->status().startsWith("These settings leave nothing to write"), qPrintable(f->status()));
        f->key(Qt::Key_Return, Qt::ControlModifier);
        QVERIFY(!f->window->isRunning());
        QVERIFY(f->messages.isEmpty());
        f->retype("endDelayLineEdit", QStringLiteral("0"));
        f->key(Qt::Key_Tab);
        QVERIFY(f->button("processButton")->isEnabled());
        QVERIFY(f->status().isEmpty());
    }

    // ABORT is there during an analysis and stops it; nothing is shown of the file then.
    void abortStopsAnAnalysis()
    {
        QVERIFY(!f->button("abortButton")->isEnabled());
        // Its result can only arrive through the event loop, which does not run before ABORT.
        f->edit("inputFileLineEdit")->setText(f->write("big.ac3", makeAc3Stream({}, 40000)));
        QVERIFY(f->window->isAnalysing());
        QVERIFY(f->button("abortButton")->isEnabled());
        f->button("abortButton")->click();
        QVERIFY(!f->window->isAnalysing());
        QCoreApplication::processEvents();
        QVERIFY(!f->button("abortButton")->isEnabled());
        QVERIFY(!f->button("processButton")->isEnabled());
        QVERIFY(f->panel().isEmpty());
        QVERIFY(f->status().startsWith("The analysis was stopped"));
        // An edit analyses it again.
        f->retype("startDelayLineEdit", QStringLiteral("32"));
        f->key(Qt::Key_Tab);
        QVERIFY(f->waitForAnalysis());
        QVERIFY(f->button("processButton")->isEnabled());
    }

    // The summary is of the run's settings: a changed delay or CRC choice takes it away; Open log
    // stays, for the log is still there.
    void summaryGoesWithItsSettings()
    {
        QByteArray damaged = makeAc3Stream({}, 10);
        damaged[2 * 128 + 120] = static_cast<char>(damaged[2 * 128 + 120] ^ 0x5A);
        f->setInput(f->write("sum.ac3", damaged));
        for (int change = 0; change < 2; ++change) {
            f->button("processButton")->click();
            QVERIFY(f->waitForRun());
            QVERIFY(f->status().startsWith("Finished OK."));
            // The same settings again keep it.
            f->retype("startDelayLineEdit", f->edit("startDelayLineEdit")->text());
            f->key(Qt::Key_Tab);
            QVERIFY(f->status().startsWith("Finished OK."));
            if (change == 0) {
                f->retype("startDelayLineEdit", QStringLiteral("32"));
                f->key(Qt::Key_Tab);
            } else {
                f->radio("fixRadioButton")->click();
            }
            QVERIFY2(!f->status().contains("Finished"), qPrintable(f->status()));
            QVERIFY(f->button("openLogButton")->isEnabled());
        }
    }

    // Ctrl+O chooses the input, the mnemonic runs PROCESS, About tells name, version and licence,
    // Ctrl+Q quits.
    void keysAndAbout()
    {
        int dialogs = 0;
        const QString input = f->write("k.ac3", makeAc3Stream({}, 4));
        f->window->chooseInputFile = [&](const QString&, const QString&, const QString&) {
            ++dialogs;
            return input;
        };
        f->key(Qt::Key_O, Qt::ControlModifier);
        QCOMPARE(dialogs, 1);
        QVERIFY(f->waitForAnalysis());
        QCOMPARE(f->button("processButton")->shortcut(), QKeySequence(Qt::ALT | Qt::Key_P));
        // The mnemonic presses the button as a click would be seen, a moment later.
        f->key(Qt::Key_P, Qt::AltModifier);
        QTRY_VERIFY_WITH_TIMEOUT(!f->messages.isEmpty(), 60000);
        QCOMPARE(f->messages, QStringList{"Halvora: Finished OK!"});
        f->window->findChild<QAction*>(QStringLiteral("aboutAction"))->trigger();
        QCOMPARE(f->messages.size(), 2);
        QVERIFY(f->messages.last().startsWith("About Halvora: Halvora " + QStringLiteral(HALVORA_VERSION)));
        QVERIFY(f->messages.last().contains("GPL-3.0-or-later"));
        f->key(Qt::Key_Q, Qt::ControlModifier);
        QVERIFY(!f->window->isVisible());
    }

    // Each mnemonic of the window (its controls, the list's button and the menu bar) is one key:
    // two on one letter make Alt+letter only move the focus between them, and Alt+F not open File.
    void mnemonicsAreDistinct()
    {
        QMap<QChar, QStringList> owners;
        const auto take = [&](const QString& text, const QString& owner) {
            static const QRegularExpression mnemonic(QStringLiteral("(?<!&)&([^&])"));
            if (const auto m = mnemonic.match(text); m.hasMatch()) owners[m.captured(1).toLower().front()] << owner;
        };
        for (const QAbstractButton* b : f->window->findChildren<QAbstractButton*>()) take(b->text(), b->objectName());
        for (const QLabel* l : f->window->findChildren<QLabel*>())
            if (l->buddy()) take(l->text(), l->objectName());
        for (const QAction* a : f->window->menuBar()->actions()) take(a->text(), a->text());
        QVERIFY(owners.size() > 15);
        for (auto it = owners.cbegin(); it != owners.cend(); ++it)
            QVERIFY2(it.value().size() == 1,
                     qPrintable(QStringLiteral("Alt+%1: %2").arg(it.key(), it.value().join(", "))));
    }

    // The next session starts at the last input's folder, with the window's last size.
    void folderAndSizeKept()
    {
        QTemporaryDir settings;
        QDir(f->dir.path()).mkdir(QStringLiteral("music"));
        const QString input = f->write(QStringLiteral("music/a.ac3"), makeAc3Stream({}, 4));
        QString start;
        {
            WindowFixture first(settings.path());
            first.setInput(input);
            first.window->resize(900, 640);
            first.window->close();
        }
        WindowFixture next(settings.path());
        QCOMPARE(next.window->size(), QSize(900, 640));
        next.window->chooseInputFile = [&](const QString&, const QString& folder, const QString&) {
            start = folder;
            return QString();
        };
        next.button("inputBrowseButton")->click();
        QCOMPARE(start, f->dir.filePath(QStringLiteral("music")));
    }

    // A drop proposed as a move is taken as a copy: the source keeps its file.
    void dropIsACopy()
    {
        const QString one = f->write("d.ac3", makeAc3Stream({}, 4));
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(one)});
        auto* field = f->find<DragDropLineEdit>("inputFileLineEdit");
        QDragEnterEvent enter(QPoint(5, 5), Qt::MoveAction | Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        static_cast<QObject*>(field)->event(&enter);
        QVERIFY(enter.isAccepted());
        QCOMPARE(enter.dropAction(), Qt::CopyAction);
        QDropEvent drop(QPointF(5, 5), Qt::MoveAction | Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        static_cast<QObject*>(field)->event(&drop);
        QVERIFY(drop.isAccepted());
        QCOMPARE(drop.dropAction(), Qt::CopyAction);
        QCOMPARE(field->text(), one);
    }

    // A DTS stream of 5629 frames of 512/48 ms lasts 60042.67 ms: the panel and the strip both
    // say 00:01:00.042.
    void dtsDurationOneFigure()
    {
        f->setInput(f->write("long.dts", makeDtsStream({}, 5629)));
        const QString duration = targetLine(f->panel(), QStringLiteral("Duration"));
        QCOMPARE(duration, QStringLiteral("00:01:00.042"));
        const QString tip = f->find<TimelineStrip>("timelineStrip")->toolTip();
        QVERIFY2(tip.contains("Kept from the input: " + duration), qPrintable(tip));
    }
};

QTEST_MAIN(DesktopTest)
#include "desktop_test.moc"
