#include "windowfixture.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QtEndian>
#include <QtTest>

#include "dragdroplineedit.h"

WindowFixture::WindowFixture() : window(std::make_unique<Halvora>())
{
    window->showMessage = [this](QMessageBox::Icon icon, const QString& title, const QString& text) {
        messages << title + QStringLiteral(": ") + text;
        icons << icon;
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
    QApplication::setActiveWindow(window.get());
    if (!QTest::qWaitForWindowActive(window.get())) qWarning("the window did not become active");
}

WindowFixture::~WindowFixture() = default;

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

QByteArray WindowFixture::read(const QString& name) const
{
    QFile f(dir.filePath(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WindowFixture::choose(const QString& path)
{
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
    return QTest::qWaitFor([this] { return !window->isRunning(); }, 60000);
}

bool WindowFixture::waitForAnalysis() const
{
    return QTest::qWaitFor([this] { return !window->isAnalysing(); }, 60000);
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
    const quint32 dataBytes = static_cast<quint32>(samples) * 4;
    QByteArray wav = "RIFF" + le32(36 + dataBytes) + "WAVE";
    wav += "fmt " + le32(16) + le16(1) /* PCM */ + le16(2) + le32(48000) + le32(48000 * 4) + le16(4) + le16(16);
    wav += "data" + le32(dataBytes) + QByteArray(static_cast<int>(dataBytes), '\0');
    return wav;
}
