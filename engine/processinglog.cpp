/*
 * Appends UTF-8 lines to a log until an error limit silences it.
 */
#include "streamengine.h"

void StreamEngine::writeLogLine(FILE* log, const QString& text)
{
    if (stopLogging) return;
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), log);
    std::fputc('\n', log);
}

void StreamEngine::checkErrorLimit(FILE* log, qint32 errorCount)
{
    if (!stopLogging && errorCount > 100) {
        // Comes before the flag is set, since writeLogLine would then drop this notice too.
        writeLogLine(log, QStringLiteral("Too Many Errors. Stop Logging."));
        stopLogging = true;
    }
}
