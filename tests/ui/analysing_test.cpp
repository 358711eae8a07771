// SPDX-License-Identifier: GPL-3.0-or-later
// Analyses in the window: a file is read once while it stays the same, a new or changed file is
// read again on a worker with its progress in the status box, and PROCESS waits for it.

#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>

#include "run/analysiscache.h"
#include "run/processingrun.h"
#include "streamfixture.h"
#include "windowfixture.h"

class AnalysingTest : public QObject {
    Q_OBJECT

    std::unique_ptr<WindowFixture> f;

    // Rewrites the file with bytes of its own size that hold no stream and gives it back its
    // modification time: only a read of the file can tell.
    void replaceUnseen(const QString& path)
    {
        struct stat before {};
        QVERIFY(::stat(QFile::encodeName(path).constData(), &before) == 0);
        f->write(QFileInfo(path).fileName(), QByteArray(static_cast<int>(before.st_size), '\x5a'));
        const struct timespec times[2] = {before.st_atim, before.st_mtim};
        QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0);
        QVERIFY(!analyseFile(path).recognised());
    }

private slots:
    void init() { f = std::make_unique<WindowFixture>(); }
    void cleanup() { f.reset(); }

    // Editing a setting recomputes the target from the kept analysis and reads nothing.
    void editsDoNotReadTheFile_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::newRow("startDelay") << "startDelay";
        QTest::newRow("negativeStartDelay") << "negativeStartDelay";
        QTest::newRow("endDelay") << "endDelay";
        QTest::newRow("cutBox") << "cutBox";
        QTest::newRow("originalLengthBox") << "originalLengthBox";
    }
    void editsDoNotReadTheFile()
    {
        QFETCH(QString, edit);
        const QString path = f->write("kept.ac3", makeAc3Stream({}, 300));
        f->setInput(path);
        QVERIFY(f->button("processButton")->isEnabled());
        f->retype("startDelayLineEdit", "64");
        f->key(Qt::Key_Tab);
        const QString before = f->panel();
        const InputIdentity identity = InputIdentity::of(path);
        replaceUnseen(path);
        QVERIFY(InputIdentity::of(path) == identity);

        if (edit == "startDelay" || edit == "negativeStartDelay" || edit == "endDelay") {
            f->retype(edit == "endDelay" ? "endDelayLineEdit" : "startDelayLineEdit",
                      edit == "negativeStartDelay" ? "-320" : "320");
            f->key(Qt::Key_Tab);
        } else {
            QTest::mouseClick(f->find<QCheckBox>(edit == "cutBox" ? "cutFileCheckBox" : "originalLengthCheckBox"),
                              Qt::LeftButton);
        }
        QVERIFY(!f->window->isAnalysing());
        QVERIFY(f->panel().contains("File is            ac3\n"));
        QVERIFY(f->panel().contains("Num of frames      300\n"));
        if (edit != "cutBox") QVERIFY(f->panel() != before);
        QVERIFY(f->button("processButton")->isEnabled());
        QVERIFY(f->find<QLabel>("progressLabel")->text().isEmpty());
    }

    // A new path, or the same path with a new modification time, is read again.
    void newOrChangedFilesAreReadAgain()
    {
        f->setInput(f->write("one.ac3", makeAc3Stream({}, 20)));
        QVERIFY(f->panel().contains("Num of frames      20\n"));
        const QString two = f->write("two.ac3", makeAc3Stream({}, 30));
        f->setInput(two);
        QVERIFY(f->panel().contains("Num of frames      30\n"));

        replaceUnseen(two);
        const QDateTime later = QFileInfo(two).lastModified().addSecs(10);
        QFile file(two);
        QVERIFY(file.open(QIODevice::ReadWrite) && file.setFileTime(later, QFileDevice::FileModificationTime));
        file.close();
        f->retype("startDelayLineEdit", "32");
        f->key(Qt::Key_Tab);
        QVERIFY(f->waitForAnalysis());
        QVERIFY(!f->button("processButton")->isEnabled());
        QVERIFY(f->status().startsWith("No AC3 stream found"));
    }

    // A first analysis runs on a worker: the status box follows it, nothing is shown or can be
    // processed meanwhile, and the figures come when it ends.
    void progressWhileAnalysing()
    {
        const QByteArray stream = makeAc3Stream({}, 40000);
        QVERIFY(stream.size() > 4 * 1024 * 1024);
        QStringList shown;
        QObject::connect(f->find<QProgressBar>("progressBar"), &QProgressBar::valueChanged, f->window.get(),
                         [&] { shown << f->find<QLabel>("progressLabel")->text(); });
        f->edit("inputFileLineEdit")->setText(f->write("large.ac3", stream));
        QVERIFY(f->window->isAnalysing());
        QVERIFY(f->panel().isEmpty());
        QVERIFY(!f->button("processButton")->isEnabled());
        QCOMPARE(f->find<QLabel>("progressLabel")->text(), QStringLiteral("Analysing... 0 %"));
        f->key(Qt::Key_Return);
        QVERIFY(!f->window->isRunning());
        QVERIFY(f->waitForAnalysis());

        int last = 0;
        bool between = false;
        for (const QString& text : shown) {
            if (text.isEmpty()) continue;
            QVERIFY2(text.startsWith("Analysing... ") && text.endsWith(" %"), qPrintable(text));
            const int value = text.mid(13).chopped(2).toInt();
            QVERIFY(value >= last);
            last = value;
            between = between || (value > 0 && value < 100);
        }
        QVERIFY2(between, qPrintable(shown.join('|')));
        QVERIFY(f->find<QLabel>("progressLabel")->text().isEmpty());
        QCOMPARE(f->find<QProgressBar>("progressBar")->value(), 0);
        QVERIFY(f->panel().contains("Num of frames      40000\n"));
        QVERIFY(f->button("processButton")->isEnabled());
        QVERIFY(f->messages.isEmpty());
    }

    // A newer input while one is analysed: the older is dropped, the newer shown.
    void aNewerInputWins()
    {
        f->edit("inputFileLineEdit")->setText(f->write("older.ac3", makeAc3Stream({}, 400000)));
        QVERIFY(f->window->isAnalysing());
        f->setInput(f->write("newer.ac3", makeAc3Stream({}, 12)));
        QVERIFY(f->panel().contains("Num of frames      12\n"));
        QVERIFY(f->button("processButton")->isEnabled());
        QVERIFY(f->find<QLabel>("progressLabel")->text().isEmpty());
    }

    void closingDuringAnAnalysis()
    {
        f->edit("inputFileLineEdit")->setText(f->write("closing.ac3", makeAc3Stream({}, 400000)));
        QVERIFY(f->window->isAnalysing());
        f->key(Qt::Key_Escape);
        f->window.reset();  // aborts the analysis and waits for it
    }

    // PROCESS runs on the analysis that ended, with the settings of the fields.
    void processUsesTheFinishedAnalysis()
    {
        f->edit("inputFileLineEdit")->setText(f->write("song delay 64ms.ac3", makeAc3Stream({}, 300)));
        QVERIFY(!f->button("processButton")->isEnabled());
        QVERIFY(f->waitForAnalysis());
        QTest::mouseClick(f->button("processButton"), Qt::LeftButton);
        QVERIFY(f->waitForRun());
        QCOMPARE(f->messages, QStringList{"Halvora: Finished OK!"});
        QVERIFY2(f->status().contains("Frames written: 302."), qPrintable(f->status()));
        QVERIFY(!f->window->isAnalysing());
    }
};

QTEST_MAIN(AnalysingTest)
#include "analysing_test.moc"
