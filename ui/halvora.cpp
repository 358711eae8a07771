// SPDX-License-Identifier: GPL-3.0-or-later
#include "halvora.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QSignalBlocker>
#include <QStyleOptionFrame>
#include <QUrl>

#include <sys/stat.h>

#include "bytes/systempath.h"
#include "edgeview.h"
#include "filefilters.h"
#include "fileurl.h"
#include "formats/formats.h"
#include "nostreamreason.h"
#include "numbervalidator.h"
#include "queueview.h"
#include "run/filenames.h"
#include "runsummary.h"
#include "severalfilesdrop.h"
#include "stackinplace.h"
#include "trackchooser.h"
#include "tracklist.h"
#include "tracknames.h"
#include "ui_halvora.h"
#include "values/report.h"
#include "values/runresult.h"
#include "values/settings.h"
#include "values/target.h"

namespace {

// What the system says of a file, asked with its path's bytes (names need not be UTF-8).
struct FileFacts {
    bool exists = false;
    qint64 size = 0;
    QDateTime modified;
};
FileFacts factsOf(const QString& path)
{
    struct stat st {};
    if (::stat(pathBytes(path).constData(), &st) != 0) return {};
    return {true, static_cast<qint64>(st.st_size), QDateTime::fromSecsSinceEpoch(st.st_mtime)};
}

}  // namespace

Halvora::Halvora(QWidget* parent) : QMainWindow(parent), ui(new Ui::Halvora)
{
    // The icon is a resource of the window's static library: it is registered before the form
    // asks for it, or the linker leaves it out.
    Q_INIT_RESOURCE(halvora);

    showMessage = [this](QMessageBox::Icon icon, const QString& title, const QString& text) {
        QMessageBox box(icon, title, text, QMessageBox::Ok, this);
        box.setTextInteractionFlags(Qt::TextSelectableByMouse);  // paths can be copied
        box.exec();
    };
    askQuestion = [this](QMessageBox::Icon icon, const QString& text, const QString& yes, const QString& no) {
        QMessageBox box(icon, tr("Halvora"), text, QMessageBox::NoButton, this);
        QPushButton* ahead = box.addButton(yes, QMessageBox::AcceptRole);
        QPushButton* back = box.addButton(no, QMessageBox::RejectRole);
        // Return and Escape both take the way that loses nothing.
        box.setDefaultButton(back);
        box.setEscapeButton(back);
        box.exec();
        return box.clickedButton() == ahead;
    };
    // Paths travel to and from the dialogs and the desktop as URLs, which keep every byte of a name.
    // (queue) The open dialog takes several files.
    chooseInputFiles = [this](const QString& caption, const QString& folder, const QString& filter) {
        QStringList paths;
        for (const QUrl& url : QFileDialog::getOpenFileUrls(this, caption, urlFromPath(folder), filter))
            if (const QString path = pathFromUrl(url); !path.isEmpty()) paths << path;
        return paths;
    };
    chooseOutputFile = [this](const QString& caption, const QString& folder, const QString& filter) {
        return pathFromUrl(QFileDialog::getSaveFileUrl(this, caption, urlFromPath(folder), filter));
    };
    openFile = [](const QString& path) { return QDesktopServices::openUrl(urlFromPath(path)); };
    ui->setupUi(this);
    setWindowTitle(tr("halvora v%1").arg(QStringLiteral(HALVORA_VERSION)));
    engine = std::make_unique<StreamEngine>();
    analyser = std::make_unique<InputAnalyser>();
    // Fractions of a millisecond are rounded as a name's delay is. The delays may be negative
    // (the end delay holds a negative start delay under Original Length, and keeps it when that
    // is unticked); the cut range may not.
    delayValidator = new NumberValidator(MsField{true, true, qint64{longestSettingMs}}, this);
    cutValidator = new NumberValidator(MsField{false, true, qint64{longestSettingMs}}, this);
    for (QLineEdit* edit : {ui->startDelayLineEdit, ui->endDelayLineEdit}) edit->setValidator(delayValidator);
    for (QLineEdit* edit : {ui->startCuttingLineEdit, ui->endCuttingLineEdit}) edit->setValidator(cutValidator);
    connect(ui->inputFileLineEdit, &DragDropLineEdit::onDropEvent, this, &Halvora::onFileDropped);
    connect(ui->outputFileLineEdit, &DragDropLineEdit::onDropEvent, this, &Halvora::onFileDropped);
    // The engine reports from the worker thread: the progress arrives queued, a few hundred
    // values a run at the most.
    connect(engine.get(), &StreamEngine::UpdateProgress, this, &Halvora::onUpdateProgress);
    connect(analyser.get(), &InputAnalyser::progress, this, &Halvora::onAnalysisProgress);
    connect(analyser.get(), &InputAnalyser::finished, this, &Halvora::onAnalysisFinished);
    connect(analyser.get(), &InputAnalyser::containerOpened, this, &Halvora::onContainerOpened);
    connect(analyser.get(), &InputAnalyser::trackPrepared, this, &Halvora::onTrackPrepared);
    // The track chooser and the choice of a new container are there for containers only.
    ui->trackComboBox->hide();
    ui->remuxCheckBox->hide();
    connect(ui->trackComboBox, &QComboBox::currentIndexChanged, this, &Halvora::onTrackChosen);
    // A delay the user types is the user's, whatever file comes next.
    connect(ui->startDelayLineEdit, &QLineEdit::textEdited, this, [this] {
        delayOrigin = DelayOrigin::Typed;
        delayReplaced = false;
    });
    // ABORT stops a run, or the analysis under way.
    connect(ui->abortButton, &QPushButton::clicked, this, [this] {
        if (running)
            abortFlag = true;
        else if (analyser->busy())
            stopAnalysis();
    });
    ui->resultLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    addMenusAndKeys();
    // The CRC buttons are one stop for Tab, at the checked one.
    for (QRadioButton* b : {ui->ignoreRadioButton, ui->fixRadioButton, ui->silenceRadioButton, ui->skipRadioButton})
        b->installEventFilter(this);
    QFont font(QStringLiteral("Monospace"));
    font.setStyleHint(QFont::TypeWriter);
    ui->infoTextEdit->setFont(font);

    // (edge views, queue) Under the strip: the output's edges, then the list of files.
    edgeViews = new EdgeViews(this);
    stackBelow(ui->timelineStrip, edgeViews);
    queueView = new QueueView(this);
    stackBelow(edgeViews, queueView);
    queue = std::make_unique<RunQueue>();
    connect(queue.get(), &RunQueue::changed, this,
            [this] { queueView->showEntries(queue->entries(), queue->running()); });
    connect(queue.get(), &RunQueue::finished, this, &Halvora::finishQueue);
    connect(queueView, &QueueView::clearRequested, this, &Halvora::clearQueue);
    auto* drops = new SeveralFilesDrop(this);
    drops->watch(ui->inputFileLineEdit);
    drops->watch(ui->outputFileLineEdit);
    connect(drops, &SeveralFilesDrop::dropped, this, &Halvora::handToQueue);

    sizeTheWindow();
}

