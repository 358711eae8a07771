// SPDX-License-Identifier: GPL-3.0-or-later
#include "dragdroplineedit.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QUrl>

#include "fileurl.h"

DragDropLineEdit::DragDropLineEdit(QWidget* parent)
    : QLineEdit(parent),
      showWarning([this](const QString& title, const QString& text) { QMessageBox::warning(window(), title, text); })
{
}

void DragDropLineEdit::dragEnterEvent(QDragEnterEvent* event)
{
    // Files only: plain text cannot be dropped here.
    // The file is read, never taken away: the drop is a copy, whatever the source proposes.
    if (event->mimeData()->hasFormat(QStringLiteral("text/uri-list"))) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    }
}

void DragDropLineEdit::dropEvent(QDropEvent* event)
{
    const QMimeData* mime = event->mimeData();
    if (mime->hasUrls()) {
        const QList<QUrl> urls = mime->urls();
        if (urls.size() > 1)
            showWarning(tr("Halvora"), tr("Error: only one file at a time!"));
        else if (urls.size() == 1)
            emit onDropEvent(pathFromUrl(urls.first()));
    }
    // Told as a copy, so that the source does not remove what was dropped.
    event->setDropAction(Qt::CopyAction);
    event->accept();
}
