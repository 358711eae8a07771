// SPDX-License-Identifier: GPL-3.0-or-later
// A container in the window: its audio tracks in a chooser, the chosen one taken out and analysed
// on the worker, its delay the start delay, and the run writing the fixed track or a new container.
// The container layer is handed in by the test: a track list of its making, and tracks taken out
// as a real AC3 stream.

#include <QCheckBox>
#include <QComboBox>
#include <QStandardItemModel>
#include <QtTest>

#include <unistd.h>

#include <mutex>

#include "containeraccess.h"
#include "run/filenames.h"
#include "run/processingrun.h"
#include "streamfixture.h"
#include "tracklist.h"
#include "tracknames.h"
#include "windowfixture.h"

namespace {

ContainerTrack videoTrack(int index, const QString& codec)
{
    ContainerTrack t;
    t.index = index;
    t.kind = ContainerTrack::Kind::Video;
    t.codec = codec;
    return t;
}

ContainerTrack audioTrack(int index, const QString& codec, FormatId format, double delayMs)
{
    ContainerTrack t;
    t.index = index;
    t.kind = ContainerTrack::Kind::Audio;
    t.codec = codec;
    t.language = QStringLiteral("eng");
    t.channels = 2;
    t.sampleRate = 48000;
    t.delayMs = delayMs;
    t.delayKnown = true;
    t.format = format;
    if (format == FormatId::Unknown) t.notFixable = QStringLiteral("Halvora reads no %1 tracks").arg(codec);
    return t;
}

// A video, an AC3 track 120 ms after it, and an opus track.
ContainerInfo movieInfo()
{
    ContainerInfo info;
    info.kind = QStringLiteral("Matroska");
    info.demuxer = QStringLiteral("matroska,webm");
    info.durationMs = 2000;
    info.hasVideo = true;
    info.tracks = {videoTrack(0, "h264"), audioTrack(1, "ac3", FormatId::Ac3, 120.4),
                   audioTrack(2, "opus", FormatId::Unknown, 0)};
    return info;
}

// What the window asked of the container layer, from its workers.
struct Calls {
    std::mutex mutex;
    int opened = 0;
    QStringList scratchFolders;  // one for each track prepared
    struct Run {
        RunPaths paths;
        bool remux = false;
        int startDelay = 0;
        DelaySource source = DelaySource::Option;
    };
    QList<Run> runs;
};

// The container layer for `container`, which holds `opening`; its tracks taken out are `stream`.
ContainerAccess fakeContainers(const QString& container, const ContainerOpening& opening, const QByteArray& stream,
                               std::shared_ptr<Calls> calls)
{
    ContainerAccess access;
    access.isContainer = [container](const QString& path) { return path == container; };
    access.open = [opening, calls](const QString&) {
        const std::lock_guard<std::mutex> lock(calls->mutex);
        ++calls->opened;
        return opening;
    };
    access.prepare = [stream, calls](const QString& path, const ContainerInfo& info, const ContainerTrack& track,
                                     const QString& scratchFolder, const AnalysisControl& control) {
        {
            const std::lock_guard<std::mutex> lock(calls->mutex);
            calls->scratchFolders << scratchFolder;
        }
        PreparedTrack prepared;
        prepared.container = path;
        prepared.info = info;
        prepared.track = track;
        prepared.stream = std::make_shared<ScratchFile>();
        if (!prepared.stream->create(scratchFolder) || ::write(prepared.stream->descriptor(), stream.constData(),
                                                               static_cast<size_t>(stream.size())) != stream.size())
            qFatal("cannot write the track's stream");
        prepared.extraction.outcome = ExtractedTrack::Outcome::Extracted;
        prepared.extraction.format = track.format;
        prepared.extraction.bytes = stream.size();
        prepared.analysis = analyseStream(prepared.stream->descriptor(), track.format, control);
        return prepared;
    };
    // The run is recorded; the stream is written by the real run, to the output asked for.
    access.run = [calls](const PreparedTrack& prepared, const RunPaths& paths, bool remux, const Target& target,
                         CrcMode crcMode, int startDelay, DelaySource source, const std::atomic<bool>& abortFlag,
                         const ProgressReport& progress) {
        {
            const std::lock_guard<std::mutex> lock(calls->mutex);
            calls->runs << Calls::Run{paths, remux, startDelay, source};
        }
        return runTrack(prepared, paths, false, target, crcMode, startDelay, source, abortFlag, progress);
    };
    return access;
}

}  // namespace

class TracksTest : public QObject {
    Q_OBJECT

    std::unique_ptr<WindowFixture> f;
    std::shared_ptr<Calls> calls;
    QString movie;

    QComboBox* chooser() const { return f->find<QComboBox>("trackComboBox"); }
    QCheckBox* remuxBox() const { return f->find<QCheckBox>("remuxCheckBox"); }

