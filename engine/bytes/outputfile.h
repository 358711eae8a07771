// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

#include <atomic>

// A run's output file. A regular file at the path (or nothing, or a symbolic link) is written
// under a temporary name in the same folder, created afresh, and takes the path only when the
// run succeeded: a file already there stays untouched until then, and a link there is replaced,
// never followed. A device or a pipe (/dev/null) is written directly, and so is a descriptor of
// the process (/dev/stdout), through a copy of it.
//
// The temporary name carries the writing process's id (".NAME.halvora-PID-XXXXXX"), and the
// process holds a lock on the file while it writes: a run killed outright (SIGKILL) leaves its
// temporary file behind, with the room set aside for it, and a later run of the same output
// can tell that nobody writes it any more.
class OutputFile {
public:
    OutputFile() = default;
    // Removes a temporary file that was not put in place.
    ~OutputFile() { discard(); }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Why nothing could be written at the path (a folder, a disk device, a write-protected file,
    // a file that the rename at the end could not replace), else an empty text. Looks only; open()
    // and commit() check again.
    static QString refusal(const QString& path);
    // Whether the path is written directly (a device or a pipe).
    static bool writesDirectly(const QString& path);
    // A temporary path this process would write the output at `path` under: beside it, named
    // after it (shortened to fit a file name), with this process's id and fresh random letters.
    // Every such name of a path has the same length.
    static QString temporaryPath(const QString& path);
    // Removes the temporary files of the output at `path` that earlier runs left: those that are
    // this user's, whose process is gone and that nobody holds locked. Another process under the
    // same id (a process that took a reused id) keeps them, as does a run under way; so does an
    // output whose file name is too long to be kept whole in its hidden files' names. Returns the
    // paths removed.
    static QStringList removeLeftovers(const QString& path);

    // Opens the file to write: the temporary one, or the device. False with errno set; EINTR
    // when the abort flag was raised while waiting (a pipe nobody reads yet).
    bool open(const QString& path, const std::atomic<bool>& abortFlag);
    int descriptor() const { return fd; }
    bool direct() const { return isDirect; }
    // Sets room aside for the bytes the run expects to write (a temporary file only): the file
    // system then finds each block already there instead of reserving it as the data comes, which
    // costs the writing about a fifth of its time. The file is then as long as the room until
    // close() cuts it where the writing (one write after another from the start, a rewrite at an
    // offset within what was written) ended. A file system that cannot reserve room is written as
    // without. Either way close() cuts the file where the writing ended (whatever else was
    // written beyond it: see OutputMirror).
    void reserve(qint64 bytes);
    // Closes the descriptor; the error of the close, or 0.
    int close();
    // Puts the temporary file in place of the path (after close()); false with errno set.
    bool commit();
    // Removes the temporary file.
    void discard();

private:
    QString path;
    QString temporary;
    int fd = -1;
    bool isDirect = false;
    bool reserved = false;
    bool cutAtClose = false;  // a stream written one write after another: cut where it ended
    int pendingSlot = -1;     // where a signal handler finds the temporary file
};

// Removes the temporary files of the outputs being written, if any (one for each run under way).
// Safe in a signal handler: a program ended by a second signal leaves no partial output behind.
void removeTemporaryOutput();
