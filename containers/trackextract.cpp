/*
 * Returns an error at once with the track's format filled in; the sink gets no bytes.
 */
#include "trackextract.h"

ExtractedTrack extractTrack(const QString&, const ContainerTrack& track, ByteSink&, const std::atomic<bool>&,
                            const std::function<void(qint32)>&)
{
    ExtractedTrack result;
    result.format = track.format;
    result.error = QStringLiteral("not built yet");
    return result;
}
