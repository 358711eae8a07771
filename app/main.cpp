// SPDX-License-Identifier: GPL-3.0-or-later
// halvora: the window program.

#include <QApplication>
#include <QStringList>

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
                "Usage: halvora [--version] [--help] [Qt options] [FILE...]\n"
                "The window of Halvora; halvora-cli is its command-line front end.\n"
                "FILE, a stream or a container, is loaded at start as if dropped on the window;\n"
                "several files go into the window's list, to be run one after another.\n");
            return 0;
        }
    }
    // A file-size limit (ulimit -f) shows as a failed write of the run (EFBIG), not as the end.
    std::signal(SIGXFSZ, SIG_IGN);
    QApplication application(argc, argv);
    // Qt has taken its own options out of argv; what is left are the files to open, if any. The
    // paths are taken as the bytes they were given.
    QStringList files;
    bool optionsEnd = false;
    for (int i = 1; i < argc; ++i) {
        const bool option = !optionsEnd && argv[i][0] == '-' && argv[i][1] != '\0';
        if (option && std::strcmp(argv[i], "--") == 0) {
            optionsEnd = true;
            continue;
        }
        if (option) {
            const QByteArray shown = displayPath(pathFromBytes(QByteArray(argv[i]))).toUtf8();
            std::fprintf(stderr,
                         "halvora: unknown option: %s\nUsage: halvora [--version] [--help] [Qt options] [FILE...]\n",
                         shown.constData());
            return 2;
        }
        files << pathFromBytes(QByteArray(argv[i]));
    }
    Halvora window;
    window.show();
    if (files.size() == 1) window.openInput(files.front());
    if (files.size() > 1) window.openInputs(files);
    return application.exec();
}
