#include "runsummary.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("Halvora", text);
}

// What the closing lines of a run's log counted; -1 where the log does not say.
struct LogCounts {
    qint64 written = -1;
    bool samples = false;  // WAV counts sample frames
    qint64 errors = -1;    // the events the run counted (CRC errors, resynchronisations)
};

LogCounts logCounts(const QString& logPath)
{
    LogCounts counts;
    QFile log(logPath);
    if (!log.open(QIODevice::ReadOnly)) return counts;
    // The counts close the log; its end is enough.
    constexpr qint64 tail = 64 * 1024;
    if (log.size() > tail) log.seek(log.size() - tail);
    const QString text = QString::fromUtf8(log.readAll());

    static const QRegularExpression written(QStringLiteral("^Number of written (frames|samples) = (\\d+)\\r?$"),
                                            QRegularExpression::MultilineOption);
    static const QRegularExpression errors(QStringLiteral("^Number of Errors= (\\d+)\\r?$"),
                                           QRegularExpression::MultilineOption);
    QRegularExpressionMatch last;
    for (auto it = written.globalMatch(text); it.hasNext();) last = it.next();
    if (last.hasMatch()) {
        counts.samples = last.captured(1) == QLatin1String("samples");
        counts.written = last.captured(2).toLongLong();
    }
    last = {};
    for (auto it = errors.globalMatch(text); it.hasNext();) last = it.next();
    if (last.hasMatch()) counts.errors = last.captured(1).toLongLong();
    return counts;
}

// A path that a narrow label may wrap after each folder separator.
QString wrappable(const QString& path)
{
    QString text = QDir::toNativeSeparators(path);
    text.replace(QDir::separator(), QString(QDir::separator()) + QChar(0x200B));
    return text;
}

}  // namespace

QString runSummary(const RunResult& result, bool aborted, const QString& outputPath, const QString& logPath)
{
    QStringList lines;
    if (aborted) {
        lines << tr("Aborted.");
    } else if (result.ok) {
        lines << tr("Finished OK. Written: %1").arg(wrappable(outputPath));
        const LogCounts counts = logCounts(logPath);
        QStringList figures;
        if (counts.written >= 0)
            figures << (counts.samples ? tr("Samples written: %1.") : tr("Frames written: %1.")).arg(counts.written);
        if (counts.errors >= 0)
            figures << (counts.errors > 0 ? tr("Errors counted: %1 (see the log).") : tr("Errors counted: %1."))
                           .arg(counts.errors);
        if (!figures.isEmpty()) lines << figures.join(QLatin1Char(' '));
    } else {
        lines << tr("Finished with error: %1").arg(wrappable(result.error));
    }
    if (logPath.isEmpty())
        lines << tr("No log was written.");
    else if (result.logBesideOutput)
        lines << tr("Log (beside the output: the input's folder takes none): %1").arg(wrappable(logPath));
    else
        lines << tr("Log: %1").arg(wrappable(logPath));
    return lines.join(QLatin1Char('\n'));
}
