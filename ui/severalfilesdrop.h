// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QStringList>

// Watches the widgets files are dropped on and takes a drop of several files before them, for the
// queue: a single file is left to the widget.
class SeveralFilesDrop : public QObject {
    Q_OBJECT

public:
    explicit SeveralFilesDrop(QObject* parent = nullptr) : QObject(parent) {}
    void watch(QObject* target) { target->installEventFilter(this); }

signals:
    void dropped(const QStringList& paths);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
