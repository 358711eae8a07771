// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSemaphore>
#include <QStringList>
#include <QTemporaryDir>
#include <QTextEdit>

#include <atomic>
#include <functional>
#include <memory>

#include "halvora.h"

// One window, shown offscreen and active, with its message boxes, file dialogs and log viewer
// turned into records, and a folder for its files. Keys go where the keyboard focus is, as a
// user's do.
class WindowFixture {
public:
    // The window keeps its settings (QSettings) in `settings`, a folder of the fixture's own; a
    // second fixture given the first one's folder is the next session.
    explicit WindowFixture(const QString& settingsFolder = {});
    ~WindowFixture();

    QTemporaryDir settings;
    std::unique_ptr<Halvora> window;
    QStringList messages;  // "title: text" of every message box
    QList<QMessageBox::Icon> icons;
    QStringList questions;  // the text of every question asked
    // The answers to the next questions, in turn: true goes ahead (Replace, Abort). When none is
    // left, the window goes ahead.
    QList<bool> answers;
    // Called when a question is asked, before it is answered.
    std::function<void()> onQuestion;
    QStringList opened;  // files the window asked the desktop to open
    QTemporaryDir dir;

    template <typename T>
    T* find(const char* name) const
    {
        T* w = window->findChild<T*>(QString::fromLatin1(name));
        if (!w) qFatal("no widget %s", name);
        return w;
    }
    QLineEdit* edit(const char* name) const { return find<QLineEdit>(name); }
    QRadioButton* radio(const char* name) const { return find<QRadioButton>(name); }
    QPushButton* button(const char* name) const { return find<QPushButton>(name); }
    QString panel() const { return find<QTextEdit>("infoTextEdit")->toPlainText(); }
    QString status() const;  // the result line of the status box
    QString checkedCrc() const;

    QString write(const QString& name, const QByteArray& bytes) const;
    QByteArray read(const QString& name) const;
    // Makes `path` the input as a drop or the Browse dialog does, and waits for its analysis.
    void choose(const QString& path);
    // Puts `path` into the input field, and waits for its analysis.
    void setInput(const QString& path);

    // Key presses to the focused widget.
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    void type(const QString& text);
    // Clicks into `name`, selects its text and types over it; the editing is not finished.
    void retype(const char* name, const QString& text);
    QString focused() const;  // the object name of the focused widget

    // Wait until the run or the analysis has ended, with no time limit of their own: the test's
    // (ctest's) is the only one, so that a loaded machine cannot make them fail.
    bool waitForRun() const;
    bool waitForAnalysis() const;
};

// Holds the window's next run on the run's own thread, at its first progress report of at least
// `percent`, until open(): whatever the test does meanwhile meets the run in its frame loop, with
// its temporary output open, however fast the run or loaded the machine. Opens when it goes.
class RunGate {
public:
    RunGate(const Halvora& window, int percent);
    ~RunGate();
    RunGate(const RunGate&) = delete;
    RunGate& operator=(const RunGate&) = delete;

    // Waits until the run is held.
    void waitUntilHeld();
    // Lets the run go on; once is enough.
    void open();

private:
    struct State {
        QSemaphore held;
        QSemaphore opened;
        std::atomic<bool> reached{false};
        bool isOpen = false;
    };
    // Shared with the connection, which may still be leaving the report when the gate goes.
    std::shared_ptr<State> state = std::make_shared<State>();
    QMetaObject::Connection connection;
};

// A WAV file of 16-bit stereo at 48 kHz holding `samples` sample frames of silence.
QByteArray wavBytes(int samples);