Halvora::~Halvora()
{
    // An analysis under way is aborted and waited for.
    analyser.reset();
    // A run under way is aborted (if closing the window did not already) and waited for: the run
    // ends with its closing lines and the files closed before the window goes.
    if (worker) {
        abortFlag = true;
        worker->wait();
        delete worker;
    }
}

bool Halvora::canProcess() const
{
    // A range that ends before it starts writes nothing: no run for it.
    return current.found && current.target.endFrame >= current.target.startFrame;
}

void Halvora::addMenusAndKeys()
{
    // Mnemonics for the controls; the two Browse buttons are told apart by their groups'.
    ui->inputBrowseButton->setText(tr("&Browse..."));
    ui->outputBrowseButton->setText(tr("Bro&wse..."));
    ui->cutFileCheckBox->setText(tr("&Cut file"));
    ui->originalLengthCheckBox->setText(tr("&Original Length"));
    ui->ignoreRadioButton->setText(tr("&Ignore"));
    ui->fixRadioButton->setText(tr("Fi&x"));
    ui->silenceRadioButton->setText(tr("&Silence"));
    ui->skipRadioButton->setText(tr("S&kip"));
    ui->abortButton->setText(tr("&ABORT"));
    ui->processButton->setText(tr("&PROCESS"));
    ui->processButton->setToolTip(tr("Process the input (Ctrl+Return)"));
    ui->quitButton->setText(tr("&Quit"));
    ui->openLogButton->setText(tr("Open lo&g"));
    ui->startCuttingLabel->setText(tr("S&tart (msec)"));
    ui->startCuttingLabel->setBuddy(ui->startCuttingLineEdit);
    ui->endCuttingLabel->setText(tr("&End (msec)"));
    ui->endCuttingLabel->setBuddy(ui->endCuttingLineEdit);
    ui->startDelayLabel->setText(tr("Sta&rt (msec)"));
    ui->startDelayLabel->setBuddy(ui->startDelayLineEdit);
    ui->endDelayLabel->setText(tr("E&nd (msec)"));
    ui->endDelayLabel->setBuddy(ui->endDelayLineEdit);

    QMenu* file = menuBar()->addMenu(tr("&File"));
    QAction* open = file->addAction(tr("&Open input..."), this, [this] {
        if (ui->inputBrowseButton->isEnabled()) on_inputBrowseButton_clicked();
    });
    open->setShortcut(QKeySequence::Open);
    open->setObjectName(QStringLiteral("openAction"));
    file->addSeparator();
    QAction* quit = file->addAction(tr("&Quit"), this, &QWidget::close);
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    quit->setObjectName(QStringLiteral("quitAction"));
    QMenu* help = menuBar()->addMenu(tr("&Help"));
    QAction* about = help->addAction(tr("&About Halvora"), this, [this] {
        showMessage(QMessageBox::Information, tr("About Halvora"),
                    tr("Halvora %1\n\nFixes the timing of one audio stream without re-encoding it: AC3, E-AC3, "
                       "DTS, MPEG audio, AAC in ADTS, WAV, and the audio tracks of Matroska, MP4 and MPEG "
                       "containers.\n\nLicence: GPL-3.0-or-later.")
                        .arg(QStringLiteral(HALVORA_VERSION)));
    });
    about->setObjectName(QStringLiteral("aboutAction"));
}

