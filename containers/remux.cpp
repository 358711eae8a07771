/*
 * Fails each call at once: outcome keeps its default, Failed, and no file is touched.
 */
#include "remux.h"

RemuxResult remuxContainer(const QString&, const std::vector<FixedTrack>&, const QString&, const std::atomic<bool>&,
                           const std::function<void(qint32)>&)
{
    RemuxResult result;
    result.error = QStringLiteral("not built yet");
    return result;
}