    // Makes the window's container layer the fake one, with `movie` holding `opening`.
    void useContainer(const ContainerOpening& opening)
    {
        movie = f->write("movie.mkv", QByteArray(64, '\x1a'));
        f->window->containers = fakeContainers(movie, opening, makeAc3Stream({}, 60), calls);
    }

private slots:
    void init()
    {
        f = std::make_unique<WindowFixture>();
        calls = std::make_shared<Calls>();
    }
    void cleanup() { f.reset(); }

    // The audio tracks are listed, the one Halvora cannot fix disabled with its reason; the AC3
    // track is chosen and prepared beside the output, its delay fills the start delay, and the
    // output follows the choice of a stream or a new container.
    void tracksOfAContainerAreOffered()
    {
        const ContainerInfo info = movieInfo();
        useContainer({info, {}});
        f->choose(movie);

        QVERIFY(chooser()->isVisible());
        QCOMPARE(chooser()->count(), 2);
        QCOMPARE(chooser()->itemText(0), trackLine(info.tracks[1]));
        QCOMPARE(chooser()->itemText(1), trackLine(info.tracks[2]));
        const auto* model = qobject_cast<QStandardItemModel*>(chooser()->model());
        QVERIFY(model->item(0)->isEnabled());
        QVERIFY(!model->item(1)->isEnabled());
        QCOMPARE(chooser()->itemData(1, Qt::ToolTipRole).toString(), QStringLiteral("Halvora reads no opus tracks"));
        QCOMPARE(chooser()->currentIndex(), 0);

        QCOMPARE(f->edit("startDelayLineEdit")->text(), QStringLiteral("120"));
        QVERIFY2(f->status().contains("120 ms, comes from the container"), qPrintable(f->status()));
        const QString trackOutput = trackOutputPath(movie, info.tracks[1]);
        QCOMPARE(f->edit("outputFileLineEdit")->text(), trackOutput);
        QCOMPARE(calls->scratchFolders, QStringList{f->dir.path()});
        QVERIFY2(f->panel().startsWith("Track " + trackLine(info.tracks[1]) + "\n"), qPrintable(f->panel()));
        QVERIFY(f->panel().contains("File is            ac3\n"));
        QVERIFY(f->panel().contains("Num of frames      60\n"));
        QVERIFY(f->button("processButton")->isEnabled());

        QVERIFY(remuxBox()->isVisible());
        QVERIFY(!remuxBox()->isChecked());
        remuxBox()->click();
        QCOMPARE(f->edit("outputFileLineEdit")->text(), f->dir.filePath("movie_fixed.mkv"));
        remuxBox()->click();
        QCOMPARE(f->edit("outputFileLineEdit")->text(), trackOutput);

        // Editing a setting uses the prepared track: the container is neither opened nor taken
        // out again; the status tells that the delay is no longer the container's.
        f->retype("startDelayLineEdit", "200");
        f->key(Qt::Key_Tab);
        QVERIFY(!f->window->isAnalysing());
        QCOMPARE(calls->opened, 1);
        QCOMPARE(calls->scratchFolders.size(), 1);
        QVERIFY2(f->status().contains("the one given"), qPrintable(f->status()));
        QVERIFY(f->button("processButton")->isEnabled());
    }

    // PROCESS runs the prepared track with the paths and the choice of a new container; the
    // delay's source follows whether the start delay is still the container's.
    void processRunsTheTrack_data()
    {
        QTest::addColumn<bool>("remux");
        QTest::addColumn<QString>("startDelay");
        QTest::newRow("stream") << false << QString();
        QTest::newRow("newContainer") << true << QString();
        QTest::newRow("givenDelay") << false << QStringLiteral("-64");
    }
    void processRunsTheTrack()
    {
        QFETCH(bool, remux);
        QFETCH(QString, startDelay);
        const ContainerInfo info = movieInfo();
        useContainer({info, {}});
        f->choose(movie);
        if (remux) remuxBox()->click();
        if (!startDelay.isEmpty()) f->retype("startDelayLineEdit", startDelay);
        const QString output = f->edit("outputFileLineEdit")->text();
        f->button("processButton")->click();
        QVERIFY(f->waitForRun());

        QCOMPARE(f->messages, QStringList{"Halvora: Finished OK!"});
        QCOMPARE(calls->runs.size(), 1);
        const Calls::Run& run = calls->runs.first();
        QCOMPARE(run.remux, remux);
        QCOMPARE(run.paths.input, movie);
        QCOMPARE(run.paths.output, remux ? f->dir.filePath("movie_fixed.mkv") : trackOutputPath(movie, info.tracks[1]));
        QCOMPARE(run.paths.output, output);
        QCOMPARE(run.paths.log, remux ? defaultLogPath(output) : trackLogPath(movie, info.tracks[1]));
        QCOMPARE(run.startDelay, startDelay.isEmpty() ? 120 : startDelay.toInt());
        QVERIFY(run.source == (startDelay.isEmpty() ? DelaySource::Container : DelaySource::Option));
        QVERIFY(QFileInfo(output).size() > 0);
        QFile log(run.paths.log);
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(log.readAll());
        QVERIFY2(text.startsWith("[Container]\n"), qPrintable(text));
        QVERIFY2(text.contains(startDelay.isEmpty() ? "Start delay=120 ms, from the container\n"
                                                    : "Start delay=-64 ms, as given\n"),
                 qPrintable(text));
        QVERIFY(f->status().contains(QFileInfo(output).fileName()));
    }