bool Halvora::eventFilter(QObject* watched, QEvent* event)
{
    // Tab into the CRC group lands on the checked button, as the arrow keys then move from it.
    if (event->type() == QEvent::FocusIn) {
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        auto* button = qobject_cast<QRadioButton*>(watched);
        if (button && !button->isChecked() && (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason)) {
            for (QRadioButton* b :
                 {ui->ignoreRadioButton, ui->fixRadioButton, ui->silenceRadioButton, ui->skipRadioButton})
                if (b->isChecked() && b->isEnabled()) {
                    b->setFocus(reason);
                    return true;
                }
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

QVariant Halvora::remembered(const QString& key)
{
    return QSettings(QStringLiteral("Halvora"), QStringLiteral("Halvora")).value(key);
}

void Halvora::remember(const QString& key, const QVariant& value)
{
    QSettings(QStringLiteral("Halvora"), QStringLiteral("Halvora")).setValue(key, value);
}

void Halvora::sizeTheWindow()
{
    // The number fields as wide as their widest value, however wide the window.
    QLineEdit* sample = ui->startDelayLineEdit;
    QStyleOptionFrame option;
    option.initFrom(sample);
    const QSize text(sample->fontMetrics().horizontalAdvance(QStringLiteral("-999999999")), sample->height());
    const int numberWidth = style()->sizeFromContents(QStyle::CT_LineEdit, &option, text, sample).width();
    for (QLineEdit* edit :
         {ui->startCuttingLineEdit, ui->endCuttingLineEdit, ui->startDelayLineEdit, ui->endDelayLineEdit})
        edit->setFixedWidth(numberWidth);

    // The paths stay readable at the smallest window.
    for (QLineEdit* edit : {ui->inputFileLineEdit, ui->outputFileLineEdit})
        edit->setMinimumWidth(edit->fontMetrics().averageCharWidth() * 24);

    // The panel takes its rulers at the smallest window. The first size shows a whole report (23
    // lines, the empty one after them and one to spare) with room beside its longest lines (46
    // columns, a DTS channel arrangement), and a summary of three lines under it.
    QTextEdit* panel = ui->infoTextEdit;
    const QFontMetrics metrics(panel->font());
    const int chrome = 2 * static_cast<int>(panel->document()->documentMargin()) + 2 * panel->frameWidth() + 4;
    const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, panel);
    const auto panelWidth = [&](int columns) {
        return metrics.horizontalAdvance(QString(columns, QLatin1Char('M'))) + chrome + scrollBar;
    };
    panel->setMinimumSize(panelWidth(56),
                          metrics.lineSpacing() * 25 + chrome + 3 * ui->resultLabel->fontMetrics().lineSpacing());
    const QSize first = sizeHint();
    panel->setMinimumSize(panelWidth(38), 0);

    // The form scrolls where the screen is too small for it (a high scale factor, a small
    // screen): the window never needs to be larger than the screen's available area.
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("formScrollArea"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidgetResizable(true);
    scroll->setWidget(takeCentralWidget());
    setCentralWidget(scroll);
    resize(fittingSize(first));
    // The size and place of the last session, as long as it fits this screen.
    if (restoreGeometry(remembered(QStringLiteral("geometry")).toByteArray())) resize(fittingSize(size()));
    lastInputFolder = remembered(QStringLiteral("lastInputFolder")).toString();
    lastOutputFolder = remembered(QStringLiteral("lastOutputFolder")).toString();
}

QSize Halvora::fittingSize(QSize wanted) const
{
    // Held to the screen's available area less the frame the window manager puts around it.
    const QScreen* on = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!on) return wanted;
    const int frame = style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
    const QSize room =
        on->availableGeometry().size() - QSize(2 * frame, style()->pixelMetric(QStyle::PM_TitleBarHeight) + 2 * frame);
    return wanted.boundedTo(room.expandedTo(QSize(1, 1)));
}

void Halvora::keyPressEvent(QKeyEvent* event)
{
    // A focused button takes Return as a press of itself. Anywhere else Return only finishes the
    // edit (the field has done that already): confirming a value never starts a run. PROCESS is
    // its button or Ctrl+Return, wherever the focus is.
    if (event->key() == Qt::Key_Return) {
        if (event->modifiers() == Qt::ControlModifier) {
            if (ui->processButton->isEnabled()) on_processButton_clicked();
        } else if (auto* button = qobject_cast<QPushButton*>(focusWidget())) {
            button->click();
        }
    }
    if (event->key() == Qt::Key_Escape) close();
}

// Closing the window during a run (Escape, its close button) asks whether to abort it. Aborted,
// the run takes its own abort path (the hidden output removed, the log's closing line written),
// and the window closes when it has ended.
void Halvora::closeEvent(QCloseEvent* event)
{
    if (running) {
        event->ignore();
        if (closeAfterRun) return;
        if (askQuestion(QMessageBox::Question,
                        tr("A run is under way. Abort it and close the window?\n\nThe output is not written; the "
                           "log says that the run was aborted."),
                        tr("&Abort and close"), tr("&Go on")) &&
            running) {
            closeAfterRun = true;
            abortFlag = true;
        }
        return;
    }
    remember(QStringLiteral("geometry"), saveGeometry());
    QMainWindow::closeEvent(event);
}

void Halvora::on_inputFileLineEdit_textChanged(QString arg1)
{
    // A new input: what was said about the last one goes.
    ui->resultLabel->clear();
    ui->openLogButton->setEnabled(false);
    summaryShown = false;
    forgetContainer();
    if (!pathExists(arg1)) {
        resetForMissingInput();
        return;
    }
    // A delay in the name is the start delay. A name without one (or with one that is no number,
    // or none the field takes) leaves a typed delay as it is, but not one that the last file
    // gave: that was that file's.
    delayReplaced = false;
    if (const FileNameDelay delay = fileNameDelay(arg1); delay.taken())
        setStartDelay(static_cast<int>(delay.value), DelayOrigin::FileName);
    else if (delayOrigin == DelayOrigin::FileName || delayOrigin == DelayOrigin::Container)
        replaceStartDelay(0, DelayOrigin::Default);
    lastInputFolder = QFileInfo(arg1).absolutePath();
    remember(QStringLiteral("lastInputFolder"), lastInputFolder);
    suggestOutputName(arg1);
    refresh();
}

void Halvora::setStartDelay(int ms, DelayOrigin origin)
{
    ui->startDelayLineEdit->setText(QString::number(ms));
    delayOrigin = origin;
    applyOriginalLength();
}

void Halvora::replaceStartDelay(int ms, DelayOrigin origin)
{
    delayReplaced = msIn(ui->startDelayLineEdit) != ms;
    setStartDelay(ms, origin);
}

QString Halvora::delayNote() const
{
    const int ms = msIn(ui->startDelayLineEdit);
    switch (delayOrigin) {
        case DelayOrigin::FileName:
            return tr("The start delay, %1 ms, comes from the file name.").arg(ms);
        case DelayOrigin::Container:
            return {};  // the track's note says it
        case DelayOrigin::Typed:
            return ms == 0 ? QString() : tr("The start delay, %1 ms, is the one typed.").arg(ms);
        case DelayOrigin::Default:
            break;
    }
    return delayReplaced ? tr("The start delay is 0: the last file's delay came from its name, and this name "
                              "gives none.")
                         : QString();
}

void Halvora::refresh()
{
    // A run uses its own copy of everything; edits made meanwhile are applied when it ends.
    if (running) return;
    const QString path = ui->inputFileLineEdit->text();
    if (path.isEmpty()) return;
    // The kept analysis while the file is unchanged; else the file is analysed (again), and the
    // target follows when that ends.
    if (auto kept = keptAnalysis(path)) {
        analyser->cancel();
        useAnalysis(path, std::move(kept));
        updateTarget();
        return;
    }
    if (analyser->busy() && analyser->path() == path) return;
    // A container opened already: its chosen track is prepared (again).
    if (containerUnchanged(path)) {
        prepareChosenTrack();
        return;
    }
    startAnalysis(path);
}

std::shared_ptr<const Analysis> Halvora::keptAnalysis(const QString& inputPath) const
{
    if (!containerUnchanged(inputPath)) return analyser->cached(inputPath);
    const ContainerTrack* chosen = chosenContainerTrack();
    if (!container.prepared || !chosen || container.prepared->track.index != chosen->index) return nullptr;
    // Shares the prepared track, which holds the stream the analysis describes.
    return std::shared_ptr<const Analysis>(container.prepared, &container.prepared->analysis);
}

bool Halvora::containerUnchanged(const QString& inputPath) const
{
    return container.opened && container.path == inputPath &&
           container.opened->identity == InputIdentity::of(inputPath);
}

bool Halvora::onTrack() const
{
    return container.prepared && current.path == container.path &&
           current.analysis.get() == &container.prepared->analysis;
}

const ContainerTrack* Halvora::chosenContainerTrack() const
{
    if (!container.opened || !container.opened->opening.info) return nullptr;
    return chosenTrack(*ui->trackComboBox, *container.opened->opening.info);
}

void Halvora::forgetContainer()
{
    container = ContainerState{};
    {
        const QSignalBlocker blocker(ui->trackComboBox);
        ui->trackComboBox->clear();
    }
    ui->trackComboBox->hide();
    ui->remuxCheckBox->hide();
    const QSignalBlocker blocker(ui->remuxCheckBox);
    ui->remuxCheckBox->setChecked(false);
}

void Halvora::onContainerOpened(const QString& path, std::shared_ptr<const OpenedContainer> opened)
{
    ui->abortButton->setEnabled(running || analyser->busy());
    ui->progressLabel->clear();
    ui->progressBar->setValue(0);
    if (running || path != ui->inputFileLineEdit->text()) return;
    forgetContainer();
    container.path = path;
    container.opened = std::move(opened);
    if (const std::optional<ContainerInfo>& info = container.opened->opening.info) {
        const QSignalBlocker blocker(ui->trackComboBox);
        listTracks(*ui->trackComboBox, *info);
        ui->trackComboBox->setVisible(ui->trackComboBox->count() > 0);
        ui->remuxCheckBox->setVisible(info->firstFixable() != nullptr);
    }
    chooseTrack();
}

void Halvora::onTrackChosen(int)
{
    if (running || !container.opened) return;
    chooseTrack();
}

void Halvora::chooseTrack()
{
    container.prepared.reset();
    if (const ContainerTrack* t = chosenContainerTrack(); t && t->fixable()) {
        suggestTrackOutput();
        // The track's delay is the start delay, as the name's is for a stream of its own.
        // A track without one has the container's name's delay, if any; not another track's.
        if (const std::optional<int> delay = takenDelay(*t))
            setStartDelay(*delay, DelayOrigin::Container);
        else if (delayOrigin == DelayOrigin::Container) {
            if (const FileNameDelay named = fileNameDelay(container.path); named.taken())
                replaceStartDelay(static_cast<int>(named.value), DelayOrigin::FileName);
            else
                replaceStartDelay(0, DelayOrigin::Default);
        }
        ui->resultLabel->setText(trackDelayNote(*t, msIn(ui->startDelayLineEdit)));
    }
    prepareChosenTrack();
}

void Halvora::prepareChosenTrack()
{
    const ContainerOpening& opening = container.opened->opening;
    if (!opening.info) {
        useContainerProblem(unreadableContainerReason(opening.error));
        return;
    }
    if (!opening.info->firstFixable()) {
        useContainerProblem(noTrackToFixReason(*opening.info));
        return;
    }
    const ContainerTrack* t = chosenContainerTrack();
    if (!t) {
        useContainerProblem(tr("Choose a track of the container."));
        return;
    }
    if (!t->fixable()) {
        useContainerProblem(tr("Track %1: %2.").arg(t->index).arg(t->notFixable));
        return;
    }
    preparingTrack = t->index;
    clearForAnalysis();
    // The track is taken out where the output goes, whose room it needs; else beside the
    // container, else among the system's temporary files.
    QStringList folders;
    if (const QString output = ui->outputFileLineEdit->text(); !output.isEmpty()) folders << folderOf(output);
    folders << folderOf(container.path) << QDir::tempPath();
    analyser->prepare(container.path, *opening.info, *t, folders, containers);
}

void Halvora::useContainerProblem(const QString& problem)
{
    analyser->cancel();
    ui->progressLabel->clear();
    ui->progressBar->setValue(0);
    CurrentInput next;
    next.path = container.path;
    next.problem = problem;
    current = std::move(next);
    updateTarget();
}

void Halvora::onTrackPrepared(const QString& path, std::shared_ptr<const PreparedTrack> prepared)
{
    ui->abortButton->setEnabled(running || analyser->busy());
    ui->progressLabel->clear();
    ui->progressBar->setValue(0);
    if (running || path != ui->inputFileLineEdit->text()) return;
    // A container changed while its track was taken out is opened again.
    if (!containerUnchanged(path)) {
        refresh();
        return;
    }
    const ContainerTrack* chosen = chosenContainerTrack();
    if (!chosen || chosen->index != prepared->track.index) return;
    container.prepared = std::move(prepared);
    useAnalysis(path, keptAnalysis(path));
    updateTarget();
}

void Halvora::suggestTrackOutput()
{
    const ContainerTrack* t = chosenContainerTrack();
    if (!t) return;
    // A new container is named as a fixed stream would be: "_fixed" and the container's extension.
    const QString output =
        ui->remuxCheckBox->isChecked() ? suggestedOutputPath(container.path) : trackOutputPath(container.path, *t);
    ui->outputFileLineEdit->setText(QDir::toNativeSeparators(output));
}

void Halvora::on_remuxCheckBox_toggled(bool)
{
    suggestTrackOutput();
}

QString Halvora::streamExtension() const
{
    return onTrack() ? trackStreamExtension(container.prepared->track) : extensionOf(current.path);
}

QString Halvora::crcChoiceKey() const
{
    // Each track of a container is an input of its own.
    return onTrack() ? current.path + QStringLiteral("\n") + QString::number(container.prepared->track.index)
                     : current.path;
}

void Halvora::resetForMissingInput()
{
    analyser->cancel();
    forgetContainer();
    ui->progressLabel->clear();
    ui->progressBar->setValue(0);
    current = CurrentInput{};
    crcChoiceInput.clear();
    ui->outputBrowseButton->setEnabled(false);
    ui->infoTextEdit->clear();
    ui->timelineStrip->clear();
    edgeViews->setTarget(nullptr, {});  // (edge views)
    ui->ignoreRadioButton->setChecked(true);
    for (QRadioButton* b : {ui->ignoreRadioButton, ui->fixRadioButton, ui->silenceRadioButton, ui->skipRadioButton})
        b->setEnabled(false);
    ui->processButton->setEnabled(false);
    ui->abortButton->setEnabled(running);
    if (!ui->inputFileLineEdit->text().isEmpty()) ui->resultLabel->setText(tr("No file at this path."));
}

void Halvora::suggestOutputName(const QString& inputPath)
{
    // The cursor ends at the end of the text, so the field shows the file name.
    ui->outputFileLineEdit->setText(QDir::toNativeSeparators(suggestedOutputPath(inputPath)));
}

void Halvora::startAnalysis(const QString& inputPath)
{
    preparingTrack = -1;
    clearForAnalysis();
    analyser->start(inputPath, containers);
}

void Halvora::clearForAnalysis()
{
    // Nothing is known of the file until its analysis ends: nothing shown, nothing to process.
    current = CurrentInput{};
    ui->infoTextEdit->clear();
    ui->timelineStrip->clear();
    edgeViews->setTarget(nullptr, {});  // (edge views)
    for (QRadioButton* b : {ui->ignoreRadioButton, ui->fixRadioButton, ui->silenceRadioButton, ui->skipRadioButton})
        b->setEnabled(false);
    ui->processButton->setEnabled(false);
    ui->outputBrowseButton->setEnabled(true);
    ui->abortButton->setEnabled(true);  // it stops the analysis
    onAnalysisProgress(0);
}

void Halvora::stopAnalysis()
{
    analyser->cancel();
    ui->abortButton->setEnabled(false);
    ui->progressLabel->clear();
    ui->progressBar->setValue(0);
    current = CurrentInput{};
    ui->processButton->setEnabled(false);
    ui->resultLabel->setText(tr("The analysis was stopped; edit a setting or choose the file again to analyse it."));
}

void Halvora::onAnalysisProgress(qint32 percent)
{
    if (running) return;
    const int value = std::clamp(percent, 0, 100);
    ui->progressBar->setValue(value);
    ui->progressLabel->setText(preparingTrack < 0 ? tr("Analysing... %1 %").arg(value)
                                                  : tr("Reading track %1... %2 %").arg(preparingTrack).arg(value));
}

void Halvora::onAnalysisFinished(const QString& path, std::shared_ptr<const Analysis> analysis)
{
    ui->abortButton->setEnabled(running || analyser->busy());
    ui->progressLabel->clear();
    ui->progressBar->setValue(0);
    if (running || path != ui->inputFileLineEdit->text()) return;
    useAnalysis(path, std::move(analysis));
    updateTarget();
}

void Halvora::useAnalysis(const QString& inputPath, std::shared_ptr<const Analysis> analysis)
{
    if (current.path == inputPath && current.analysis == analysis) return;
    CurrentInput next;
    next.path = inputPath;
    next.analysis = std::move(analysis);
    next.found = next.analysis->recognised();
    if (container.prepared && next.analysis.get() == &container.prepared->analysis) {
        // A container's track: why it cannot be run is the preparing's to say.
        const PreparedTrack& track = *container.prepared;
        next.found = track.ok();
        if (!next.found)
            next.problem = tr("Track %1 cannot be fixed: %2.")
                               .arg(track.track.index)
                               .arg(track.error.isEmpty() ? tr("it was not read to its end") : track.error);
    } else if (!next.found) {
        next.problem = noStreamReason(inputPath, next.analysis->outcome, next.analysis->refusal);
    }
    current = std::move(next);
}

void Halvora::updateTarget()
{
    // The CRC choice made for this input stays; a new input starts from its default.
    ui->abortButton->setEnabled(running || analyser->busy());
    const StreamInfo& info = current.analysis->info;
    const bool offered = current.found && crcOptionsOffered(info, streamExtension());
    if (!offered)
        ui->ignoreRadioButton->setChecked(true);
    else if (crcChoiceInput != crcChoiceKey())
        ui->silenceRadioButton->setChecked(true);
    crcChoiceInput = offered ? crcChoiceKey() : QString();
    for (QRadioButton* b : {ui->ignoreRadioButton, ui->fixRadioButton, ui->silenceRadioButton, ui->skipRadioButton})
        b->setEnabled(offered);
    ui->outputBrowseButton->setEnabled(true);

    current.settings = fieldSettings();
    const TargetSettings& s = current.settings;
    current.target = Target{};
    if (current.found)
        current.target =
            computeTarget(info, Settings{double(s.startDelay), double(s.endDelay), s.cut ? s.startCut / 1000.0 : 0.0,
                                         s.cut ? s.endCut / 1000.0 : 0.0});
    const Target& target = current.target;
    ui->infoTextEdit->clear();
    const bool trackShown = onTrack();
    if (!trackShown && container.opened && current.path == container.path) {
        // A container without a track to show: what it holds.
        if (const std::optional<ContainerInfo>& held = container.opened->opening.info)
            ui->infoTextEdit->insertPlainText(containerInfoText(container.path, *held));
    } else {
        if (trackShown)
            ui->infoTextEdit->insertPlainText(tr("Track ") + trackLine(container.prepared->track) + QLatin1Char('\n'));
        ui->infoTextEdit->insertPlainText(inputPanelText(info));
        ui->infoTextEdit->insertPlainText(targetPanelText(info, target));
    }
    if (current.found)
        ui->timelineStrip->setTarget(info.totalFrames, target.startFrame, target.endFrame, info.frameDuration);
    else
        ui->timelineStrip->clear();
    edgeViews->setTarget(current.found ? &info : nullptr, target);  // (edge views)
    ui->processButton->setEnabled(!running && canProcess());
    // The summary of the last run is of its settings: other settings, other words.
    if (summaryShown && (s != summarySettings || crcMode != summaryCrc)) {
        summaryShown = false;
        ui->resultLabel->clear();
    }
    if (!current.found && !summaryShown) ui->resultLabel->setText(current.problem);
    if (current.found && !canProcess() && !summaryShown) {
        RunFailure nothing;
        nothing.kind = RunFailure::Kind::NothingToWrite;
        nothing.rangeStart = target.startFrame;
        nothing.rangeEnd = target.endFrame;
        ui->resultLabel->setText(failureSentence(nothing));
        return;
    }
    if (trackShown && current.found && !summaryShown)
        ui->resultLabel->setText(trackDelayNote(container.prepared->track, s.startDelay));
    else if (current.found && !summaryShown)
        ui->resultLabel->setText(delayNote());
}

int Halvora::msIn(const QLineEdit* edit)
{
    // Every field has its NumberValidator: the reading of the text is the validator's.
    const auto* validator = qobject_cast<const NumberValidator*>(edit->validator());
    return validator ? validator->value(edit->text()) : 0;
}

TargetSettings Halvora::fieldSettings() const
{
    TargetSettings s;
    s.startDelay = msIn(ui->startDelayLineEdit);
    s.endDelay = msIn(ui->endDelayLineEdit);
    s.cut = ui->cutFileCheckBox->isChecked();
    if (s.cut) {
        s.startCut = msIn(ui->startCuttingLineEdit);
        s.endCut = msIn(ui->endCuttingLineEdit);
    }
    return s;
}

void Halvora::on_inputBrowseButton_clicked()
{
    const QString start = lastInputFolder.isEmpty() ? QDir::homePath() : lastInputFolder;
    // (queue) Several files chosen go into the list.
    const QStringList names = chooseInputFile
                                  ? QStringList{chooseInputFile(tr("Select input file"), start, inputFileFilter())}
                                  : chooseInputFiles(tr("Select input files"), start, inputFileFilter());
    if (!names.isEmpty() && !names.first().isEmpty()) handToQueue(names);
}

void Halvora::on_outputBrowseButton_clicked()
{
    const QString extension = !container.opened                ? extensionOf(ui->inputFileLineEdit->text())
                              : ui->remuxCheckBox->isChecked() ? extensionOf(container.path)
                              : chosenContainerTrack()         ? trackStreamExtension(*chosenContainerTrack())
                                                               : QString();
    // The dialog starts at the output's own name, in the folder last chosen for outputs if there
    // was one; a name chosen without an extension gets the stream's.
    const QString suggested = ui->outputFileLineEdit->text();
    QString at = lastOutputFolder.isEmpty() ? lastInputFolder : lastOutputFolder;
    if (!suggested.isEmpty())
        at = lastOutputFolder.isEmpty() ? suggested : QDir(lastOutputFolder).filePath(QFileInfo(suggested).fileName());
    QString name = chooseOutputFile(tr("Select output file"), at, outputFileFilter(extension));
    if (name.isEmpty()) return;
    if (QFileInfo(name).suffix().isEmpty() && !extension.isEmpty()) name += QLatin1Char('.') + extension;
    lastOutputFolder = QFileInfo(name).absolutePath();
    remember(QStringLiteral("lastOutputFolder"), lastOutputFolder);
    // The chosen file is the output a user asked for.
    ui->outputFileLineEdit->setText(QDir::toNativeSeparators(name));
}

void Halvora::onFileDropped(QString name)
{
    if (running) return;
    handToQueue({name});  // (queue) one file joins a list that is shown
}

void Halvora::on_ignoreRadioButton_toggled(bool checked)
{
    if (checked) setCrcMode(CrcMode::Ignored);
}

void Halvora::on_fixRadioButton_toggled(bool checked)
{
    if (checked) setCrcMode(CrcMode::Fixed);
}

void Halvora::on_silenceRadioButton_toggled(bool checked)
{
    if (checked) setCrcMode(CrcMode::Silenced);
}

void Halvora::on_skipRadioButton_toggled(bool checked)
{
    if (checked) setCrcMode(CrcMode::Skipped);
}

void Halvora::setCrcMode(CrcMode mode)
{
    crcMode = mode;
    if (summaryShown && !running && crcMode != summaryCrc) {
        summaryShown = false;
        ui->resultLabel->clear();
    }
}

void Halvora::on_originalLengthCheckBox_toggled(bool checked)
{
    if (checked) {
        applyOriginalLength();
        refresh();
    }
    ui->endDelayLineEdit->setEnabled(!checked);
}

void Halvora::applyCutRule()
{
    // The kept range never ends before it starts.
    const int start = msIn(ui->startCuttingLineEdit);
    if (msIn(ui->endCuttingLineEdit) < start) ui->endCuttingLineEdit->setText(QString::number(start));
}

void Halvora::applyOriginalLength()
{
    if (ui->originalLengthCheckBox->isChecked()) ui->endDelayLineEdit->setText(ui->startDelayLineEdit->text());
}

// The number fields are read when their editing finishes (Return, or the focus leaving them):
// the validator has then made an empty field 0.
void Halvora::on_startCuttingLineEdit_editingFinished()
{
    applyCutRule();
    refresh();
}

void Halvora::on_endCuttingLineEdit_editingFinished()
{
    applyCutRule();
    refresh();
}

void Halvora::on_startDelayLineEdit_editingFinished()
{
    applyOriginalLength();
    refresh();
}

void Halvora::on_endDelayLineEdit_editingFinished()
{
    refresh();
}

void Halvora::on_cutFileCheckBox_toggled(bool)
{
    refresh();
}

void Halvora::commitFields()
{
    // A field still being edited counts as finished: the run takes what the fields show.
    if (auto* edit = qobject_cast<QLineEdit*>(focusWidget());
        edit && edit->validator() && !edit->hasAcceptableInput()) {
        QString text = edit->text();
        edit->validator()->fixup(text);
        edit->setText(text);
    }
    applyCutRule();
    applyOriginalLength();
    // A file changed since its analysis is analysed again before it can be processed; one that
    // is gone is left to the run, which says so.
    if (current.found && pathExists(current.path) && keptAnalysis(current.path) != current.analysis)
        refresh();
    else if (!current.path.isEmpty() && fieldSettings() != current.settings)
        refresh();
}

void Halvora::on_processButton_clicked()
{
    if (running) return;
    // (queue) A list shown is what PROCESS runs.
    if (!queue->isEmpty()) {
        startQueue();
        return;
    }
    commitFields();
    const QString input = ui->inputFileLineEdit->text();
    const QString output = ui->outputFileLineEdit->text();
    if (input.isEmpty()) {
        showMessage(QMessageBox::Warning, tr("Halvora"), tr("Error: fill in the input file path."));
        return;
    }
    if (output.isEmpty()) {
        showMessage(QMessageBox::Warning, tr("Halvora"), tr("Error: fill in the output file path."));
        return;
    }
    // Only a stream the current analysis found is processed.
    if (!current.found || current.path != input) return;
    // A container's track has its log named after it; a new container's is named after that.
    const bool track = onTrack();
    const QString log = !track                           ? defaultLogPath(input)
                        : ui->remuxCheckBox->isChecked() ? defaultLogPath(output)
                                                         : trackLogPath(input, container.prepared->track);
    // Writing the output would destroy the input (or the log): say so, and run nothing.
    if (const QString conflict = overwriteConflict(input, output, log); !conflict.isEmpty()) {
        showMessage(
            QMessageBox::Warning, tr("Halvora"),
            tr("Error: %1")
                .arg(namesSameFile(input, output) ? tr("The output file would overwrite the input file!") : conflict));
        return;
    }
    if (!mayReplaceOutput(output)) return;
    // An empty log path lets the run choose its place: beside the input, else beside the output.
    logFilePath = track ? log : QString();
    abortFlag = false;
    setRunning(true);
    runProcessing();
}

bool Halvora::mayReplaceOutput(const QString& output)
{
    // The output (with a new container, the container) written over: only when the user says so.
    const FileFacts existing = factsOf(output);
    if (!existing.exists) return true;
    return askQuestion(QMessageBox::Question,
                       tr("The output %1 already exists (%2, modified %3).\n\nReplace it?")
                           .arg(displayPath(QDir::toNativeSeparators(output)), sizeText(double(existing.size)),
                                existing.modified.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))),
                       tr("&Replace"), tr("&Cancel"));
}

