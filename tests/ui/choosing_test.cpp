// SPDX-License-Identifier: GPL-3.0-or-later
// Choosing an input: what each kind of stream offers, the file dialogs, a path that names
// nothing.

#include <QtTest>

#include <algorithm>

#include "filefilters.h"
#include "formats/formats.h"
#include "nostreamreason.h"
#include "run/processingrun.h"
#include "streamfixture.h"
#include "timelinestrip.h"
#include "windowfixture.h"

// Drives the main window and its text helpers to check how an input is chosen and described. Most
// tests write a small generated stream into the fixture's folder under a chosen name, pass its
// path to the window and then read back the radio buttons, buttons, panel, strip and status. The
// data-driven tests take their cases from the slot of the same name ending in _data. The dialog
// test swaps the window's file dialogs for lambdas that record what they were asked and return a
// fixed path. The later tests call the filter and reason functions directly, using the fixture for
// files at most.
class ChoosingTest : public QObject {
    Q_OBJECT

    std::unique_ptr<WindowFixture> f;

private slots:
    // Qt Test calls this before each test function and again before each data row, so every row
    // starts with a new window and nothing chosen in one row reaches the next.
    void init() { f = std::make_unique<WindowFixture>(); }
    // Runs after a failed check too, so the window is gone before the next one is built.
    void cleanup() { f.reset(); }

