// SPDX-License-Identifier: GPL-3.0-or-later
// Drives the window without a person, for the window benchmark:
//   halvora-harness run INPUT [fix]        loads INPUT, presses PROCESS and waits for the run

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

#include "halvora.h"

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    const QStringList args = application.arguments();
    if (args.size() < 3 || args[1] != "run") {
        std::fprintf(stderr, "usage: halvora-harness run INPUT [fix]\n");
        return 2;
    }
    // The window's settings go to a folder of the run's own, not the user's.
    QTemporaryDir settings;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    Halvora window;
    QString result;
    window.showMessage = [&](QMessageBox::Icon, const QString&, const QString& text) { result = text; };
    window.show();
    window.findChild<QLineEdit*>(QStringLiteral("inputFileLineEdit"))->setText(args[2]);
    // The input is analysed on a worker; its figures and the CRC options come when that ends.
    while (window.isAnalysing()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);

    if (args.size() > 3 && args[3] == "fix")
        window.findChild<QRadioButton*>(QStringLiteral("fixRadioButton"))->setChecked(true);
    window.findChild<QPushButton*>(QStringLiteral("processButton"))->click();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!window.isRunning()) application.quit();
    });
    poll.start(5);
    application.exec();
    std::printf("%s\n", result.toLocal8Bit().constData());
    return result == QLatin1String("Finished OK!") ? 0 : 1;
}
