// SPDX-License-Identifier: GPL-3.0-or-later
// The analysis cache by input identity (path, size, modification time), and an analysis that
// can be followed and stopped through its byte source.

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <thread>
#include <vector>

#include "../qstringprinter.h"
#include "run/analysiscache.h"
#include "run/processingrun.h"
#include "streamfixture.h"

namespace {

class Cache : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath("in.ac3");
        write(makeAc3Stream({0, 30, 0, 7, 1, 1}, 3000));  // 5.4 MB
    }
    void write(const QByteArray& bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // Sets the file's modification time, in whole seconds.
    void touch(time_t seconds)
    {
        struct stat st {};
        ASSERT_EQ(::stat(path.toUtf8().constData(), &st), 0);
        const struct timespec times[2] = {st.st_atim, {seconds, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.toUtf8().constData(), times, 0), 0);
    }

    QTemporaryDir dir;
    QString path;
};

TEST_F(Cache, KeptWhileTheFileIsTheSame)
{
    AnalysisCache cache;
    EXPECT_EQ(cache.cached(path), nullptr);
    const auto first = cache.analysis(path);
    ASSERT_TRUE(first->recognised());
    EXPECT_EQ(first->info.totalFrames, 3000);
    EXPECT_EQ(cache.cached(path), first);
    EXPECT_EQ(cache.analysis(path), first);

    // Another modification time, or another size, is another file.
    touch(1000000);
    EXPECT_EQ(cache.cached(path), nullptr);
    const auto touched = cache.analysis(path);
    EXPECT_NE(touched, first);
    write(makeAc3Stream({0, 30, 0, 7, 1, 1}, 10));
    touch(1000000);
    const auto smaller = cache.analysis(path);
    EXPECT_NE(smaller, touched);
    EXPECT_EQ(smaller->info.totalFrames, 10);

    cache.clear();
    EXPECT_EQ(cache.cached(path), nullptr);
}

TEST_F(Cache, KeepsTheLatestFew)
{
    AnalysisCache cache(2);
    const QString other = dir.filePath("other.ac3"), third = dir.filePath("third.ac3");
    QFile::copy(path, other);
    QFile::copy(path, third);
    const auto a = cache.analysis(path);
    cache.analysis(other);
    cache.analysis(third);
    EXPECT_EQ(cache.cached(path), nullptr);
    EXPECT_NE(cache.cached(other), nullptr);
    EXPECT_NE(cache.cached(third), nullptr);
    // What was handed out stays valid after it left the cache.
    EXPECT_EQ(a->info.totalFrames, 3000);
}

TEST_F(Cache, NothingIsKeptForWhatCouldNotBeAnalysed)
{
    AnalysisCache cache;
    const auto missing = cache.analysis(dir.filePath("missing.ac3"));
    EXPECT_EQ(missing->outcome, Analysis::Outcome::Unreadable);
    EXPECT_EQ(cache.cached(dir.filePath("missing.ac3")), nullptr);

    const std::atomic<bool> stop{true};
    const auto stopped = cache.analysis(path, {&stop, {}});
    EXPECT_EQ(stopped->outcome, Analysis::Outcome::Aborted);
    EXPECT_FALSE(stopped->recognised());
    EXPECT_EQ(cache.cached(path), nullptr);
    EXPECT_TRUE(cache.analysis(path)->recognised());
}

// The progress of a first analysis rises to 100; an abort set while it runs stops it.
TEST_F(Cache, ProgressAndAbortOffTheCallersThread)
{
    std::vector<qint32> seen;
    const Analysis done = analyseFile(path, {nullptr, [&](qint32 p) { seen.push_back(p); }});
    ASSERT_TRUE(done.recognised());
    ASSERT_GE(seen.size(), 3u);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(seen.back(), 100);

    AnalysisCache cache;
    std::atomic<bool> stop{false};
    std::shared_ptr<const Analysis> result;
    std::thread worker([&] { result = cache.analysis(path, {&stop, [&](qint32 p) { stop = stop || p >= 20; }}); });
    worker.join();
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->outcome, Analysis::Outcome::Aborted);
    EXPECT_EQ(cache.cached(path), nullptr);
}

}  // namespace
