// SPDX-License-Identifier: GPL-3.0-or-later
#include "values/report.h"

namespace {

// Formats stream and target figures that were computed beforehand: two framed panels and two
// key=value blocks for the log. Each function starts from a heading, appends one line per figure
// and returns the whole text; nothing is kept between calls. The stream's format picks the
// wording: WAV gets sample lines, the other known formats get frame lines, and AAC adds lines of
// its own among the latter. The panels end with the shared closing line, the log blocks do not.
// For an unknown stream the panels leave the figures out, while the log functions have no such
// case.
const QString closingLine = QStringLiteral("======================================\n");

// Right-aligned fixed point with `decimals` places in a field of at least `width` characters.
QString fixed(double v, int width, int decimals)
{
    // The width is a minimum, so a longer number is not cut: 32 with width 8 and 4 decimals gives
    // " 32.0000", with 6 decimals the nine characters "32.000000".
    return QStringLiteral("%1").arg(v, width, 'f', decimals);
}
// At most six significant digits, trailing zeros dropped.
QString general(double v)
{
    // The 'g' form turns to an exponent once six digits cannot hold the whole part: 448 gives
    // "448", 1411200 gives "1.4112e+06".
    return QString::number(v, 'g', 6);
}

}  // namespace

QString inputPanelText(const StreamInfo& info)
{
    // Labels are padded to 19 characters so that the values line up in one column; a new label has
    // to keep that width.
    QString text = QStringLiteral("====== INPUT FILE INFO ===============\n");
    text += QStringLiteral("File is            %1\n").arg(info.fileType);
    if (info.format == FormatId::Wav) {
        // A WAV file's rates are the header's, in bits and bytes per second.
        text += QStringLiteral("Bitrate  (bit/s)   %1\n").arg(info.bitrate);
        text += QStringLiteral("Act rate (bit/s)   %1\n").arg(fixed(info.actualRate, 5, 3));
        text += QStringLiteral("Byterate (bytes/s) %1\n").arg(info.byteRate);
        text += QStringLiteral("File size (bytes)  %1\n").arg(info.fileSize);
        text += QStringLiteral("Channels mode      %1\n").arg(info.channelsMode);
        text += QStringLiteral("Sampling Frec      %1\n").arg(info.sampleRate);
        text += QStringLiteral("Bits of Prec.      %1\n").arg(info.bitsPerSample);
        text += QStringLiteral("Duration           %1\n").arg(info.duration);
        text += QStringLiteral("Sample length (ms) %1\n").arg(fixed(info.frameDuration, 8, 6));
        text += QStringLiteral("Num of samples     %1\n").arg(info.totalFrames);
        // Zero decimals round the figure to a whole number here; the log writes the same field
        // with four.
        text += QStringLiteral("Bytes per Sample   %1\n").arg(fixed(info.bytesPerFrame, 1, 0));
        // The bare percent sign stays as it is, because arg() replaces a percent sign only where a
        // digit follows it.
        text += QStringLiteral("Size % Samplesize  %1\n").arg(info.sizeRemainder);
    } else if (info.format != FormatId::Unknown) {
        text += QStringLiteral("Bitrate  (kbit/s)  %1\n").arg(info.bitrate);
        text += QStringLiteral("Act rate (kbit/s)  %1\n").arg(fixed(info.actualRate, 5, 3));
        text += QStringLiteral("File size (bytes)  %1\n").arg(info.fileSize);
        text += QStringLiteral("Channels mode      %1\n").arg(info.channelsMode);
        if (info.format == FormatId::Aac) {
            text += QStringLiteral("Profile            %1\n").arg(info.profile);
            // The panel mentions SBR only when it is there; the log writes YES or NO in either
            // case.
            if (info.sbr != 0) text += QStringLiteral("HE-AAC (SBR)       YES\n");
            // The number goes in before the name: a second arg() also searches the text the first
            // one inserted, and a number cannot bring in a place marker.
            text += QStringLiteral("Channel config     %1 (%2)\n").arg(info.channelConfiguration).arg(info.layoutName);
            text += QStringLiteral("Blocks per frame   %1\n").arg(info.blocksPerFrame);
        }
        text += QStringLiteral("Sampling Frec      %1\n").arg(info.sampleRate);
        text += QStringLiteral("Low Frec Effects   %1\n").arg(info.lfe);
        text += QStringLiteral("Duration           %1\n").arg(info.duration);
        text += QStringLiteral("Frame length (ms)  %1\n").arg(fixed(info.frameDuration, 8, 6));
        text += QStringLiteral("Frames/second      %1\n").arg(fixed(info.framesPerSecond, 8, 6));
        text += QStringLiteral("Num of frames      %1\n").arg(info.totalFrames);
        text += QStringLiteral("Bytes per Frame    %1\n").arg(fixed(info.bytesPerFrame, 9, 4));
        text += QStringLiteral("Size % Framesize   %1\n").arg(info.sizeRemainder);
        // The resync count alone decides about both lines, so garbage bytes without a resync are
        // not shown.
        if (info.resyncs > 0) {
            text += QStringLiteral("Garbage (bytes)    %1\n").arg(info.garbageBytes);
            text += QStringLiteral("Resynchronisations %1\n").arg(info.resyncs);
        }
        text += info.crcPresent != 0 ? QStringLiteral("CRC present:       YES\n")
                                     : QStringLiteral("CRC present:       NO\n");
    }
    return text + closingLine;
}

