// SPDX-License-Identifier: GPL-3.0-or-later
// halvora-cli and file names as the system has them, bytes: names that are not UTF-8 (0xFF, a
// lone continuation byte) and names in several scripts are read, and their output and log are
// created under the input's bytes; texts show the bytes that are not UTF-8 as \xHH. Names a run
// would create beyond the system's limits are refused before anything is read or written. The
// CLI is started with the names as raw bytes (QProcess would pass them through UTF-8), and the
// folders are listed as bytes. After every row the input is as it was.

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <set>
#include <vector>

#include "oracle.h"
#include "rawfiles.h"
#include "streamfixture.h"

extern char** environ;

namespace {

using Bytes = QByteArray;
using Listing = std::set<Bytes>;

QByteArray sha256(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

using rawfiles::listing;
using rawfiles::readBytes;
using rawfiles::writeBytes;

// The part of a file name before its extension.
Bytes stem(const Bytes& name)
{
    return name.left(name.lastIndexOf('.'));
}

// Runs the CLI with arguments of any bytes; what it printed is kept in `scratch`.
Process runWithBytes(const std::vector<Bytes>& arguments, const Bytes& scratch)
{
    const Bytes out = scratch + "/stdout", err = scratch + "/stderr";
    std::vector<Bytes> words{HALVORA_CLI};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (Bytes& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    Process p;
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return p;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return p;
    p.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    p.out = readBytes(out);
    p.err = readBytes(err);
    return p;
}

class CliNames : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(scratch.isValid());
        folder = QFile::encodeName(dir.path());
    }
    // Writes an input of 16 AC3 frames of 128 bytes at `path` and keeps its hash.
    void makeInput(const Bytes& path, const Bytes& bytes = makeAc3Stream({}, 16))
    {
        ASSERT_TRUE(writeBytes(path, bytes)) << path.toStdString();
        inputPath = path;
        inputHash = sha256(bytes);
    }
    Process run(const std::vector<Bytes>& arguments)
    {
        const Process p = runWithBytes(arguments, QFile::encodeName(scratch.path()));
        EXPECT_EQ(sha256(readBytes(inputPath)), inputHash) << "the input changed";
        return p;
    }

    QTemporaryDir dir;
    QTemporaryDir scratch;  // what the CLI printed, apart from the folder it writes
    Bytes folder;
    Bytes inputPath;
    Bytes inputHash;
};

TEST_F(CliNames, NamesOfAnyBytesAreRunUnderTheirBytes)
{
    const struct {
        const char* what;
        Bytes name;
        const char* shown;  // the name in the texts, UTF-8
        int written;        // frames the run writes
    } rows[] = {
        {"0xFF", "bad\xFF.ac3", "bad\\xFF.ac3", 16},
        {"lone continuation byte", "\x80 lone.ac3", "\\x80 lone.ac3", 16},
        {"latin-1 with the delay in the name", "d\xE9lai delay 32ms.ac3", "d\\xE9lai delay 32ms.ac3", 17},
        {"cyrillic", "Звуковая дорожка.ac3", "Звуковая дорожка.ac3", 16},
        {"cjk", "音声トラック.ac3", "音声トラック.ac3", 16},
        {"emoji", "\xF0\x9F\x8E\xB5\xF0\x9F\x92\xA9.ac3", "\xF0\x9F\x8E\xB5\xF0\x9F\x92\xA9.ac3", 16},
        {"zero-width no-break space",
         "a\xEF\xBB\xBF"
         "b.ac3",
         "a\xEF\xBB\xBF"
         "b.ac3",
         16},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        const Bytes input = folder + '/' + r.name;
        const Bytes output = stem(r.name) + "_fixed.ac3", log = stem(r.name) + "_log.txt";
        const QString shownFolder = QString::fromUtf8(folder) + QLatin1Char('/');
        const QString shownInput = shownFolder + QString::fromUtf8(r.shown);
        const QString shownOutput =
            shownFolder + QString::fromUtf8(r.shown).replace(QLatin1String(".ac3"), QLatin1String("_fixed.ac3"));
        makeInput(input);

        // A run: its output and log beside the input, under the input's bytes, and nothing else.
        const Process ran = run({input});
        EXPECT_EQ(ran.exitCode, 0) << ran.err.toStdString();
        EXPECT_EQ(withoutSummary(ran.out), "Finished OK!\n");
        EXPECT_EQ(ran.err, "");
        EXPECT_EQ(listing(folder), (Listing{r.name, output, log}));
        const Bytes written = readBytes(folder + '/' + output);
        EXPECT_EQ(written.size(), 128 * r.written);
        EXPECT_TRUE(written.endsWith(readBytes(input)));
        EXPECT_TRUE(readBytes(folder + '/' + log).contains("Number of written frames = " + Bytes::number(r.written)));

        // The name in JSON.
        const Process info = run({"--info", "--json", input});
        EXPECT_EQ(info.exitCode, 0);
        EXPECT_EQ(infoObject(info.out).value(QLatin1String("input")).toString(), shownInput);

        // A refused run names the input and its derived output as they are shown.
        ASSERT_TRUE(::unlink((folder + '/' + output).constData()) == 0);
        ASSERT_TRUE(::unlink((folder + '/' + log).constData()) == 0);
        ASSERT_EQ(::mkdir((folder + '/' + output).constData(), 0755), 0);
        const Process refused = run({input});
        EXPECT_EQ(refused.exitCode, 1);
        EXPECT_EQ(QString::fromUtf8(refused.err),
                  QStringLiteral("halvora-cli: %1: the output %2 is a folder\n").arg(shownInput, shownOutput));
        EXPECT_EQ(listing(folder), (Listing{r.name, output}));
        ASSERT_EQ(::rmdir((folder + '/' + output).constData()), 0);
        ASSERT_EQ(::unlink(input.constData()), 0);
    }
}

// The hidden output a killed run left under a name that is not UTF-8 is removed, and named with
// its bytes shown as they are everywhere else, on standard error and in the log.
TEST_F(CliNames, ALeftoverOfANameOfAnyBytesIsNamedWithItsBytes)
{
    const Bytes input = folder + "/bad\xFF.ac3";
    makeInput(input);
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    const Bytes left = ".bad\xFF_fixed.ac3.halvora-" + Bytes::number(child) + "-abc123";
    ASSERT_TRUE(writeBytes(folder + '/' + left, "partial"));
    const Process ran = run({input});
    EXPECT_EQ(ran.exitCode, 0) << ran.err.toStdString();
    const Bytes shown = folder + "/.bad\\xFF_fixed.ac3.halvora-" + Bytes::number(child) + "-abc123";
    EXPECT_EQ(ran.err, "halvora-cli: " + folder +
                           "/bad\\xFF.ac3: removed the hidden output an earlier run left behind: " + shown + "\n");
    EXPECT_TRUE(readBytes(folder + "/bad\xFF_log.txt")
                    .contains("Removed the hidden output an earlier run left behind: " + shown + "\n"))
        << readBytes(folder + "/bad\xFF_log.txt").toStdString();
    EXPECT_EQ(listing(folder), (Listing{"bad\xFF.ac3", "bad\xFF_fixed.ac3", "bad\xFF_log.txt"}));
}

// Names of a run beyond the system's limits, the file name's (255 bytes here) and the whole
// path's (4095 bytes): refused before the input is read (an input that is no stream at all is
// refused for its name, not for its content), with nothing written; names at the limits run.
TEST_F(CliNames, NamesBeyondTheLimitsAreRefusedBeforeAnything)
{
    // A name of `bytes` bytes ending in `tail` (".ac3"), the rest `fill`.
    const auto nameOf = [](int bytes, const Bytes& fill, const Bytes& tail = ".ac3") {
        Bytes name;
        while (name.size() + fill.size() <= bytes - tail.size()) name += fill;
        return name + Bytes(bytes - tail.size() - name.size(), 'a') + tail;
    };
    const Bytes elsewhere = QFile::encodeName(scratch.path());
    const struct {
        const char* what;
        Bytes name;
        std::vector<Bytes> options;
        bool runs;
        const char* message;  // in the refusal
        bool stream = true;   // else the input is no stream at all
    } rows[] = {
        {"249 bytes: the output's name has 255", nameOf(249, "a"), {}, true, ""},
        {"250 bytes: the output's would have 256",
         nameOf(250, "a"),
         {},
         false,
         "_fixed.ac3 has a file name of 256 bytes"},
        {"251 bytes",
         nameOf(251, "a"),
         {},
         false,
         "a_fixed.ac3 has a file name of 257 bytes; its file system takes file names of at most 255 bytes"},
        {"251 bytes with --log elsewhere",
         nameOf(251, "a"),
         {"--log", "LOG"},
         false,
         "_fixed.ac3 has a file name of 257 bytes"},
        {"251 bytes with a short output: the log's name has 255", nameOf(251, "a"), {"-o", "OUT"}, true, ""},
        {"253 bytes with a short output: the log's would have 257",
         nameOf(253, "a"),
         {"-o", "OUT"},
         false,
         "a_log.txt has a file name of 257 bytes"},
        {"251 bytes that are not UTF-8", nameOf(251, "\xFF"), {}, false, "\\xFF\\xFF_fixed.ac3 has a file name of 257"},
        {"250 bytes of two-byte letters", nameOf(250, "Ж"), {}, false, "ЖЖ_fixed.ac3 has a file name of 256 bytes"},
        {"251 bytes that are no stream", nameOf(251, "a"), {}, false, "_fixed.ac3 has a file name of 257", false},
    };
    const Bytes logElsewhere = elsewhere + "/short_log.txt";
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        const Bytes input = folder + '/' + r.name;
        makeInput(input, r.stream ? makeAc3Stream({}, 16) : Bytes(4000, 'x'));
        std::vector<Bytes> arguments;
        for (const Bytes& o : r.options)
            arguments.push_back(o == "OUT" ? folder + "/out.ac3" : o == "LOG" ? logElsewhere : o);
        arguments.push_back(input);
        const Process p = run(arguments);
        if (r.runs) {
            EXPECT_EQ(p.exitCode, 0) << p.err.toStdString();
            const Bytes output = r.options.empty() ? stem(r.name) + "_fixed.ac3" : Bytes("out.ac3");
            const Listing written{r.name, output, stem(r.name) + "_log.txt"};
            EXPECT_EQ(listing(folder), written);
            // One of them is at the limit.
            qsizetype longest = 0;
            for (const Bytes& name : written) longest = std::max(longest, name.size());
            EXPECT_EQ(longest, 255);
        } else {
            EXPECT_EQ(p.exitCode, 1);
            EXPECT_EQ(withoutSummary(p.out), "Finished with error!\n");
            EXPECT_TRUE(p.err.contains(r.message)) << p.err.toStdString();
            EXPECT_FALSE(p.err.contains("No such file")) << p.err.toStdString();
            EXPECT_EQ(listing(folder), Listing{r.name});
            EXPECT_EQ(listing(elsewhere).count("short_log.txt"), 0u);
        }
        for (const Bytes& name : listing(folder)) ::unlink((folder + '/' + name).constData());
    }

    // A path of 4090 bytes, whose output's path would have 4096: the whole path's limit.
    Bytes deep = folder;
    while (deep.size() < 3841) {
        deep += '/' + Bytes(200, 'd');
        ASSERT_EQ(::mkdir(deep.constData(), 0755), 0);
    }
    const Bytes input = deep + '/' + nameOf(4089 - static_cast<int>(deep.size()), "n");
    ASSERT_EQ(input.size(), 4090);
    makeInput(input);
    const Process p = run({input});
    EXPECT_EQ(p.exitCode, 1);
    EXPECT_TRUE(p.err.contains("is a path of 4096 bytes; the system takes paths of at most 4095 bytes"))
        << p.err.toStdString();
    EXPECT_EQ(listing(deep).size(), 1u);
}

}  // namespace
