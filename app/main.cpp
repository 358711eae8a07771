// halvora: the window program.

#include <QApplication>

#include <csignal>
#include <cstdio>
#include <cstring>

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
                "Usage: halvora [--version] [--help] [Qt options]\n"
                "The window of Halvora; halvora-cli is its command-line front end.\n");
            return 0;
        }
    }
    // A file-size limit (ulimit -f) shows as a failed write of the run (EFBIG), not as the end.
    std::signal(SIGXFSZ, SIG_IGN);
    QApplication application(argc, argv);
    Halvora window;
    window.show();
    return application.exec();
}
