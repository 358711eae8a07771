#include "halvora.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>

#include "filenames.h"
#include "formats.h"
#include "processingrun.h"
#include "report.h"
#include "target.h"
#include "ui_halvora.h"

namespace {

int numberIn(const QString& text)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? value : 0;
}

}  // namespace

Halvora::Halvora(QWidget* parent) : QMainWindow(parent), ui(new Ui::Halvora)
{
    // The icon is a resource of the window's static library: it is registered before the form
    // asks for it, or the linker leaves it out.
    Q_INIT_RESOURCE(halvora);

    showMessage = [this](QMessageBox::Icon icon, const QString& title, const QString& text) {
        QMessageBox(icon, title, text, QMessageBox::Ok, this).exec();
    };
    chooseInputFile = [this](const QString& caption, const QString& folder, const QString& filter) {
        return QFileDialog::getOpenFileName(this, caption, folder, filter);
    };
    chooseOutputFile = [this](const QString& caption, const QString& folder, const QString& filter) {
        return QFileDialog::getSaveFileName(this, caption, folder, filter);
    };
    ui->setupUi(this);
    setWindowTitle(tr("halvora v%1").arg(QStringLiteral(HALVORA_VERSION)));
    engine = std::make_unique<StreamEngine>();
    info = std::make_unique<StreamInfo>();
    delayValidator = new QIntValidator(0, 99999999, this);
    for (QLineEdit* edit :
         {ui->startCuttingLineEdit, ui->endCuttingLineEdit, ui->startDelayLineEdit, ui->endDelayLineEdit})
        edit->setValidator(delayValidator);
    connect(ui->inputFileLineEdit, &DragDropLineEdit::onDropEvent, this, &Halvora::onFileDropped);
    connect(ui->outputFileLineEdit, &DragDropLineEdit::onDropEvent, this, &Halvora::onFileDropped);
    // The engine reports from the worker thread: the progress arrives queued, a few hundred
    // values a run at the most.
    connect(engine.get(), &StreamEngine::UpdateProgress, this, &Halvora::onUpdateProgress);
    connect(ui->abortButton, &QPushButton::clicked, this, [this] { abortFlag = true; });
    QFont font(QStringLiteral("Monospace"));
    font.setStyleHint(QFont::TypeWriter);
    ui->infoTextEdit->setFont(font);
}

Halvora::~Halvora()
{
    // Closing the window (Escape, Quit, its close button) during a run aborts it; the run ends
    // with its closing lines and the files closed before the window goes.
    if (worker) {
        abortFlag = true;
        worker->wait();
        delete worker;
    }
}

void Halvora::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return && ui->processButton->isEnabled()) on_processButton_clicked();
    if (event->key() == Qt::Key_Escape) close();
}

void Halvora::on_inputFileLineEdit_textChanged(QString arg1)
{
    if (!QFileInfo::exists(arg1)) {
        resetForMissingInput();
        return;
    }
    if (QFileInfo(arg1).fileName().toLower().contains(QLatin1String("delay")))
        ui->startDelayLineEdit->setText(delayTextFromFileName(arg1));
    lastInputFolder = QFileInfo(arg1).absolutePath();
    suggestOutputName(arg1);
    refresh();
}

void Halvora::refresh()
{
    // A run uses its own copy of everything; edits made meanwhile are applied when it ends.
    if (running) return;
    const QString path = ui->inputFileLineEdit->text();
    if (path.isEmpty()) return;
    analyseInput(path.toUtf8());
    updateTarget(path);
}

void Halvora::resetForMissingInput()
{
    ui->outputBrowseButton->setEnabled(false);
    ui->infoTextEdit->clear();
    ui->ignoreRadioButton->setChecked(true);
    for (QRadioButton* b : {ui->ignoreRadioButton, ui->fixRadioButton, ui->silenceRadioButton, ui->skipRadioButton})
        b->setEnabled(false);
    ui->processButton->setEnabled(false);
}

