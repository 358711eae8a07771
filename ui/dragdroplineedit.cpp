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
    if (event->mimeData()->hasFormat(QStringLiteral("text/uri-list"))) event->acceptProposedAction();
}

void DragDropLineEdit::dropEvent(QDropEvent* event)
{
    const QMimeData* mime = event->mimeData();
    if (mime->hasUrls()) {
        const QList<QUrl> urls = mime->urls();
        if (urls.size() > 1)
            showWarning(tr("Error"), tr("Only one file at a time!"));
        else if (urls.size() == 1)
            emit onDropEvent(pathFromUrl(urls.first()));
    }
    event->acceptProposedAction();
}
