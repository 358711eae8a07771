// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <cerrno>

#include <atomic>
#include <functional>
#include <mutex>

// Where the engine's bytes come from and go to: files, memory (for tests and fuzzing), and a
// source observed by the caller of an analysis. The streams and their rings read and write
// through these and nothing else.

// Where an input's bytes come from.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Reads up to n bytes at `offset`; returns how many (0 at the end), or -1 with errno set.
    // Safe to call from several threads at once.
    virtual qint64 readAt(quint8* to, qint64 n, qint64 offset) = 0;
    // The size as the file system reports it; 0 when it reports none.
    virtual qint64 size() const = 0;
    // The descriptor for in-kernel copies, or -1.
    virtual int descriptor() const { return -1; }

    // Whether the streams over it read ahead on a thread of their own once they read it in order
    // (a run's input; an analysis reads only a little).
    void setReadAhead(bool on) { ahead = on; }
    bool readsAhead() const { return ahead; }

private:
    bool ahead = false;
};

// An open file; the descriptor stays the caller's.
class FileSource : public ByteSource {
public:
    enum class Reading { OnDemand, Ahead };
    explicit FileSource(int descriptorOfFile, Reading reading = Reading::OnDemand) : fd(descriptorOfFile)
    {
        setReadAhead(reading == Reading::Ahead);
    }
    qint64 readAt(quint8* to, qint64 n, qint64 offset) override;
    qint64 size() const override;
    int descriptor() const override { return fd; }

private:
    int fd;
};

class MemorySource : public ByteSource {
public:
    explicit MemorySource(QByteArray content) : bytes(std::move(content)) {}
    qint64 readAt(quint8* to, qint64 n, qint64 offset) override;
    qint64 size() const override { return bytes.size(); }

private:
    QByteArray bytes;
};

// What the caller of an analysis may do while it runs: stop it, and hear how far it got (0 to
// 100, rising; on the analysing thread or on a thread that reads ahead for it, one call at a time).
struct AnalysisControl {
    const std::atomic<bool>* abort = nullptr;
    std::function<void(qint32 percent)> progress;
};

// A byte source that reports how far the reads got and fails them (ECANCELED) once the abort flag
// is set: an analysis run through it can be followed and stopped without knowing of either.
// It reads ahead when the source it wraps does, and so may be read from several threads at once.
class ObservedSource : public ByteSource {
public:
    ObservedSource(ByteSource& source, const AnalysisControl& given) : inner(source), control(given)
    {
        setReadAhead(source.readsAhead());
    }
    qint64 readAt(quint8* to, qint64 n, qint64 offset) override;
    qint64 size() const override { return inner.size(); }
    int descriptor() const override { return inner.descriptor(); }
    // Whether a read was refused because of the abort flag.
    bool aborted() const { return wasAborted; }

private:
    ByteSource& inner;
    const AnalysisControl& control;
    std::mutex reporting;  // keeps the percentages rising when reads end on several threads
    qint64 total = -1;     // the size, looked up at the first read that reports
    qint32 lastPercent = -1;
    std::atomic<bool> wasAborted{false};
};

// Bytes that lie somewhere in memory, to be written in their turn.
struct ByteSpan {
    const quint8* bytes;
    qint64 n;
};

// Where an output's bytes go.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    // Writes n bytes; returns false with errno set when not all of them could be written.
    virtual bool writeAll(const quint8* from, qint64 n) = 0;
    // Writes the pieces one after another, as writeAll() each; a file takes them in one call.
    virtual bool writePieces(const ByteSpan* pieces, int count);
    // Writes at an offset, for a header patched after the data; false when the sink cannot.
    virtual bool writeAt(const quint8* from, qint64 n, qint64 offset) = 0;
    virtual bool seekable() const = 0;
    virtual int descriptor() const { return -1; }
    // Moves on past n bytes already in place in the file (written there by other means), so that
    // the next write follows them; false with errno set where the sink cannot.
    virtual bool skip(qint64 /*n*/)
    {
        errno = ESPIPE;
        return false;
    }
};

// An open file; the descriptor stays the caller's. A write interrupted by a signal is taken up
// again. Once `giveUp` is raised, writes fail (ECANCELED), the one under way included as soon as
// a signal interrupts it: a write that waits for a pipe's reader or a slow device ends when a run
// is aborted (see WriterRing).
class FileSink : public ByteSink {
public:
    explicit FileSink(int fd, const std::atomic<bool>* giveUp = nullptr);
    bool writeAll(const quint8* from, qint64 n) override;
    bool writePieces(const ByteSpan* pieces, int count) override;
    bool writeAt(const quint8* from, qint64 n, qint64 offset) override;
    bool seekable() const override { return isSeekable; }
    int descriptor() const override { return fd; }
    bool skip(qint64 n) override;

private:
    // Whether an interrupted write is to be given up.
    bool givenUp() const;

    int fd;
    bool isSeekable;
    const std::atomic<bool>* giveUpFlag;
};

// Collects what is written, for tests and fuzzing.
class MemorySink : public ByteSink {
public:
    bool writeAll(const quint8* from, qint64 n) override;
    bool writeAt(const quint8* from, qint64 n, qint64 offset) override;
    bool seekable() const override { return true; }
    QByteArray bytes;
};
