// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

#include "loop/runcontext.h"

// The window's small facade over the engine: runs report their progress through its signal.
class StreamEngine : public QObject {
    Q_OBJECT

public:
    explicit StreamEngine(QObject* parent = nullptr) : QObject(parent) {}

    // A progress report that emits UpdateProgress.
    ProgressReport progressReport()
    {
        return [this](qint32 value) { emit UpdateProgress(value); };
    }

signals:
    void UpdateProgress(qint32 progressValue);
};