QString targetPanelText(const StreamInfo& info, const Target& target)
{
    QString text = QStringLiteral("====== TARGET FILE INFO ==============\n");
    if (info.format == FormatId::Wav) {
        text += QStringLiteral("Start Sample       %1\n").arg(target.startFrame);
        text += QStringLiteral("End Sample         %1\n").arg(target.endFrame);
        // The end is inclusive, so samples 10 to 19 count as 10; a range that writes nothing shows
        // 0, not a negative count.
        text += QStringLiteral("Num of Samples     %1\n").arg(targetFrames(target));
        text += QStringLiteral("Duration           %1\n").arg(target.targetDuration);
        text += QStringLiteral("NotFixedDelay      %1\n").arg(fixed(target.notFixedDelay, 0, 4));
    } else if (info.format != FormatId::Unknown) {
        text += QStringLiteral("Start Frame        %1\n").arg(target.startFrame);
        text += QStringLiteral("End Frame          %1\n").arg(target.endFrame);
        text += QStringLiteral("Num of Frames      %1\n").arg(targetFrames(target));
        text += QStringLiteral("Duration           %1\n").arg(target.targetDuration);
        text += QStringLiteral("NotFixedDelay      %1\n").arg(fixed(target.notFixedDelay, 0, 4));
    }
    // This needs an end at least two before the start. Start 5 with end 4 is an empty range that
    // is still written, and shows a count of 0 without this line; start 5 with end 3 gets it.
    if (info.format != FormatId::Unknown && writesNothing(target))
        text += QStringLiteral("Nothing to write: the range ends before it starts\n");
    return text + closingLine;
}

QString logInputInfo(const StreamInfo& info)
{
    QString text = QStringLiteral("[Input info]\n");
    if (info.format == FormatId::Wav) {
        text += QStringLiteral("Bitrate=%1\n").arg(info.bitrate);
        text += QStringLiteral("Actual rate=%1\n").arg(general(info.actualRate));
        text += QStringLiteral("Byte rate=%1\n").arg(info.byteRate);
        text += QStringLiteral("Sampling Frec=%1\n").arg(info.sampleRate);
        text += QStringLiteral("Bits of Prec=%1\n").arg(info.bitsPerSample);
        text += QStringLiteral("TotalSamples=%1\n").arg(info.totalFrames);
        // The padding ends up after the equals sign: 4 becomes "Bytespersample=   4.0000", so
        // whoever reads the value back must allow for leading spaces.
        text += QStringLiteral("Bytespersample=%1\n").arg(fixed(info.bytesPerFrame, 9, 4));
        text += QStringLiteral("Filesize=%1\n").arg(info.fileSize);
        text += QStringLiteral("Duration=%1\n").arg(info.duration);
        text += QStringLiteral("Channels mode=%1\n").arg(info.channelsMode);
        // WAV leaves here, so the frame timing, LFE, AAC and resync keys below never appear in its
        // block.
        return text;
    }
    text += QStringLiteral("Bitrate=%1\n").arg(info.bitrate);
    text += QStringLiteral("Actual rate=%1\n").arg(general(info.actualRate));
    text += QStringLiteral("Sampling Frec=%1\n").arg(info.sampleRate);
    text += QStringLiteral("TotalFrames=%1\n").arg(info.totalFrames);
    text += QStringLiteral("Bytesperframe=%1\n").arg(fixed(info.bytesPerFrame, 9, 4));
    text += QStringLiteral("Filesize=%1\n").arg(info.fileSize);
    text += QStringLiteral("FrameDuration=%1\n").arg(fixed(info.frameDuration, 8, 4));
    text += QStringLiteral("Framespersecond=%1\n").arg(fixed(info.framesPerSecond, 8, 4));
    text += QStringLiteral("Duration=%1\n").arg(info.duration);
    text += QStringLiteral("Channels mode=%1\n").arg(info.channelsMode);
    text += QStringLiteral("LFE=%1\n").arg(info.lfe);
    if (info.format == FormatId::Aac) {
        text += QStringLiteral("Profile=%1\n").arg(info.profile);
        text += QStringLiteral("SBR=%1\n").arg(info.sbr != 0 ? QLatin1String("YES") : QLatin1String("NO"));
        text += QStringLiteral("ChannelConfiguration=%1\n").arg(info.channelConfiguration);
        text += QStringLiteral("Layout=%1\n").arg(info.layoutName);
        text += QStringLiteral("BlocksPerFrame=%1\n").arg(info.blocksPerFrame);
    }
    if (info.resyncs > 0) {
        text += QStringLiteral("GarbageBytes=%1\n").arg(info.garbageBytes);
        text += QStringLiteral("Resynchronisations=%1\n").arg(info.resyncs);
    }
    return text;
}

QString logTargetInfo(const StreamInfo& info, const Target& target)
{
    // Every format other than WAV, the unknown one included, gets the frame keys.
    const bool samples = info.format == FormatId::Wav;
    QString text = QStringLiteral("[Target info]\n");
    text += QStringLiteral("%1=%2\n")
                .arg(samples ? QLatin1String("StartSample") : QLatin1String("StartFrame"))
                .arg(target.startFrame);
    text += QStringLiteral("%1=%2\n")
                .arg(samples ? QLatin1String("EndSample") : QLatin1String("EndFrame"))
                .arg(target.endFrame);
    // Padded to eight characters, unlike the panel's width of 0: a delay of 0 reads "  0.0000"
    // here and "0.0000" there.
    text += QStringLiteral("NotFixedDelay=%1\n").arg(fixed(target.notFixedDelay, 8, 4));
    text += QStringLiteral("Duration=%1\n").arg(target.targetDuration);
    return text;
}