void Halvora::suggestOutputName(const QString& inputPath)
{
    ui->outputFileLineEdit->setText(QDir::toNativeSeparators(suggestedOutputPath(inputPath)));
    ui->outputFileLineEdit->setCursorPosition(0);
}

void Halvora::analyseInput(const QByteArray& inputPath)
{
    analyseFile(*engine, QString::fromUtf8(inputPath), *info);
    ui->infoTextEdit->clear();
    ui->infoTextEdit->insertPlainText(inputPanelText(*info));
}

void Halvora::updateTarget(const QString& inputPath)
{
    const bool offered = crcOptionsOffered(*info, extensionOf(inputPath));
    (offered ? ui->silenceRadioButton : ui->ignoreRadioButton)->setChecked(true);
    for (QRadioButton* b : {ui->ignoreRadioButton, ui->fixRadioButton, ui->silenceRadioButton, ui->skipRadioButton})
        b->setEnabled(offered);
    ui->outputBrowseButton->setEnabled(true);
    ui->processButton->setEnabled(true);

    const bool cut = ui->cutFileCheckBox->isChecked();
    computeTarget(*info, numberIn(ui->startDelayLineEdit->text()), numberIn(ui->endDelayLineEdit->text()),
                  cut ? numberIn(ui->startCuttingLineEdit->text()) / 1000.0 : 0.0,
                  cut ? numberIn(ui->endCuttingLineEdit->text()) / 1000.0 : 0.0);
    ui->infoTextEdit->insertPlainText(targetPanelText(*info));
}

void Halvora::on_inputBrowseButton_clicked()
{
    const QString start = lastInputFolder.isEmpty() ? QDir::homePath() : lastInputFolder;
    const QString name = chooseInputFile(
        tr("Select input file"), start,
        tr("All supported files (*.wav *.mpa *.ac3 *.eac3 *.ddp *.ec3 *.dd+ *.dts);;wave files (*.wav);;mpeg1 files "
           "(*.mpa);;dolby files (*.ac3);;eac3 files (*.eac3 *.ddp *.ec3 *.dd+);;dts files (*.dts);;All Files (*.*)"));
    if (!name.isEmpty()) ui->inputFileLineEdit->setText(QDir::toNativeSeparators(name));
}

void Halvora::on_outputBrowseButton_clicked()
{
    const QString start = lastOutputFolder.isEmpty() ? lastInputFolder : lastOutputFolder;
    const QString name =
        chooseOutputFile(tr("Select output file"), start,
                         tr("ac3 files (*.ac3);;eac3 files (*.eac3 *.ddp *.ec3 *.dd+);;dts files (*.dts)"));
    if (name.isEmpty()) return;
    lastOutputFolder = QFileInfo(name).absolutePath();
    // The chosen file is the output a user asked for.
    ui->outputFileLineEdit->setText(QDir::toNativeSeparators(name));
}

void Halvora::onFileDropped(QString name)
{
    ui->inputFileLineEdit->setText(QDir::toNativeSeparators(name));
}

void Halvora::on_ignoreRadioButton_toggled(bool checked)
{
    if (checked) crcMode = CrcMode::Ignored;
}

void Halvora::on_fixRadioButton_toggled(bool checked)
{
    if (checked) crcMode = CrcMode::Fixed;
}

void Halvora::on_silenceRadioButton_toggled(bool checked)
{
    if (checked) crcMode = CrcMode::Silenced;
}

void Halvora::on_skipRadioButton_toggled(bool checked)
{
    if (checked) crcMode = CrcMode::Skipped;
}

void Halvora::on_originalLengthCheckBox_toggled(bool checked)
{
    if (checked) {
        ui->endDelayLineEdit->setText(ui->startDelayLineEdit->text());
        refresh();
    }
    ui->endDelayLineEdit->setEnabled(!checked);
}