void Halvora::setRunning(bool on)
{
    running = on;
    ui->processButton->setEnabled(!on && canProcess());
    ui->quitButton->setEnabled(!on);
    ui->abortButton->setEnabled(on || analyser->busy());
    // The files of a run are its own until it ends.
    ui->inputFileGroupBox->setEnabled(!on);
    ui->outputFileGroupBox->setEnabled(!on);
    if (on) {
        ui->resultLabel->clear();
        ui->openLogButton->setEnabled(false);
        summaryShown = false;
    }
}

void Halvora::runProcessing()
{
    const RunPaths paths{ui->inputFileLineEdit->text(), ui->outputFileLineEdit->text(), logFilePath};
    const CrcMode mode = crcMode;
    // The run works on its own copy: edits made meanwhile change nothing it uses.
    auto run = std::make_shared<CurrentInput>(current);
    auto result = std::make_shared<RunResult>();
    if (onTrack()) {
        std::shared_ptr<const PreparedTrack> track = container.prepared;
        const bool remux = ui->remuxCheckBox->isChecked();
        const int startDelay = run->settings.startDelay;
        const DelaySource source =
            takenDelay(track->track) == startDelay ? DelaySource::Container : DelaySource::Option;
        worker = QThread::create(
            [this, paths, mode, run, result, track, remux, startDelay, source, runTrack = containers.run] {
                *result = runTrack(*track, paths, remux, run->target, mode, startDelay, source, abortFlag,
                                   engine->progressReport());
            });
    } else {
        worker = QThread::create([this, paths, mode, run, result] {
            *result = ::runProcessing(paths, *run->analysis, run->target, mode, abortFlag, engine->progressReport());
        });
    }
    connect(worker, &QThread::finished, this, [this, result] {
        worker->deleteLater();
        worker = nullptr;
        finishRun(*result);
    });
    worker->start();
}