    void crcOptionsByFormat_data()
    {
        // The columns must agree in name and type with the QFETCH lines of the test, and each row
        // must stream its values in this order.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("fileType");
        QTest::addColumn<QString>("checked");
        QTest::addColumn<bool>("offered");
        MpegFields protectedLayer2;
        // In an MPEG audio header a protection bit of 0 means that a CRC follows, so these frames
        // have a checksum to act on.
        protectedLayer2.protection = 0;
        QTest::newRow("ac3") << "a.ac3" << makeAc3Stream({}, 4) << "ac3"
                             << "silenceRadioButton" << true;
        QTest::newRow("layer2AsMp2") << "b.mp2" << makeMpegStream(protectedLayer2, 4) << "mpeg 1 layer 2"
                                     << "silenceRadioButton" << true;
        // The same bytes as the row above under another extension: the panel still reports layer
        // 2, but the CRC choices are not offered, so the name counts as well as the content.
        QTest::newRow("layer2AsMp3") << "c.mp3" << makeMpegStream(protectedLayer2, 4) << "mpeg 1 layer 2"
                                     << "ignoreRadioButton" << false;
        QTest::newRow("layer2WithoutCrc") << "d.mp2" << makeMpegStream({}, 4) << "mpeg 1 layer 2"
                                          << "ignoreRadioButton" << false;
        QTest::newRow("eac3") << "e.eac3" << makeEac3Stream({}, 4) << "eac3"
                              << "ignoreRadioButton" << false;
        QTest::newRow("dts") << "f.dts" << makeDtsStream({}, 4) << "dts"
                             << "ignoreRadioButton" << false;
        QTest::newRow("wav") << "h.wav" << wavBytes(1024) << "wav"
                             << "ignoreRadioButton" << false;
        // AAC frames are walked through their syntax, protected or not.
        QTest::newRow("aac") << "i.aac" << makeAacStream(2, false, 4) << "aac"
                             << "silenceRadioButton" << true;
        // The upper-case extension also checks that the name is matched without regard to case.
        QTest::newRow("aacWithCrc") << "j.ADTS" << makeAacStream(1, true, 4) << "aac"
                                    << "silenceRadioButton" << true;
    }
    void crcOptionsByFormat()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, fileType);
        QFETCH(QString, checked);
        QFETCH(bool, offered);
        f->setInput(f->write(name, bytes));
        // The fixture is the stream it stands for.
        QVERIFY2(f->panel().contains("File is            " + fileType + "\n"), qPrintable(f->panel()));
        // Where the choices are offered, silence is the preselected one; otherwise the selection
        // rests on ignore.
        QCOMPARE(f->checkedCrc(), checked);
        QCOMPARE(f->radio("fixRadioButton")->isEnabled(), offered);
        QVERIFY(f->button("processButton")->isEnabled());
        QVERIFY(f->button("outputBrowseButton")->isEnabled());
        QVERIFY(f->panel().contains("====== TARGET FILE INFO"));
        // With no delay and no cut set, the whole stream is one unbroken part of the strip.
        QCOMPARE(f->find<TimelineStrip>("timelineStrip")->segments().size(), 1);
        QVERIFY(f->status().isEmpty());
    }

    // A path that names nothing resets the controls and says so.
    void missingInput()
    {
        // A good file goes first so that there is something to reset: the checks below would prove
        // little on a window that never had an input.
        f->setInput(f->write("a.ac3", makeAc3Stream({}, 4)));
        QCOMPARE(f->checkedCrc(), QStringLiteral("silenceRadioButton"));
        // filePath only joins the folder and the name; no file is created.
        f->setInput(f->dir.filePath("missing.ac3"));
        QCOMPARE(f->checkedCrc(), QStringLiteral("ignoreRadioButton"));
        QVERIFY(!f->radio("silenceRadioButton")->isEnabled());
        QVERIFY(!f->button("processButton")->isEnabled());
        QVERIFY(!f->button("outputBrowseButton")->isEnabled());
        QVERIFY(f->panel().isEmpty());
        QVERIFY(f->find<TimelineStrip>("timelineStrip")->segments().isEmpty());
        QCOMPARE(f->status(), QStringLiteral("No file at this path."));
    }

    void browseDialogs()
    {
        // Both dialogs append to these lists, so their order is the order of the clicks. The
        // lambdas hold them by reference.
        QStringList folders, filters;
        const QString input = f->write("browsed.mp2", makeMpegStream({}, 4));
        f->window->chooseInputFile = [&](const QString&, const QString& folder, const QString& filter) {
            folders << folder;
            filters << filter;
            return input;
        };
        QTest::mouseClick(f->button("inputBrowseButton"), Qt::LeftButton);
        QCOMPARE(f->edit("inputFileLineEdit")->text(), input);
        // No input has been chosen yet, so the dialog starts in the home folder.
        QCOMPARE(folders, QStringList{QDir::homePath()});
        QVERIFY2(filters.first().startsWith(
                     "All supported files (*.wav *.WAV *.mpa *.MPA *.mp2 *.MP2 *.mp3 *.MP3 *.ac3 *.AC3 *.eac3 "
                     "*.EAC3 *.ddp *.DDP *.ec3 *.EC3 *.dd+ *.DD+ *.dts *.DTS *.aac *.AAC *.adts *.ADTS *.mkv *.MKV "
                     "*.mka *.MKA *.webm *.WEBM *.mp4 *.MP4 *.m4a *.M4A *.m4v *.M4V *.mov *.MOV *.ts *.TS *.m2ts "
                     "*.M2TS *.mts *.MTS *.vob *.VOB *.mpg *.MPG *.mpeg *.MPEG);;wave files (*.wav *.WAV);;mpeg1 "
                     "files (*.mpa *.MPA *.mp2 *.MP2 *.mp3 *.MP3)"),
                 qPrintable(filters.first()));
        QVERIFY2(filters.first().endsWith(";;container files (*.mkv *.MKV *.mka *.MKA *.webm *.WEBM *.mp4 *.MP4 "
                                          "*.m4a *.M4A *.m4v *.M4V *.mov *.MOV *.ts *.TS *.m2ts *.M2TS *.mts *.MTS "
                                          "*.vob *.VOB *.mpg *.MPG *.mpeg *.MPEG);;All Files (*)"),
                 qPrintable(filters.first()));
        QVERIFY(filters.first().endsWith(";;All Files (*)"));
        // The chosen output file becomes the output path, and its folder the next start; the
        // filter offers the input's kind of file.
        QDir(f->dir.path()).mkdir("elsewhere");
        const QString chosen = f->dir.filePath("elsewhere/mine.mp2");
        f->window->chooseOutputFile = [&](const QString&, const QString& folder, const QString& filter) {
            folders << folder;
            filters << filter;
            return chosen;
        };
        QTest::mouseClick(f->button("outputBrowseButton"), Qt::LeftButton);
        QCOMPARE(f->edit("outputFileLineEdit")->text(), chosen);
        QCOMPARE(filters.last(), QStringLiteral("mpeg1 files (*.mpa *.MPA *.mp2 *.MP2 *.mp3 *.MP3);;All Files (*)"));
        // The answer is the same as before; this click is there to record where the dialog starts
        // once an output has been chosen.
        QTest::mouseClick(f->button("outputBrowseButton"), Qt::LeftButton);
        // The save dialog starts at the output's name: the suggested one, then the chosen one.
        QCOMPARE(folders, QStringList({QDir::homePath(), f->dir.filePath("browsed_fixed.mp2"), chosen}));
        // A cancelled dialog changes nothing.
        f->window->chooseOutputFile = [](const QString&, const QString&, const QString&) { return QString(); };
        QTest::mouseClick(f->button("outputBrowseButton"), Qt::LeftButton);
        QCOMPARE(f->edit("outputFileLineEdit")->text(), chosen);
    }

    // Every extension of the format table is offered by the open dialog, both among all supported
    // files and under its format; the save dialog offers it for such an input; and the reason
    // given for a file Halvora does not read names it.
    void everyFormatOfTheTableIsOffered()
    {
        const QStringList input = inputFileFilter().split(QStringLiteral(";;"));
        const QString unread = noStreamReason(f->write("notes.txt", "text"), Analysis::Outcome::Unrecognised, {});
        // Turns the sentence's list into separate names: the text after "(it reads " loses its
        // last two characters, the closing bracket and full stop, and " and " becomes a comma. So
        // ".a, .b and .c)." gives .a, .b and .c.
        const QStringList read = unread.section(QStringLiteral("(it reads "), 1)
                                     .chopped(2)
                                     .replace(QStringLiteral(" and "), ", ")
                                     .split(", ");
        for (const StreamFormat& format : streamFormats())
            for (const char* e : format.extensions) {
                // A format's extension array can hold null entries, which must be skipped before
                // the pointer is made into a string.
                if (!e) continue;
                const QString pattern = QStringLiteral("*.") + QLatin1String(e);
                // Takes the patterns between the brackets and compares whole ones: "wave files
                // (*.wav *.WAV)" gives "*.wav" and "*.WAV", so a pattern that merely begins
                // another does not count.
                const auto offers = [&](const QString& filter) {
                    return filter.section('(', 1).chopped(1).split(' ').contains(pattern);
                };
                QVERIFY2(offers(input.first()), e);
                // Leaves out the first entry, all supported files, and the last, all files.
                // Exactly one match means that no extension is listed under two formats.
                QVERIFY2(std::count_if(input.begin() + 1, input.end() - 1, offers) == 1, e);
                // Passed in upper case, so the format must be found whatever the case of the
                // input's extension.
                const QString output = outputFileFilter(QString::fromLatin1(e).toUpper());
                // Only the part before the first ";;" is tested, so the catch-all entry cannot
                // satisfy the check.
                QVERIFY2(offers(output.section(QStringLiteral(";;"), 0, 0)), qPrintable(output));
                QVERIFY2(read.contains(QLatin1Char('.') + QLatin1String(e)), qPrintable(unread));
            }
    }

    // The window gives the same reason as the command line for what a look-alike is, without the
    // command line's --track hint (the window lists a container's tracks itself).
    void lookAlikesNameTheirContent_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason");
        const QByteArray ac3 = makeAc3Stream({}, 10);
        QTest::newRow("ac3NamedEac3") << "a.eac3" << ac3 << "No usable EAC3 stream: it is an AC3 stream: name it .ac3.";
        // The same bytes as the row above, but .bin belongs to no format: the sentence opens with
        // the extension instead of a format name, and the advice after it is unchanged.
        QTest::newRow("ac3NamedBin") << "a.bin" << ac3
                                     << "Halvora reads no .bin files: it is an AC3 stream: name it .ac3.";
        QTest::newRow("wavNamedAc3") << "w.ac3" << wavBytes(4800)
                                     << "No usable AC3 stream: it is a WAV file: name it .wav.";
        // The four-byte FLAC marker followed by zeros is enough to be recognised, though there is
        // no audio behind it.
        QTest::newRow("flac") << "f.flac" << QByteArray("fLaC") + QByteArray(200, '\0')
                              << "Halvora reads no .flac files: it looks like FLAC audio, which Halvora does not read; "
                                 "Halvora reads AC3, E-AC3, DTS, MPEG audio, WAV and AAC in ADTS, and their tracks "
                                 "inside MKV/MP4/TS/PS files.";
    }
    void lookAlikesNameTheirContent()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        const QString path = f->write(name, bytes);
        const Analysis a = analyseFile(path);
        // The whole text is compared, so a leftover --track hint would fail here as surely as a
        // wrong format name.
        QCOMPARE(noStreamReason(path, a.outcome, a.refusal), reason);
    }
    void anUnreadableContainerSaysWhatItLooksLike()
    {
        // A message that already says what the file looks like becomes the sentence itself: its
        // first letter is capitalised, the bracketed hint is removed and a full stop is added.
        QCOMPARE(
            unreadableContainerReason(
                "it looks like a Matroska file, but it cannot be read: End of file; Halvora reads "
                "AC3 (use --track)"),
            QStringLiteral("It looks like a Matroska file, but it cannot be read: End of file; Halvora reads AC3."));
        // A message that is only an error is kept as it is, lower case included, behind a fixed
        // introduction.
        QCOMPARE(unreadableContainerReason("cannot read the input: Permission denied"),
                 QStringLiteral("The container cannot be read: cannot read the input: Permission denied."));
    }
};

// Supplies main, which creates the application object that widgets need and then runs the private
// slots. The moc output is included after it because the Q_OBJECT class is defined in a source
// file, not a header.
QTEST_MAIN(ChoosingTest)
#include "choosing_test.moc"
