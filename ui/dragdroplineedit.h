// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLineEdit>

#include <functional>

// A line edit that takes one file dropped from the desktop and reports its local path.
class DragDropLineEdit : public QLineEdit {
    Q_OBJECT

public:
    explicit DragDropLineEdit(QWidget* parent = nullptr);

    // How the "Only one file at a time!" warning is shown; tests replace it so that no modal box
    // waits for a click.
    std::function<void(const QString& title, const QString& text)> showWarning;

signals:
    void onDropEvent(QString fileName);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};
