// SPDX-License-Identifier: GPL-3.0-or-later
// The window on a real container, made by ffmpeg, through the real container layer: the track is
// listed, taken out with its delay, fixed, and put back into a new container.

#include <QCheckBox>
#include <QComboBox>
#include <QProcess>
#include <QtTest>

#include "tracknames.h"
#include "windowfixture.h"

namespace {

// Runs ffmpeg quietly; true when it made its output.
bool ffmpeg(const QStringList& arguments)
{
    QProcess p;
    // -nostdin keeps ffmpeg from waiting on the console, and -y overwrites without a question.
    p.start(QStringLiteral("ffmpeg"), QStringList{"-nostdin", "-v", "error", "-y"} + arguments);
    // No time limit on the wait. A program that cannot be started, a crash and a non-zero exit
    // code each give false.
    return p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

}  // namespace

class RealContainerTest : public QObject {
    Q_OBJECT
    std::unique_ptr<WindowFixture> f;

private slots:
    // Each test function gets a new window and folder, so messages and files do not carry over.
    void init() { f = std::make_unique<WindowFixture>(); }
    void cleanup() { f.reset(); }

    void aTrackIsFixedAndRemuxed()
    {
        const QString ac3 = f->dir.filePath("tone.ac3"), video = f->dir.filePath("video.mkv");
        const QString movie = f->dir.filePath("movie.mkv");
        // No bit rate is given, so the size check after the first run rests on ffmpeg's default:
        // 768 bytes in 32 ms is 192 kbit/s.
        QVERIFY(ffmpeg({"-f", "lavfi", "-i", "sine=d=2:r=48000", "-ac", "2", "-c:a", "ac3", ac3}));
        QVERIFY(ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=64x48:r=25:d=2", "-c:v", "mpeg2video", video}));
        // -itsoffset shifts only the input after it, the sound. The maps put the video at stream 0
        // and the sound at 1.
        QVERIFY(ffmpeg({"-i", video, "-itsoffset", "0.12", "-i", ac3, "-map", "0", "-map", "1", "-metadata:s:a:0",
                        "language=eng", "-c", "copy", movie}));

        f->choose(movie);
        auto* chooser = f->find<QComboBox>("trackComboBox");
        // The list fills while the event loop runs, so these checks poll. Of the two streams only
        // the sound is offered.
        QTRY_VERIFY(chooser->isVisible() && chooser->count() == 1);
        // The 0.12 s offset arrives as 120 ms; 120 / 32 = 3.75, which the run rounds to 4 frames.
        QTRY_COMPARE(f->edit("startDelayLineEdit")->text(), QStringLiteral("120"));
        // click() on a disabled button does nothing, so wait for it first.
        QTRY_VERIFY(f->button("processButton")->isEnabled());
        ContainerTrack track;
        track.index = 1;
        track.language = QStringLiteral("eng");
        track.format = FormatId::Ac3;
        QCOMPARE(f->edit("outputFileLineEdit")->text(), trackOutputPath(movie, track));

        f->button("processButton")->click();
        QVERIFY(f->waitForRun());
        QCOMPARE(f->messages, QStringList{"Halvora: Finished OK!"});
        // 2 s of 32 ms frames, and 4 silent ones in front for the 120 ms.
        QCOMPARE(QFileInfo(trackOutputPath(movie, track)).size(), qint64(QFileInfo(ac3).size() + 4 * 768));

        f->find<QCheckBox>("remuxCheckBox")->click();
        const QString remuxed = f->edit("outputFileLineEdit")->text();
        QCOMPARE(remuxed, f->dir.filePath("movie_fixed.mkv"));
        f->button("processButton")->click();
        QVERIFY(f->waitForRun());
        // The first run's message is still in the list, hence two.
        QCOMPARE(f->messages.size(), 2);
        QCOMPARE(f->messages.last(), QStringLiteral("Halvora: Finished OK!"));
        QProcess probe;
        probe.start(QStringLiteral("ffprobe"),
                    {"-v", "error", "-show_entries", "stream=codec_name", "-of", "default=nw=1:nk=1", remuxed});
        QVERIFY(probe.waitForFinished(-1));
        // ffprobe prints one bare codec name per line in stream order, so this also catches a
        // lost, added or reordered stream.
        QCOMPARE(QString::fromUtf8(probe.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts),
                 (QStringList{"mpeg2video", "ac3"}));
    }
};

QTEST_MAIN(RealContainerTest)
#include "realcontainer_test.moc"
