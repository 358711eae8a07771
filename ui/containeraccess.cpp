// SPDX-License-Identifier: GPL-3.0-or-later
#include "containeraccess.h"

// Tries the folders in order; any outcome but a refused scratch file ends the search, other errors
// included.
PreparedTrack prepareInFirstFolder(const ContainerAccess& access, const QString& container, const ContainerInfo& info,
                                   const ContainerTrack& track, const QStringList& folders,
                                   const AnalysisControl& control)
{
    PreparedTrack prepared;
    for (const QString& folder : folders) {
        prepared = access.prepare(container, info, track, folder, control);
        if (!prepared.scratchRefused) break;
        if (control.abort && *control.abort) break;
    }
    // The last refusal when every folder refused; a default result when there are no folders.
    return prepared;
}
