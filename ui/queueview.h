// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

#include <vector>

#include "runqueue.h"

class QPushButton;
class QTreeWidget;

// The queue as the window shows it: one row per file (its name, the delay it runs with and where
// that came from, its status; the paths of its output and log in the row's tooltip), and the
// button that clears a list that is not running.
class QueueView : public QWidget {
    Q_OBJECT

public:
    explicit QueueView(QWidget* parent = nullptr);

    void showEntries(const std::vector<QueueEntry>& entries, bool running);
    QTreeWidget* list() const { return rows; }
    QPushButton* clearButton() const { return clear; }

signals:
    void clearRequested();

private:
    QTreeWidget* rows;
    QPushButton* clear;
};