void Halvora::on_startCuttingLineEdit_textEdited(QString startCut)
{
    if (ui->startCuttingLineEdit->text().isEmpty()) ui->startCuttingLineEdit->setText(QStringLiteral("0"));
    if (numberIn(ui->endCuttingLineEdit->text()) < numberIn(ui->startCuttingLineEdit->text()))
        ui->endCuttingLineEdit->setText(startCut);
    refresh();
}

void Halvora::on_endCuttingLineEdit_textEdited(QString)
{
    if (ui->endCuttingLineEdit->text().isEmpty()) ui->endCuttingLineEdit->setText(QStringLiteral("0"));
    const int start = numberIn(ui->startCuttingLineEdit->text());
    if (numberIn(ui->endCuttingLineEdit->text()) < start) ui->endCuttingLineEdit->setText(QString::number(start));
    refresh();
}

void Halvora::on_startDelayLineEdit_textEdited(QString startDelay)
{
    if (ui->startDelayLineEdit->text().isEmpty()) ui->startDelayLineEdit->setText(QStringLiteral("0"));
    if (ui->originalLengthCheckBox->isChecked()) ui->endDelayLineEdit->setText(startDelay);
    refresh();
}

void Halvora::on_endDelayLineEdit_textEdited(QString)
{
    if (ui->endDelayLineEdit->text().isEmpty()) ui->endDelayLineEdit->setText(QStringLiteral("0"));
    refresh();
}

void Halvora::on_cutFileCheckBox_toggled(bool)
{
    refresh();
}

void Halvora::on_processButton_clicked()
{
    if (running) return;
    const QString input = ui->inputFileLineEdit->text();
    const QString output = ui->outputFileLineEdit->text();
    if (input.isEmpty()) {
        showMessage(QMessageBox::Warning, tr("Error"), tr("Fill input file path!"));
        return;
    }
    if (output.isEmpty()) {
        showMessage(QMessageBox::Warning, tr("Error"), tr("Fill output file path!"));
        return;
    }
    logFilePath = defaultLogPath(input);
    // Writing the output would destroy the input (or the log): say so, and run nothing.
    if (const QString conflict = overwriteConflict(input, output, logFilePath); !conflict.isEmpty()) {
        showMessage(QMessageBox::Warning, tr("Error"),
                    namesSameFile(input, output) ? tr("The output file would overwrite the input file!") : conflict);
        return;
    }
    ui->processButton->setEnabled(false);
    ui->quitButton->setEnabled(false);
    ui->abortButton->setEnabled(true);
    abortFlag = false;
    runProcessing();
}

void Halvora::runProcessing()
{
    running = true;
    const RunPaths paths{ui->inputFileLineEdit->text(), ui->outputFileLineEdit->text(), logFilePath};
    const QString mode = crcMode;
    auto result = std::make_shared<RunResult>();
    auto runInfo = std::make_shared<StreamInfo>(*info);
    worker = QThread::create(
        [this, paths, mode, result, runInfo] { *result = ::runProcessing(*engine, paths, *runInfo, mode, abortFlag); });
    connect(worker, &QThread::finished, this, [this, result] {
        worker->deleteLater();
        worker = nullptr;
        finishRun(result->ok, result->error);
    });
    worker->start();
}

void Halvora::finishRun(bool ok, const QString&)
{
    running = false;
    const QString text = abortFlag ? tr("Aborted!") : ok ? tr("Finished OK!") : tr("Finished with error!");
    showMessage(QMessageBox::Information, tr("Info"), text);
    ui->progressLabel->clear();
    ui->progressBar->setValue(0);
    ui->processButton->setEnabled(true);
    ui->quitButton->setEnabled(true);
    ui->abortButton->setEnabled(false);
    // Edits made during the run take effect now.
    refresh();
}

void Halvora::onUpdateProgress(qint32 progressValue)
{
    const int value = std::clamp(progressValue, 0, 100);
    ui->progressBar->setValue(value);
    ui->progressLabel->setText(tr("Processing... %1 %").arg(value));
}

void Halvora::on_quitButton_clicked()
{
    close();
}
