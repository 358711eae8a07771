// SPDX-License-Identifier: GPL-3.0-or-later
#include "run/runpaths.h"

#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>

#include "bytes/namelimit.h"
#include "bytes/outputfile.h"
#include "bytes/systempath.h"
#include "run/filenames.h"

// Compares the paths of a run, or of all runs of one command, and reports the first clash or
// overlong name it finds. The file comparison underlies both clash checks: overwriteConflict looks
// at the files within one run, commandPathClash at those of different runs. An empty text, or a
// failure of kind None, means nothing was found. The functions keep no state and open no file;
// they look paths up on disk, so an answer holds only for the moment of the call.
bool namesSameFile(const QString& a, const QString& b)
{
    struct stat sa {
    }, sb{};
    // Device and inode are compared together because an inode number is unique only within its
    // file system. stat follows symbolic links, and hard links share the inode.
    if (::stat(pathBytes(a).constData(), &sa) == 0 && ::stat(pathBytes(b).constData(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    // Reached when either path cannot be looked up, as with an output not yet created. Only the
    // text is compared then: /a/./b and /a/c/../b both become /a/b.
    return QDir::cleanPath(QFileInfo(a).absoluteFilePath()) == QDir::cleanPath(QFileInfo(b).absoluteFilePath());
}

// The log path is compared as passed; an empty one is not replaced by the default here.
QString overwriteConflict(const QString& inputPath, const QString& outputPath, const QString& logPath)
{
    if (namesSameFile(inputPath, outputPath))
        return QStringLiteral("the output %1 is the input file; writing it would destroy the input").arg(outputPath);
    if (namesSameFile(inputPath, logPath))
        return QStringLiteral("the log %1 is the input file; writing it would destroy the input").arg(logPath);
    if (namesSameFile(outputPath, logPath))
        return QStringLiteral("the log %1 is the output file; choose another log path").arg(logPath);
    return {};
}

QString plannedLogPath(const RunPaths& paths)
{
    return paths.log.isEmpty() ? defaultLogPath(paths.input) : paths.log;
}

QString logPathBesideOutput(const RunPaths& paths)
{
    // Keeps only the file name of the default log path and ignores paths.log.
    return QFileInfo(paths.output).dir().filePath(QFileInfo(defaultLogPath(paths.input)).fileName());
}

RunFailure nameLimitFailure(const RunPaths& paths)
{
    using Name = RunFailure::Name;
    const QString& output = paths.output;
    const struct {
        Name name;
        QString path;
    } created[] = {
        {Name::Output, output},
        {Name::Log, plannedLogPath(paths)},
        // A device or a pipe is written where it is, under no other name.
        {Name::TemporaryOutput, OutputFile::writesDirectly(output) ? QString() : OutputFile::temporaryPath(output)},
    };
    RunFailure failure;
    // The first name over its limit is reported, in the order output, log, temporary name. An
    // empty path marks a name that will not be created.
    for (const auto& file : created) {
        if (file.path.isEmpty()) continue;
        const NameLimit limit = nameLimitFor(file.path);
        if (limit.fits()) continue;
        failure.kind = RunFailure::Kind::NameTooLong;
        failure.name = file.name;
        // An overlong temporary name is reported under the output path, while nameBytes still
        // counts the temporary one.
        failure.path = file.name == Name::Log ? file.path : output;
        failure.nameBytes = limit.bytes;
        failure.nameLimit = limit.limit;
        failure.wholePath = limit.passed == NameLimit::Passed::WholePath;
        break;
    }
    return failure;
}

namespace {

// The name serves both as wording for the messages and as the test for an input; run is the index
// into runs and inputOf.
struct Role {
    const char* name;
    QString path;
    int run;
};

}  // namespace

QString commandPathClash(const std::vector<RunPaths>& runs, const std::vector<int>& inputOf)
{
    // With inputOf {0, 0, 1}, runs 0 and 1 share an input and run 2 has its own. A run beyond the
    // end of inputOf shares with none.
    const auto sameInput = [&inputOf](size_t i, size_t j) {
        return i < inputOf.size() && j < inputOf.size() && inputOf[i] == inputOf[j];
    };
    std::vector<Role> roles;
    for (size_t i = 0; i < runs.size(); ++i) {
        const int run = static_cast<int>(i);
        roles.push_back({"input", runs[i].input, run});
        roles.push_back({"output", runs[i].output, run});
        roles.push_back({"log", plannedLogPath(runs[i]), run});
    }
    for (size_t i = 0; i < runs.size(); ++i)
        for (size_t j = i + 1; j < runs.size(); ++j)
            if (!sameInput(i, j) && namesSameFile(runs[i].input, runs[j].input))
                return QStringLiteral("%1 and %2 are the same input; name it once").arg(runs[i].input, runs[j].input);
    // Every file a run writes against every file of every other run.
    for (const Role& written : roles) {
        // Inputs are only read, so they never count as the written side.
        if (QLatin1String(written.name) == QLatin1String("input")) continue;
        for (const Role& other : roles) {
            if (other.run == written.run || !namesSameFile(written.path, other.path)) continue;
            // The runs of one input (a container's tracks) all read it.
            if (QLatin1String(other.name) == QLatin1String("input") &&
                sameInput(static_cast<size_t>(written.run), static_cast<size_t>(other.run)) &&
                !namesSameFile(written.path, runs[static_cast<size_t>(written.run)].input))
                continue;
            const QString& writer = runs[static_cast<size_t>(written.run)].input;
            const QString& owner = runs[static_cast<size_t>(other.run)].input;
            if (QLatin1String(other.name) == QLatin1String("input"))
                return QStringLiteral(
                           "the %1 of %2 would be %3, which is also an input; writing it would destroy "
                           "that input")
                    .arg(QLatin1String(written.name), writer, other.path);
            return QStringLiteral("the %1 of %2 and the %3 of %4 are the same file, %5; one would overwrite the other")
                .arg(QLatin1String(written.name), writer, QLatin1String(other.name), owner, written.path);
        }
    }
    return {};
}
