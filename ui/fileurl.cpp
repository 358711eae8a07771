// SPDX-License-Identifier: GPL-3.0-or-later
#include "fileurl.h"

#include <QDir>

#include "bytes/systempath.h"

QString pathFromUrl(const QUrl& url)
{
    if (!url.isLocalFile()) return {};
    // A file on another host keeps the form toLocalFile gives it (//host/path).
    if (!url.host().isEmpty()) return url.toLocalFile();
    return pathFromBytes(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()));
}

QUrl urlFromPath(const QString& path)
{
    const QString absolute = QDir::isAbsolutePath(path) ? path : QDir::currentPath() + QLatin1Char('/') + path;
    return QUrl::fromEncoded(QByteArrayLiteral("file://") + pathBytes(absolute).toPercentEncoding("/"));
}