void Halvora::finishRun(const RunResult& result)
{
    const bool aborted = abortFlag;
    setRunning(false);
    ui->progressLabel->clear();
    ui->progressBar->setValue(0);
    // The log actually written, which need not be the one asked for.
    logFilePath = result.logPath;
    ui->resultLabel->setText(runSummary(result, aborted));
    summaryShown = true;
    summarySettings = current.settings;
    summaryCrc = crcMode;
    // An empty log has nothing to show.
    ui->openLogButton->setEnabled(!logFilePath.isEmpty() && factsOf(logFilePath).size > 0);

    // Closed during the run: the user knows it was aborted, and the window goes.
    if (closeAfterRun) {
        close();
        return;
    }
    if (aborted)
        showMessage(QMessageBox::Information, tr("Halvora"), tr("Aborted!"));
    else if (result.ok())
        showMessage(QMessageBox::Information, tr("Halvora"), tr("Finished OK!"));
    else
        showMessage(QMessageBox::Warning, tr("Halvora"),
                    tr("Error: finished with error!") + QStringLiteral("\n\n") + failureSentence(result.failure));
    // Edits made during the run take effect now.
    refresh();
}

void Halvora::onUpdateProgress(qint32 progressValue)
{
    if (!running) return;
    const int value = std::clamp(progressValue, 0, 100);
    ui->progressBar->setValue(value);
    ui->progressLabel->setText(tr("Processing... %1 %").arg(value));
}

