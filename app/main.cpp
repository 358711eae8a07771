// SPDX-License-Identifier: GPL-3.0-or-later
// halvora: the window program.

#include <QApplication>

#include <csignal>
#include <cstdio>
#include <cstring>

#include "bytes/systempath.h"
#include "halvora.h"

int main(int argc, char* argv[])
{
    // --version and --help answer before anything needs a display; every other argument is Qt's.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("halvora %s\n", HALVORA_VERSION);
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::printf(
                "Usage: halvora [--version] [--help] [Qt options] [FILE]\n"
                "The window of Halvora; halvora-cli is its command-line front end.\n"
                "FILE, a stream or a container, is loaded at start as if dropped on the window.\n");
            return 0;
        }
    }
    // A file-size limit (ulimit -f) shows as a failed write of the run (EFBIG), not as the end.
    std::signal(SIGXFSZ, SIG_IGN);
    QApplication application(argc, argv);
    // Qt has taken its own options out of argv; what is left is the file to open, if any. The path
    // is taken as the bytes it was given.
    QString file;
    bool optionsEnd = false;
    for (int i = 1; i < argc; ++i) {
        const bool option = !optionsEnd && argv[i][0] == '-' && argv[i][1] != '\0';
        if (option && std::strcmp(argv[i], "--") == 0) {
            optionsEnd = true;
            continue;
        }
        if (option || !file.isEmpty()) {
            const QByteArray shown = displayPath(pathFromBytes(QByteArray(argv[i]))).toUtf8();
            std::fprintf(stderr, "halvora: %s: %s\nUsage: halvora [--version] [--help] [Qt options] [FILE]\n",
                         option ? "unknown option" : "one FILE only, not also", shown.constData());
            return 2;
        }
        file = pathFromBytes(QByteArray(argv[i]));
    }
    Halvora window;
    window.show();
    if (!file.isEmpty()) window.openInput(file);
    return application.exec();
}
