// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <array>
#include <cstddef>
#include <optional>

#include "values/crcmode.h"
#include "values/streaminfo.h"
#include "values/target.h"

// What a run did and how it ended, as values. The front ends turn them into their own texts; none
// of them reads the log to learn what a run did.

// The events a run logs about a frame. Each is counted, and together they are the log's errors.
enum class RunEvent {
    Resynchronised,     // the bytes read were no frame; a frame was found again
    SyncNotFound,       // the bytes read were no frame, and no frame follows: the run ends there
    IncompleteFrame,    // a frame shorter than its header says: left out
    ParametersChanged,  // the basic parameters differ from those of the frames before
    CrcError,           // a CRC word that does not match its frame
    DamagedFrame,       // a frame whose syntax is broken (AAC)
};
inline constexpr std::size_t runEventKinds = static_cast<std::size_t>(RunEvent::DamagedFrame) + 1;
inline constexpr std::size_t crcModeCount = static_cast<std::size_t>(CrcMode::Skipped) + 1;

// What the processing counted.
struct RunCounts {
    // What `written` and `silence` count: frames, or the sample frames of a WAV file.
    enum class Unit { Frames, SampleFrames };
    Unit unit = Unit::Frames;
    // Frames written, silent ones included.
    qint64 written = 0;
    // Silent frames written: before and after the input, in place of frames with a bad CRC word in
    // SILENCED mode and of damaged frames in SILENCED and FIXED mode.
    qint64 silence = 0;
    // Input frames in the range that were left out: incomplete ones, and those with a bad CRC word
    // or a damaged syntax in SKIPPED mode.
    qint64 dropped = 0;
    // Bytes passed over to find the frames again.
    qint64 bytesSkipped = 0;
    std::array<qint64, runEventKinds> events{};  // by RunEvent
    // Bad CRC words by the mode that handled them (one mode per run).
    std::array<qint64, crcModeCount> crcErrors{};
    // Frames whose syntax is broken, by the mode that handled them.
    std::array<qint64, crcModeCount> damagedFrames{};

    qint64 count(RunEvent kind) const { return events[static_cast<std::size_t>(kind)]; }
    void add(RunEvent kind) { ++events[static_cast<std::size_t>(kind)]; }
    qint64 crcErrorsHandled(CrcMode mode) const { return crcErrors[static_cast<std::size_t>(mode)]; }
    // Every event: what the log's closing line counts as errors.
    qint64 errors() const;
    qint64 resyncs() const { return count(RunEvent::Resynchronised); }
};

// Why a run failed: the kind, and what a text about it names.
struct RunFailure {
    enum class Kind {
        None,
        NotRecognised,       // the analysis found no stream (path: the input)
        NothingToWrite,      // the range ends before it starts (rangeStart, rangeEnd)
        PathConflict,        // the output or the log would overwrite the input or each other
        OutputRefused,       // the output's path is no place for it (a folder, a disk, write-protected)
        NoRoom,              // the output's file system has too little room (bytesNeeded, bytesFree)
        InputUnreadable,     // the input could not be opened
        LogIsSymbolicLink,   // a symbolic link at the log's path, which is not followed
        LogUnwritable,       // the log could not be created (path: the log asked for)
        OutputUncreatable,   // the output could not be created
        OutputIncomplete,    // a write to the output failed
        InputIncomplete,     // a read of the input failed
        InputChanged,        // the input was cut or rewritten under the run (sizeAnalysed, sizeNow)
        ProcessingFailed,    // the processor gave up (the log says why)
        LogIncomplete,       // a write to the log failed
        OutputNotPlaced,     // the finished output could not take its name
        NameTooLong,         // a name the run would create passes the system's limit (name, nameBytes, nameLimit)
        ContainerUnwritten,  // a new container with the fixed track could not be written (detail: why)
    };
    Kind kind = Kind::None;
    // The file it is about: the input, the output or the log.
    QString path;
    // Why: the system's error text; for PathConflict, OutputRefused and a log refused in a sticky
    // folder the check's own words.
    QString detail;
    // NothingToWrite: the frames the range would start and end at.
    qint64 rangeStart = 0;
    qint64 rangeEnd = 0;
    // NoRoom: about how many bytes the output needs, and how many its file system has free.
    double bytesNeeded = 0;
    double bytesFree = 0;
    // NameTooLong: whose name it is (the output's, the log's, or the temporary one the output is
    // written under first; path then names the output), how many bytes it would have and the most
    // it may have, and whether that limit is the one of a whole path rather than of a file name.
    enum class Name { Output, Log, TemporaryOutput };
    Name name = Name::Output;
    qint64 nameBytes = 0;
    qint64 nameLimit = 0;
    bool wholePath = false;
    // InputChanged: the input's size when it was analysed and when the run found it changed (the
    // same size when it was rewritten in place).
    qint64 sizeAnalysed = 0;
    qint64 sizeNow = 0;
};

struct RunResult {
    enum class Outcome { Finished, Failed, Aborted };
    Outcome outcome = Outcome::Failed;
    // Finished OK: the output is in place.
    bool ok() const { return outcome == Outcome::Finished; }
    bool aborted() const { return outcome == Outcome::Aborted; }
    // Kind None unless the run failed.
    RunFailure failure;
    // The output asked for, and the log actually written (empty when the run was refused before
    // writing one).
    QString outputPath;
    QString logPath;
    // The default log went beside the output because the input's folder could not take it.
    bool logBesideOutput = false;
    // Temporary outputs that earlier runs of the same output left (killed outright) and this run
    // removed.
    QStringList leftoversRemoved;
    // What the whole frames (or sample frames) of the target leave of the start delay, in ms.
    double notFixedDelay = 0;
    // What the processing counted, also when it did not finish.
    RunCounts counts;
    // For a run whose analysis walked only the stream's start: the stream's figures and the
    // target once the run counted the whole walk (what the log shows).
    std::optional<StreamInfo> walkedInfo;
    std::optional<Target> walkedTarget;
};

// A size as the texts about a run give it: "614.4 GB (614399993856 bytes)", "512 bytes".
QString sizeText(double bytes);
