#pragma once

#include <QtGlobal>

// A one-line progress bar on stderr, redrawn when the percentage changes.
class ProgressBar {
public:
    void show(qint32 percent);
    // Ends the line if anything was drawn.
    void finish();

private:
    qint32 shown = -1;
};
