// SPDX-License-Identifier: GPL-3.0-or-later
// The run itself on real files. The first three bytes choose the input's extension, where the
// output and the log go (a folder, /dev/full), whether a file is already at the output, the
// progress at which the run is aborted and the settings; the rest is the input file. Whatever
// happens the input stays as it was, no temporary output is left behind, and the output is new
// exactly when the run finished OK.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "run/processingrun.h"
#include "values/target.h"

namespace {

const char* const extensions[] = {"ac3", "eac3", "dts", "mp2", "mp3", "wav", "txt", "aac"};

QByteArray contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void check(bool holds, const char* what)
{
    if (holds) return;
    std::fprintf(stderr, "fuzz_run: %s\n", what);
    std::abort();
}

// A folder of the fuzzer's own, emptied after every input and removed at the end.
struct Folder {
    Folder()
    {
        char name[] = "/tmp/halvora-fuzz-run-XXXXXX";
        if (::mkdtemp(name)) path = QString::fromUtf8(name);
    }
    ~Folder()
    {
        if (!path.isEmpty()) QDir(path).removeRecursively();
    }
    QString path;
};

const QString& folder()
{
    static const Folder made;
    return made.path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3 || folder().isEmpty()) return 0;
    const int extension = data[0] % (sizeof extensions / sizeof extensions[0]);
    const int choice = data[1];
    const int settingsByte = data[2];
    const QByteArray bytes(reinterpret_cast<const char*>(data + 3), static_cast<qsizetype>(size - 3));

    const QDir dir(folder());
    const QString input = dir.filePath(QStringLiteral("in.") + QLatin1String(extensions[extension]));
    {
        QFile f(input);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) return 0;
    }
    const bool outputOnFullDisk = choice & 1;
    const bool logOnFullDisk = choice & 2;
    const bool fileAlreadyThere = choice & 4;
    const int abortAt = (choice >> 3) * 4;  // 0: never
    const QString output = outputOnFullDisk ? QStringLiteral("/dev/full") : dir.filePath(QStringLiteral("out.bin"));
    const QString log = logOnFullDisk ? QStringLiteral("/dev/full") : dir.filePath(QStringLiteral("log.txt"));
    if (fileAlreadyThere && !outputOnFullDisk) {
        QFile f(output);
        if (!f.open(QIODevice::WriteOnly) || f.write("keep") != 4) return 0;
    }

    std::atomic<bool> abortFlag{false};
    const Analysis analysis = analyseFile(input, abortFlag);
    Target target;
    if (analysis.recognised()) {
        Settings settings;
        settings.startDelayMs = (settingsByte & 0x0F) * 40.0 - 200.0;
        settings.cutStartSeconds = (settingsByte & 0x30) ? 0.05 * (settingsByte >> 4 & 3) : 0.0;
        settings.cutEndSeconds = (settingsByte & 0x40) ? settings.cutStartSeconds + 0.2 : 0.0;
        settings.endDelayMs = (settingsByte & 0x80) ? 64.0 : 0.0;
        target = computeTarget(analysis.info, settings);
        // Short runs: a tiny frame duration can ask for gigabytes of silence.
        if (estimatedOutputBytes(analysis.info, target) > 16.0 * 1024 * 1024) return 0;
    }

    const RunResult result =
        runProcessing({input, output, log}, analysis, target, CrcMode::Silenced, abortFlag, [&](qint32 value) {
            if (abortAt != 0 && value >= abortAt) abortFlag = true;
        });

    check(contents(input) == bytes, "the input changed");
    check(dir.entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral(".halvora-")).isEmpty(),
          "a temporary output was left behind");
    check(!(result.ok() && result.aborted()), "a run both finished OK and was aborted");
    check(result.ok() || result.aborted() || result.failure.kind != RunFailure::Kind::None,
          "a failed run gave no reason");
    check(!result.ok() || !analysis.recognised() || !writesNothing(target), "a run with nothing to write finished OK");
    if (logOnFullDisk) check(!result.ok(), "a log on a full disk finished OK");
    if (!outputOnFullDisk) {
        const bool exists = QFile::exists(output);
        if (result.ok()) check(exists && contents(output) != "keep", "a run finished OK without its output");
        if (!result.ok() && fileAlreadyThere) check(contents(output) == "keep", "a failed run replaced the output");
        if (!result.ok() && !fileAlreadyThere) check(!exists, "a failed run left an output");
    }
    if (!result.logPath.isEmpty() && !logOnFullDisk) check(QFile::exists(result.logPath), "the log named is missing");
    QFile::remove(output == QStringLiteral("/dev/full") ? QString() : output);
    QFile::remove(dir.filePath(QStringLiteral("log.txt")));
    QFile::remove(input);
    return 0;
}
