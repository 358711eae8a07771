#pragma once

#include <QObject>
#include <QString>

#include <array>
#include <atomic>
#include <cstdio>

#include "streaminfo.h"

// The one engine object: the bit reader, the log writer with its stop switch, the silent-frame
// store, and one analyse and one process entry point per format. It never opens or closes a
// file: callers hand it open streams. Analysers return 0, or -1 when they find no first frame;
// processors return false only when the run could not do its job.
class StreamEngine : public QObject {
    Q_OBJECT

public:
    static constexpr int frameBufferSize = 16384;
    // Room behind a frame buffer so that header and CRC reads near its end stay inside it.
    static constexpr int frameBufferSlack = 16;
    using FrameBuffer = std::array<quint8, frameBufferSize + frameBufferSlack>;
    // The silent-frame store holds the largest unit any format writes as silence (an E-AC3
    // access unit of eight 4096-byte syncframes, for one).
    static constexpr int silenceBufferSize = 65536;

    explicit StreamEngine(QObject* parent = nullptr);

    // Reads the n-bit field (n <= 32) at bitPosition, most significant bit first, and moves
    // bitPosition past it. Bits are numbered from the top bit of byte 0.
    quint32 readBits(const quint8* buffer, int n);
    quint32 bitPosition = 0;

    // Writes one line to the processing log unless logging has been stopped.
    void writeLogLine(FILE* log, const QString& text);
    // The error limit shared by every run: past 100 events the log falls silent.
    void checkErrorLimit(FILE* log, qint32 errorCount);
    bool stopLogging = false;

    // Silent-frame store: set by every analysis, written wherever a run needs silence.
    std::array<quint8, silenceBufferSize + frameBufferSlack> silenceBuffer{};
    const quint8* silenceFrame = silenceBuffer.data();

    int analyzeAc3(FILE* input, StreamInfo& info);
    bool processAc3(FILE* input, FILE* output, FILE* log, StreamInfo& info, const QString& crcMode,
                    const std::atomic<bool>& abortFlag);
    int analyzeEac3(FILE* input, StreamInfo& info);
    bool processEac3(FILE* input, FILE* output, FILE* log, StreamInfo& info, const QString& crcMode,
                     const std::atomic<bool>& abortFlag);
    int analyzeDts(FILE* input, StreamInfo& info);
    bool processDts(FILE* input, FILE* output, FILE* log, StreamInfo& info, const QString& crcMode,
                    const std::atomic<bool>& abortFlag);
    int analyzeMpa(FILE* input, StreamInfo& info);
    bool processMpa(FILE* input, FILE* output, FILE* log, StreamInfo& info, const QString& crcMode,
                    const std::atomic<bool>& abortFlag);
    int analyzeWav(FILE* input, StreamInfo& info);
    bool processWav(FILE* input, FILE* output, FILE* log, StreamInfo& info, const QString& crcMode,
                    const std::atomic<bool>& abortFlag);

    // Why the last analysis that found its format's signature still rejected the file (a WAV
    // header that describes no usable samples, for one); empty when it had no such reason.
    QString analysisProblem;

signals:
    void UpdateProgress(qint32 progressValue);
};
