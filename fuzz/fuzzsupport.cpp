// SPDX-License-Identifier: GPL-3.0-or-later
#include "fuzzsupport.h"

#include <algorithm>

#include "bytes/streams.h"
#include "loop/runlog.h"

namespace {

// Takes every byte and keeps none.
class DiscardingSink : public ByteSink {
public:
    bool writeAll(const quint8*, qint64) override { return true; }
    bool writeAt(const quint8*, qint64, qint64) override { return true; }
    bool seekable() const override { return true; }
};

}  // namespace

void fuzzFormat(Analyser analyse, Processor process, const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const Analysis analysis = analyseBytes(analyse, bytes);
    if (!analysis.recognised()) return;
    const int choice = size > 0 ? data[size - 1] : 0;
    Settings settings;
    settings.startDelayMs = (choice & 0x0F) * 40.0 - 200.0;
    settings.cutStartSeconds = (choice & 0x30) ? 0.05 * (choice >> 4 & 3) : 0.0;
    settings.cutEndSeconds = (choice & 0x40) ? settings.cutStartSeconds + 0.2 : 0.0;
    settings.endDelayMs = (choice & 0x80) ? 64.0 : 0.0;
    const Target target = computeTarget(analysis.info, settings);
    // Keep each run short: a tiny frame duration can ask for gigabytes of silence, which is what
    // such a header means but says nothing more about the code.
    const double silentFrames = std::max<double>(0, static_cast<double>(-target.startFrame)) +
                                std::max<double>(0, static_cast<double>(target.endFrame - analysis.info.totalFrames));
    if (silentFrames * analysis.info.bytesPerFrame > 64.0 * 1024 * 1024) return;

    const std::atomic<bool> abortFlag{false};
    for (const CrcMode mode : {CrcMode::Ignored, CrcMode::Fixed, CrcMode::Silenced, CrcMode::Skipped}) {
        MemorySource source(bytes);
        InputStream input(source);
        DiscardingSink sink;
        OutputStream output(sink), logStream(sink);
        RunLog log(logStream);
        process(RunContext{input, output, log, analysis, target, mode, abortFlag, {}});
    }
}
