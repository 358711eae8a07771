// SPDX-License-Identifier: GPL-3.0-or-later
#include "windowfixture.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QSettings>
#include <QtEndian>
#include <QtTest>

#include <functional>

#include "dragdroplineedit.h"

namespace {

// Runs the window's events until `done` holds. Whatever the window waits for (a worker ending, a
// window becoming active) arrives as an event, so each one is a moment to look again.
bool processEventsUntil(const std::function<bool()>& done)
{
    // The condition is tested before waiting, so one that already holds returns at once. Otherwise
    // it must come true through events on this thread, as the loop has no time limit.
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        // processEvents() leaves objects passed to deleteLater() alone, so their deletion is sent
        // explicitly.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

}  // namespace

WindowFixture::WindowFixture(const QString& settingsFolder)
{
    // Set before the window exists, because QSettings objects already made keep their old path.
    // Tests thus stay off the user's own settings.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       settingsFolder.isEmpty() ? settings.path() : settingsFolder);
    window = std::make_unique<Halvora>();
    // `messages` and `icons` grow together, so the same index in both describes one message.
    window->showMessage = [this](QMessageBox::Icon icon, const QString& title, const QString& text) {
        messages << title + QStringLiteral(": ") + text;
        icons << icon;
    };
    window->askQuestion = [this](QMessageBox::Icon, const QString& text, const QString&, const QString&) {
        questions << text;
        // Runs before an answer is taken, so the callback can still add one. With no answers left
        // the reply is true: given only false, the first question gets false and the second true.
        if (onQuestion) onQuestion();
        return answers.isEmpty() ? true : answers.takeFirst();
    };
    window->openFile = [this](const QString& path) {
        opened << path;
        return true;
    };
    for (auto* e : {find<DragDropLineEdit>("inputFileLineEdit"), find<DragDropLineEdit>("outputFileLineEdit")})
        e->showWarning = [this](const QString& title, const QString& text) {
            messages << title + QStringLiteral(": ") + text;
            icons << QMessageBox::Warning;
        };
    window->show();
    // Key presses go to the focus widget, which exists only while a window of the application is
    // active.
    QApplication::setActiveWindow(window.get());
    processEventsUntil([this] { return window->isActiveWindow(); });
}

WindowFixture::~WindowFixture() = default;

// Returned without zero width spaces, so tests can search for a whole path.
QString WindowFixture::status() const
{
    // Paths in it may wrap after their separators.
    return find<QLabel>("resultLabel")->text().remove(QChar(0x200B));
}

QString WindowFixture::checkedCrc() const
{
    for (const char* name : {"ignoreRadioButton", "fixRadioButton", "silenceRadioButton", "skipRadioButton"})
        if (radio(name)->isChecked()) return QString::fromLatin1(name);
    return {};
}

QString WindowFixture::write(const QString& name, const QByteArray& bytes) const
{
    const QString path = dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) qFatal("cannot write %s", qPrintable(path));
    return path;
}

// A file that cannot be opened and an empty one both give an empty array.
QByteArray WindowFixture::read(const QString& name) const
{
    QFile f(dir.filePath(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WindowFixture::choose(const QString& path)
{
    // The replacement stays in place after this call, so it holds its own copy of the path.
    window->chooseInputFile = [path](const QString&, const QString&, const QString&) { return path; };
    button("inputBrowseButton")->click();
    if (!waitForAnalysis()) qWarning("the analysis did not end");
}

void WindowFixture::setInput(const QString& path)
{
    edit("inputFileLineEdit")->setText(path);
    if (!waitForAnalysis()) qWarning("the analysis did not end");
}

void WindowFixture::key(Qt::Key k, Qt::KeyboardModifiers modifiers)
{
    QWidget* target = QApplication::focusWidget();
    if (!target) target = window.get();
    QTest::keyClick(target, k, modifiers);
}

void WindowFixture::type(const QString& text)
{
    QWidget* target = QApplication::focusWidget();
    if (!target) target = window.get();
    QTest::keyClicks(target, text);
}

// Selecting everything makes the typed text replace the old. Empty text would send no keys at all,
// hence the Backspace. The edit keeps the focus, so a test that needs the editing finished presses
// Tab afterwards.
void WindowFixture::retype(const char* name, const QString& text)
{
    QLineEdit* e = edit(name);
    QTest::mouseClick(e, Qt::LeftButton);
    QTest::keyClick(e, Qt::Key_A, Qt::ControlModifier);
    if (text.isEmpty())
        QTest::keyClick(e, Qt::Key_Backspace);
    else
        QTest::keyClicks(e, text);
}

QString WindowFixture::focused() const
{
    QWidget* w = QApplication::focusWidget();
    return w ? w->objectName() : QString();
}

bool WindowFixture::waitForRun() const
{
    return processEventsUntil([this] { return !window->isRunning(); });
}

bool WindowFixture::waitForAnalysis() const
{
    return processEventsUntil([this] { return !window->isAnalysing(); });
}

// Holds the run at its first report of `percent` or more. With 50, a report of 20 passes, 60
// blocks the run's thread until open(), and 70 passes. The percentage is tested first, so an early
// report does not use up the single hold.
RunGate::RunGate(const Halvora& window, int percent)
{
    // Connected without a receiver, the report runs on the thread that sends it: the run's.
    connection = QObject::connect(window.progressSource(), &StreamEngine::UpdateProgress,
                                  [state = state, percent](qint32 value) {
                                      if (value < percent || state->reached.exchange(true)) return;
                                      state->held.release();
                                      state->opened.acquire();
                                  });
}

// Disconnecting first keeps new reports out; opening then frees a run still held, whose thread
// would otherwise wait forever.
RunGate::~RunGate()
{
    QObject::disconnect(connection);
    open();
}

// Puts the permit back, so it can be called again. It blocks without handling events, so the run
// must be able to reach the percentage unaided.
void RunGate::waitUntilHeld()
{
    state->held.acquire();
    state->held.release();
}

// Further calls do nothing, so a test may open the gate before the destructor does. Opened early,
// the permit waits and the run passes without stopping.
void RunGate::open()
{
    if (state->isOpen) return;
    state->isOpen = true;
    state->opened.release();
}

QByteArray wavBytes(int samples)
{
    const auto le32 = [](quint32 v) {
        QByteArray b(4, '\0');
        qToLittleEndian(v, b.data());
        return b;
    };
    const auto le16 = [](quint16 v) {
        QByteArray b(2, '\0');
        qToLittleEndian(v, b.data());
        return b;
    };
    // Two channels of 16 bits make 4 bytes a sample. The RIFF size leaves out its own first 8
    // bytes: 480 samples give 1920 data bytes, a size field of 1956 and 1964 bytes in all.
    const quint32 dataBytes = static_cast<quint32>(samples) * 4;
    QByteArray wav = "RIFF" + le32(36 + dataBytes) + "WAVE";
    wav += "fmt " + le32(16) + le16(1) /* PCM */ + le16(2) + le32(48000) + le32(48000 * 4) + le16(4) + le16(16);
    wav += "data" + le32(dataBytes) + QByteArray(static_cast<int>(dataBytes), '\0');
    return wav;
}