    // A run whose log came out empty: Open log has nothing to show, and is disabled.
    void emptyLogIsNotOffered()
    {
        useContainer({movieInfo(), {}});
        const QString emptyLog = f->write("empty_log.txt", QByteArray());
        f->window->containers.run = [emptyLog](const PreparedTrack&, const RunPaths& paths, bool, const Target&,
                                               CrcMode, int, DelaySource, const std::atomic<bool>&,
                                               const ProgressReport&) {
            RunResult result;
            result.outputPath = paths.output;
            result.logPath = emptyLog;
            return result;
        };
        f->choose(movie);
        f->button("processButton")->click();
        QVERIFY(f->waitForRun());
        QVERIFY2(f->status().contains("empty_log.txt"), qPrintable(f->status()));
        QVERIFY(!f->button("openLogButton")->isEnabled());
    }

    // A container with nothing to fix, or one its demuxer cannot read, says why as an
    // unrecognised stream does, and takes nothing out.
    void containerWithoutATrackToFix_data()
    {
        QTest::addColumn<bool>("readable");
        QTest::addColumn<QString>("reason");
        QTest::newRow("opusOnly") << true << "The container holds no track Halvora reads: video h264, audio opus.";
        QTest::newRow("damaged") << false << "The container cannot be read: the file ends inside an EBML element.";
    }
    void containerWithoutATrackToFix()
    {
        QFETCH(bool, readable);
        QFETCH(QString, reason);
        ContainerInfo info = movieInfo();
        info.tracks.erase(info.tracks.begin() + 1);
        useContainer(readable ? ContainerOpening{info, {}}
                              : ContainerOpening{std::nullopt, "the file ends inside an EBML element"});
        f->choose(movie);

        QCOMPARE(f->status(), reason);
        QVERIFY(!f->button("processButton")->isEnabled());
        QVERIFY(calls->scratchFolders.isEmpty());
        QVERIFY(!remuxBox()->isVisible());
        QCOMPARE(chooser()->isVisible(), readable);
        if (readable) {
            QCOMPARE(chooser()->count(), 1);
            QCOMPARE(chooser()->currentIndex(), -1);
            QCOMPARE(f->panel(), containerInfoText(movie, info));
        }
        // An edit shows the same and opens nothing again.
        f->retype("startDelayLineEdit", "10");
        f->key(Qt::Key_Tab);
        QCOMPARE(f->status(), reason);
        QCOMPARE(calls->opened, 1);
    }

    // A plain stream, after a container, hides the chooser and the choice of a container, and is
    // named and run as before; the container's track delay is not its delay.
    void plainStreamHidesTheChooser()
    {
        useContainer({movieInfo(), {}});
        f->choose(movie);
        QVERIFY(chooser()->isVisible());
        QCOMPARE(f->edit("startDelayLineEdit")->text(), QStringLiteral("120"));
        const QByteArray stream = makeAc3Stream({}, 40);
        const QString plain = f->write("plain.ac3", stream);
        f->choose(plain);
        QCOMPARE(f->edit("startDelayLineEdit")->text(), QStringLiteral("0"));
        QVERIFY(!chooser()->isVisible());
        QVERIFY(!remuxBox()->isVisible());
        QCOMPARE(calls->opened, 1);
        QCOMPARE(f->edit("outputFileLineEdit")->text(), f->dir.filePath("plain_fixed.ac3"));
        QVERIFY(f->panel().startsWith("====== INPUT FILE INFO"));
        QVERIFY(f->panel().contains("Num of frames      40\n"));
        f->button("processButton")->click();
        QVERIFY(f->waitForRun());
        QCOMPARE(f->messages, QStringList{"Halvora: Finished OK!"});
        QVERIFY(calls->runs.isEmpty());
        QCOMPARE(f->read("plain_fixed.ac3"), stream);
    }
};

QTEST_MAIN(TracksTest)
#include "tracks_test.moc"