void Halvora::on_openLogButton_clicked()
{
    // The desktop tells no reason; the likely one is that no program is set up for text files.
    if (logFilePath.isEmpty() || openFile(logFilePath)) return;
    const QString shown = displayPath(QDir::toNativeSeparators(logFilePath));
    if (!factsOf(logFilePath).exists)
        showMessage(QMessageBox::Warning, tr("Halvora"), tr("Error: the log %1 is no longer there.").arg(shown));
    else
        showMessage(QMessageBox::Warning, tr("Halvora"),
                    tr("Error: the log could not be opened: the desktop has no program set up to show text "
                       "files. Open it from here:\n\n%1")
                        .arg(shown));
}

void Halvora::on_quitButton_clicked()
{
    close();
}

// (queue) The list of files dropped or chosen together. One file, with no list shown, is the
// window's input as ever; several start a list, and while a list is shown every file joins it.
// PROCESS then runs the list with the window's settings, each file with the delay in its own name.
void Halvora::handToQueue(const QStringList& paths)
{
    if (running || paths.isEmpty()) return;
    if (paths.size() == 1 && queue->isEmpty()) {
        ui->inputFileLineEdit->setText(QDir::toNativeSeparators(paths.first()));
        return;
    }
    QStringList native;
    for (const QString& path : paths) native << QDir::toNativeSeparators(path);
    queue->add(native);
    lastInputFolder = QFileInfo(paths.last()).absolutePath();
    // The list's files are the input now: each has its own output and log beside it.
    ui->inputFileLineEdit->clear();
    ui->outputFileLineEdit->clear();
    // A new list starts from the CRC default of the streams that carry CRC words; one that grows
    // keeps the choice made for it.
    if (!ui->silenceRadioButton->isEnabled()) ui->silenceRadioButton->setChecked(true);
    for (QRadioButton* b : {ui->ignoreRadioButton, ui->fixRadioButton, ui->silenceRadioButton, ui->skipRadioButton})
        b->setEnabled(true);
    ui->processButton->setEnabled(queue->hasWaiting());
    summaryShown = false;
    ui->resultLabel->setText(
        tr("%n file(s) in the list. PROCESS runs them one after another; the CRC choice applies to the streams "
           "that carry CRC words.",
           nullptr, static_cast<int>(queue->entries().size())));
}

