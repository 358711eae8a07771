#pragma once

#include <QIntValidator>
#include <QMainWindow>
#include <QMessageBox>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>

#include "analysis.h"
#include "crcmode.h"
#include "streamengine.h"
#include "target.h"

namespace Ui {
class Halvora;
}

// The main window: choose a stream, see what it holds and what the settings make of it, and run.
// A run goes on a worker thread, so that the window stays responsive and ABORT works; while it
// runs, no analysis starts and the run's files and settings are its own copies.
class Halvora : public QMainWindow {
    Q_OBJECT

public:
    explicit Halvora(QWidget* parent = nullptr);
    ~Halvora() override;

    // How message boxes are shown (icon, title, text, one OK button); tests replace it so that
    // no modal box waits for a click.
    std::function<void(QMessageBox::Icon, const QString& title, const QString& text)> showMessage;
    // The file dialogs (caption, start folder, filter; the chosen path or empty), replaceable the
    // same way.
    std::function<QString(const QString& caption, const QString& folder, const QString& filter)> chooseInputFile;
    std::function<QString(const QString& caption, const QString& folder, const QString& filter)> chooseOutputFile;
    // Whether a run is under way.
    bool isRunning() const { return running; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private slots:
    void on_inputBrowseButton_clicked();
    void on_outputBrowseButton_clicked();
    void onFileDropped(QString name);
    void on_ignoreRadioButton_toggled(bool checked);
    void on_fixRadioButton_toggled(bool checked);
    void on_silenceRadioButton_toggled(bool checked);
    void on_skipRadioButton_toggled(bool checked);
    void on_originalLengthCheckBox_toggled(bool checked);
    void on_startCuttingLineEdit_textEdited(QString startCut);
    void on_endCuttingLineEdit_textEdited(QString endCut);
    void on_startDelayLineEdit_textEdited(QString startDelay);
    void on_endDelayLineEdit_textEdited(QString endDelay);
    void on_cutFileCheckBox_toggled(bool checked);
    void on_processButton_clicked();
    void onUpdateProgress(qint32 progressValue);
    void on_quitButton_clicked();
    void on_inputFileLineEdit_textChanged(QString arg1);

private:
    void refresh();
    void resetForMissingInput();
    void suggestOutputName(const QString& inputPath);
    void analyseInput(const QByteArray& inputPath);
    void updateTarget(const QString& inputPath);
    void runProcessing();
    void finishRun(bool ok, const QString& error);

    std::unique_ptr<Ui::Halvora> ui;
    std::unique_ptr<StreamEngine> engine;
    QString lastInputFolder;
    QString lastOutputFolder;
    QString logFilePath;
    CrcMode crcMode = CrcMode::Ignored;
    QIntValidator* delayValidator = nullptr;
    Analysis analysis;  // of the current input
    Target target;      // of the current settings
    std::atomic<bool> abortFlag{false};
    bool running = false;
    QThread* worker = nullptr;  // the run under way
};
