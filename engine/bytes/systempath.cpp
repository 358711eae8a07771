// SPDX-License-Identifier: GPL-3.0-or-later
#include "bytes/systempath.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

// The low surrogates that carry the bytes 0x80..0xFF that are no part of valid UTF-8.
constexpr char16_t escapeBase = 0xDC00;
constexpr char16_t firstEscape = 0xDC80;
constexpr char16_t lastEscape = 0xDCFF;

bool isContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

// The length of the valid UTF-8 sequence at `at` (RFC 3629: no overlong forms, no surrogates,
// nothing beyond U+10FFFF), or 0 when the byte there starts none.
int validSequenceAt(const QByteArray& bytes, qsizetype at)
{
    const auto byte = [&](qsizetype i) { return static_cast<unsigned char>(bytes[at + i]); };
    const qsizetype left = bytes.size() - at;
    const unsigned char lead = byte(0);
    if (lead < 0x80) return 1;
    int length = 0;
    unsigned char lowest = 0x80, highest = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) lowest = 0xA0;   // overlong
        if (lead == 0xED) highest = 0x9F;  // U+D800..U+DFFF
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) lowest = 0x90;   // overlong
        if (lead == 0xF4) highest = 0x8F;  // beyond U+10FFFF
    } else {
        return 0;
    }
    if (left < length || byte(1) < lowest || byte(1) > highest) return 0;
    for (int i = 2; i < length; ++i)
        if (!isContinuation(byte(i))) return 0;
    return length;
}

bool isEscape(const QString& text, qsizetype i)
{
    const char16_t unit = text.at(i).unicode();
    // The second half of a pair is a character of its own, not an escaped byte.
    return unit >= firstEscape && unit <= lastEscape && (i == 0 || !text.at(i - 1).isHighSurrogate());
}

}  // namespace

QString pathFromBytes(const QByteArray& bytes)
{
    QString path;
    path.reserve(bytes.size());
    qsizetype at = 0;
    while (at < bytes.size()) {
        const int length = validSequenceAt(bytes, at);
        if (length == 0) {
            path += QChar(static_cast<char16_t>(escapeBase + static_cast<unsigned char>(bytes[at])));
            ++at;
            continue;
        }
        // Decoded here, not by QString::fromUtf8, which drops a U+FEFF it takes for a byte-order mark.
        const unsigned char lead = static_cast<unsigned char>(bytes[at]);
        char32_t code = length == 1 ? lead : length == 2 ? lead & 0x1Fu : length == 3 ? lead & 0x0Fu : lead & 0x07u;
        for (int i = 1; i < length; ++i) code = (code << 6) | (static_cast<unsigned char>(bytes[at + i]) & 0x3Fu);
        if (QChar::requiresSurrogates(code)) {
            path += QChar(QChar::highSurrogate(code));
            path += QChar(QChar::lowSurrogate(code));
        } else {
            path += QChar(static_cast<char16_t>(code));
        }
        at += length;
    }
    return path;
}

QByteArray pathBytes(const QString& path)
{
    QByteArray bytes;
    bytes.reserve(path.size());
    qsizetype start = 0;  // the first character not yet encoded
    for (qsizetype i = 0; i < path.size(); ++i) {
        if (!isEscape(path, i)) continue;
        bytes += QStringView(path).mid(start, i - start).toUtf8();
        bytes += static_cast<char>(path.at(i).unicode() - escapeBase);
        start = i + 1;
    }
    bytes += QStringView(path).mid(start).toUtf8();
    return bytes;
}

QString displayPath(const QString& pathOrText)
{
    QString shown;
    shown.reserve(pathOrText.size());
    for (qsizetype i = 0; i < pathOrText.size(); ++i) {
        if (isEscape(pathOrText, i))
            shown += QStringLiteral("\\x") + QString::number(pathOrText.at(i).unicode() - escapeBase, 16).toUpper();
        else
            shown += pathOrText.at(i);
    }
    return shown;
}

QString folderOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0) return QStringLiteral(".");
    if (slash == 0) return QStringLiteral("/");
    return path.left(slash);
}

bool pathExists(const QString& path)
{
    struct stat st {};
    return ::stat(pathBytes(path).constData(), &st) == 0;
}

bool isFolder(const QString& path)
{
    struct stat st {};
    return ::stat(pathBytes(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

int readingError(const QString& path)
{
    // Without O_NONBLOCK, opening a pipe would wait for a writer.
    const int fd = ::open(pathBytes(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return errno;
    ::close(fd);
    return 0;
}
