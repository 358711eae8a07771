// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QtGlobal>

// What the progress bar names: the input, and its place among several ("3/20").
struct ProgressLabel {
    QString input;
    int number = 0;  // from 1; 0 with a single input
    int count = 0;
    // The same label for one of a container's tracks.
    ProgressLabel withTrack(int track) const;
    QString text() const;
};

// A one-line progress bar on stderr, redrawn when the percentage changes:
//   3/20 movie.ac3 [################........................]  40 %
// Runs side by side share the line; each draws it when its percentage changes.
class ProgressBar {
public:
    explicit ProgressBar(ProgressLabel label = {});
    void show(qint32 percent);
    // Clears the line if anything was drawn.
    void finish();

private:
    ProgressLabel label;
    qint32 shown = -1;
};
