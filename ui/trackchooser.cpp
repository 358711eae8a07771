// SPDX-License-Identifier: GPL-3.0-or-later
#include "trackchooser.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QStandardItemModel>
#include <QStringList>

#include "tracklist.h"
#include "trackrun.h"

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("Halvora", text);
}

}  // namespace

// Rows and track indexes differ because non-audio tracks get no row. With a video track ahead of
// audio track 1, that audio track is row 0 and carries 1 as its data, which chosenTrack() reads
// back.
void listTracks(QComboBox& chooser, const ContainerInfo& info)
{
    chooser.clear();
    auto* model = qobject_cast<QStandardItemModel*>(chooser.model());
    const ContainerTrack* first = info.firstFixable();
    for (const ContainerTrack& t : info.tracks) {
        if (t.kind != ContainerTrack::Kind::Audio) continue;
        chooser.addItem(trackLine(t), t.index);
        const int row = chooser.count() - 1;
        if (!t.fixable()) {
            chooser.setItemData(row, t.notFixable, Qt::ToolTipRole);
            if (model) model->item(row)->setEnabled(false);
        }
        // Compares addresses, so the loop must bind by reference; a copy would never match.
        if (&t == first) chooser.setCurrentIndex(row);
    }
    // Qt makes the first item added to an empty combo box current, so without this a disabled
    // track would stay chosen.
    if (!first) chooser.setCurrentIndex(-1);
}

const ContainerTrack* chosenTrack(const QComboBox& chooser, const ContainerInfo& info)
{
    // With no current entry the data is invalid, and toInt() would turn it into 0, which could
    // pass for a track index.
    const QVariant index = chooser.currentData();
    return index.isValid() ? info.track(index.toInt()) : nullptr;
}

QString noTrackToFixReason(const ContainerInfo& info)
{
    return tr("The container holds no track Halvora reads: %1.").arg(containerContents(info));
}

QString trackDelayNote(const ContainerTrack& track, int startDelay)
{
    if (!track.delayKnown) return tr("The container does not tell track %1's delay.").arg(track.index);
    const std::optional<int> delay = takenDelay(track);
    if (!delay)
        return tr("Track %1's delay in the container, %2, is beyond the longest start delay; it is not taken.")
            .arg(track.index)
            .arg(trackDelayText(track));
    // Decided by value alone: for a container delay of 20, a startDelay of 20 gives this text and
    // 25 the one below.
    if (*delay == startDelay)
        return tr("The start delay, %1 ms, comes from the container: track %2's delay.")
            .arg(startDelay)
            .arg(track.index);
    return tr("The start delay is the one given; track %1's delay in the container is %2 ms.")
        .arg(track.index)
        .arg(*delay);
}
