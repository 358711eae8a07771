// halvora: the window program.

#include <QApplication>

#include "halvora.h"

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    Halvora window;
    window.show();
    return application.exec();
}
