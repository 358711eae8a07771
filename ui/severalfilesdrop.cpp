// SPDX-License-Identifier: GPL-3.0-or-later
#include "severalfilesdrop.h"

#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include "fileurl.h"

bool SeveralFilesDrop::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::Drop) return QObject::eventFilter(watched, event);
    auto* drop = static_cast<QDropEvent*>(event);
    const QList<QUrl> urls = drop->mimeData()->urls();
    // False lets the event go on to the watched widget, which handles a single file itself.
    if (urls.size() < 2) return false;
    QStringList paths;
    for (const QUrl& url : urls)
        if (const QString path = pathFromUrl(url); !path.isEmpty()) paths << path;
    // A copy: the files stay where they are.
    drop->setDropAction(Qt::CopyAction);
    drop->accept();
    // URLs that give no path were left out, so the list can be shorter than the drop, or empty.
    emit dropped(paths);
    // True keeps the drop from the widget.
    return true;
}
