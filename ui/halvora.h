// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMainWindow>
#include <QMessageBox>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>

#include "containeraccess.h"
#include "currentinput.h"
#include "inputanalyser.h"
#include "run/processingrun.h"
#include "run/streamengine.h"
#include "runqueue.h"
#include "values/crcmode.h"

namespace Ui {
class Halvora;
}
class QLineEdit;
class NumberValidator;
class EdgeViews;
class QueueView;

// The main window: choose a stream, see what it holds and what the settings make of it, and run.
// A run goes on a worker thread, so that the window stays responsive and ABORT works; while it
// runs, no analysis starts, the paths cannot be changed and the run has its own copies of
// everything it uses. A file is analysed once, on a worker as well; edits of the settings only
// recompute the target from the kept analysis. PROCESS waits, disabled, until an analysis ends.
class Halvora : public QMainWindow {
    Q_OBJECT

public:
    explicit Halvora(QWidget* parent = nullptr);
    ~Halvora() override;

    // How message boxes are shown (icon, title, text, one OK button); tests replace it so that
    // no modal box waits for a click.
    std::function<void(QMessageBox::Icon, const QString& title, const QString& text)> showMessage;
    // How a question is asked (icon, text, the button that goes ahead, the one that does not);
    // true when the user went ahead. Replaceable the same way.
    std::function<bool(QMessageBox::Icon, const QString& text, const QString& yes, const QString& no)> askQuestion;
    // The file dialogs (caption, start folder, filter; the chosen path or empty), replaceable the
    // same way.
    std::function<QString(const QString& caption, const QString& folder, const QString& filter)> chooseInputFile;
    std::function<QString(const QString& caption, const QString& folder, const QString& filter)> chooseOutputFile;
    // (queue) The open dialog, which takes several files: they go into the queue. When
    // chooseInputFile is set, it stands in for this dialog with one that gives a single file.
    std::function<QStringList(const QString& caption, const QString& folder, const QString& filter)> chooseInputFiles;
    // Opens a file in the desktop's viewer for it; false when that failed.
    std::function<bool(const QString& path)> openFile;
    // How containers are told, opened, their tracks prepared and run; replaceable the same way
    // (before an input is chosen).
    ContainerAccess containers;
    // Loads a file as a drop on the window does (a file named on the command line).
    void openInput(const QString& path) { onFileDropped(path); }
    // Several files, as several dropped at once: they go into the list.
    void openInputs(const QStringList& paths) { handToQueue(paths); }
    // Whether a run is under way.
    bool isRunning() const { return running; }
    // Whether the input is being analysed.
    bool isAnalysing() const { return analyser->busy(); }
    // Where a run reports its progress, from the run's own thread.
    const StreamEngine* progressSource() const { return engine.get(); }
    // (queue) The files dropped or chosen together.
    const RunQueue& fileQueue() const { return *queue; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void on_inputBrowseButton_clicked();
    void on_outputBrowseButton_clicked();
    void onFileDropped(QString name);
    void on_ignoreRadioButton_toggled(bool checked);
    void on_fixRadioButton_toggled(bool checked);
    void on_silenceRadioButton_toggled(bool checked);
    void on_skipRadioButton_toggled(bool checked);
    void on_originalLengthCheckBox_toggled(bool checked);
    void on_startCuttingLineEdit_editingFinished();
    void on_endCuttingLineEdit_editingFinished();
    void on_startDelayLineEdit_editingFinished();
    void on_endDelayLineEdit_editingFinished();
    void on_cutFileCheckBox_toggled(bool checked);
    void on_processButton_clicked();
    void onUpdateProgress(qint32 progressValue);
    void onAnalysisProgress(qint32 percent);
    void onAnalysisFinished(const QString& path, std::shared_ptr<const Analysis> analysis);
    void onContainerOpened(const QString& path, std::shared_ptr<const OpenedContainer> opened);
    void onTrackPrepared(const QString& path, std::shared_ptr<const PreparedTrack> prepared);
    void onTrackChosen(int row);
    void on_remuxCheckBox_toggled(bool checked);
    void on_quitButton_clicked();
    void on_openLogButton_clicked();
    void on_inputFileLineEdit_textChanged(QString arg1);

private:
    void addMenusAndKeys();
    bool canProcess() const;
    void stopAnalysis();
    void setCrcMode(CrcMode mode);
    // What the window keeps between sessions (QSettings of "Halvora", "Halvora").
    static QVariant remembered(const QString& key);
    static void remember(const QString& key, const QVariant& value);
    void sizeTheWindow();
    QSize fittingSize(QSize wanted) const;
    void refresh();
    void resetForMissingInput();
    void suggestOutputName(const QString& inputPath);
    void startAnalysis(const QString& inputPath);
    void clearForAnalysis();
    void useAnalysis(const QString& inputPath, std::shared_ptr<const Analysis> analysis);
    std::shared_ptr<const Analysis> keptAnalysis(const QString& inputPath) const;
    const ContainerTrack* chosenContainerTrack() const;
    bool containerUnchanged(const QString& inputPath) const;
    bool onTrack() const;  // the input shown is a container's prepared track
    void forgetContainer();
    void chooseTrack();
    void prepareChosenTrack();
    void useContainerProblem(const QString& problem);
    void suggestTrackOutput();
    QString streamExtension() const;
    QString crcChoiceKey() const;
    // Where the start delay came from, for the status and for the next file.
    enum class DelayOrigin { Default, Typed, FileName, Container };
    void setStartDelay(int ms, DelayOrigin origin);
    void replaceStartDelay(int ms, DelayOrigin origin);  // one the last file (or track) gave
    QString delayNote() const;
    void updateTarget();
    void applyCutRule();
    void applyOriginalLength();
    void commitFields();
    TargetSettings fieldSettings() const;
    static int msIn(const QLineEdit* edit);
    void setRunning(bool on);
    bool mayReplaceOutput(const QString& output);
    void runProcessing();
    void finishRun(const RunResult& result);
    // (queue) Several files dropped or chosen, and the runs of the list.
    void handToQueue(const QStringList& paths);
    void startQueue();
    void finishQueue();
    void clearQueue();

    std::unique_ptr<Ui::Halvora> ui;
    std::unique_ptr<StreamEngine> engine;
    std::unique_ptr<InputAnalyser> analyser;
    QString lastInputFolder;
    QString lastOutputFolder;
    QString logFilePath;  // the log of the last run
    CrcMode crcMode = CrcMode::Ignored;
    QString crcChoiceInput;                     // the input the CRC choice was made for
    NumberValidator* delayValidator = nullptr;  // the start and end delays
    NumberValidator* cutValidator = nullptr;    // the cut range
    CurrentInput current;
    DelayOrigin delayOrigin = DelayOrigin::Default;
    bool delayReplaced = false;  // the last file's delay was replaced by this one's
    std::atomic<bool> abortFlag{false};
    bool running = false;
    bool summaryShown = false;       // the status tells of the last run
    TargetSettings summarySettings;  // of the run the status tells of
    CrcMode summaryCrc = CrcMode::Ignored;
    bool closeAfterRun = false;  // the window was closed during the run, which was aborted
    QThread* worker = nullptr;   // the run under way
    // The container at the input: its tracks, and the chosen one taken out and analysed.
    struct ContainerState {
        QString path;
        std::shared_ptr<const OpenedContainer> opened;
        std::shared_ptr<const PreparedTrack> prepared;
    };
    ContainerState container;
    int preparingTrack = -1;  // the track being taken out, while the analyser works on one
    // (edge views, queue) Placed under the strip in code. The queue goes first when the window
    // does: its run, which reports to the engine and reads the abort flag, is waited for.
    EdgeViews* edgeViews = nullptr;
    QueueView* queueView = nullptr;
    std::unique_ptr<RunQueue> queue;
};