void Halvora::startQueue()
{
    if (!queue->hasWaiting()) return;
    commitFields();
    QueueSettings settings;
    settings.fields = fieldSettings();
    settings.endFollowsStart = ui->originalLengthCheckBox->isChecked();
    settings.crcMode = crcMode;
    abortFlag = false;
    setRunning(true);
    queue->start(settings, containers, abortFlag, engine->progressReport());
}

void Halvora::finishQueue()
{
    const bool aborted = abortFlag;
    setRunning(false);
    ui->progressLabel->clear();
    ui->progressBar->setValue(0);
    qint64 ok = 0, failedRuns = 0, notRun = 0;
    logFilePath.clear();
    for (const QueueEntry& e : queue->entries()) {
        ok += e.status == QueueEntry::Status::Ok;
        failedRuns += e.status == QueueEntry::Status::Failed;
        notRun += e.status == QueueEntry::Status::Aborted || e.status == QueueEntry::Status::NotRun;
        if (!e.log.isEmpty()) logFilePath = e.log;
    }
    queueView->showEntries(queue->entries(), false);
    QString summary =
        aborted
            ? tr("List aborted: %1 OK, %2 with an error, %3 aborted or not run.").arg(ok).arg(failedRuns).arg(notRun)
            : tr("List finished: %1 OK, %2 with an error.").arg(ok).arg(failedRuns);
    if (!logFilePath.isEmpty())
        summary += QLatin1Char('\n') + tr("Last log: %1").arg(displayPath(QDir::toNativeSeparators(logFilePath)));
    ui->resultLabel->setText(summary);
    summaryShown = true;
    ui->openLogButton->setEnabled(!logFilePath.isEmpty());
    // Closed during the list: the user knows it was aborted, and the window goes.
    if (closeAfterRun) {
        close();
        return;
    }
    if (aborted)
        showMessage(QMessageBox::Information, tr("Halvora"), tr("Aborted!"));
    else if (failedRuns == 0)
        showMessage(QMessageBox::Information, tr("Halvora"), tr("Finished OK!"));
    else
        showMessage(QMessageBox::Warning, tr("Halvora"),
                    tr("Error: finished with error!") + QStringLiteral("\n\n") +
                        tr("%n file(s) of the list could not be fixed; the list says why.", nullptr,
                           static_cast<int>(failedRuns)));
}

void Halvora::clearQueue()
{
    if (running) return;
    queue->clear();
    summaryShown = false;
    ui->resultLabel->clear();
    ui->openLogButton->setEnabled(false);
    resetForMissingInput();
    refresh();
}
