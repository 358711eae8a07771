// SPDX-License-Identifier: GPL-3.0-or-later
#include "queueview.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "bytes/systempath.h"

namespace {

// Both the row's file name and the tooltip paths pass through here. The result is for display
// only, so anything that opens or compares a file must take the path in the entry itself.
QString shown(const QString& path)
{
    return displayPath(QDir::toNativeSeparators(path));
}

}  // namespace

QueueView::QueueView(QWidget* parent) : QWidget(parent), rows(new QTreeWidget(this)), clear(new QPushButton(this))
{
    setObjectName(QStringLiteral("queueView"));
    rows->setObjectName(QStringLiteral("queueList"));
    rows->setRootIsDecorated(false);
    rows->setUniformRowHeights(true);
    rows->setSelectionMode(QAbstractItemView::NoSelection);
    rows->setHeaderLabels({tr("File"), tr("Start delay"), tr("Status")});
    rows->header()->setStretchLastSection(true);
    // Widths and the height below are counted in characters and lines of the current font, so they
    // follow its size rather than a fixed number of pixels.
    rows->setColumnWidth(0, fontMetrics().averageCharWidth() * 28);
    rows->setColumnWidth(1, fontMetrics().averageCharWidth() * 22);
    // A few rows, then it scrolls: the panel under it stays in view.
    rows->setMaximumHeight(fontMetrics().lineSpacing() * 8);
    clear->setObjectName(QStringLiteral("clearQueueButton"));
    clear->setText(tr("C&lear list"));
    clear->setToolTip(tr("Take all files off the list"));
    connect(clear, &QPushButton::clicked, this, &QueueView::clearRequested);

    auto* heading = new QLabel(tr("Files to run one after another with these settings, each with the delay "
                                  "in its own name:"),
                               this);
    heading->setWordWrap(true);
    auto* top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->addWidget(heading, 1);
    top->addWidget(clear, 0, Qt::AlignTop);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(top);
    layout->addWidget(rows);
    // An empty list takes no room: the view stays hidden until showEntries gets at least one
    // entry.
    setVisible(false);
}

// The rows are rebuilt from nothing on each call, in the order of `entries`, so no row item may be
// kept across calls.
void QueueView::showEntries(const std::vector<QueueEntry>& entries, bool running)
{
    rows->clear();
    for (const QueueEntry& e : entries) {
        // Giving the tree as parent appends the row and makes the tree its owner; the next clear()
        // deletes it.
        auto* row = new QTreeWidgetItem(rows, {shown(QFileInfo(e.input).fileName()), delayText(e), statusText(e)});
        QStringList tip{tr("Input: %1").arg(shown(e.input)), tr("Output: %1").arg(shown(e.output))};
        if (!e.log.isEmpty()) tip << tr("Log: %1").arg(shown(e.log));
        if (e.status == QueueEntry::Status::Failed) tip << e.reason;
        row->setToolTip(0, tip.join(QLatin1Char('\n')));
        // A failure's status holds its whole reason, which may not fit the column, so the tooltip
        // repeats it in full.
        row->setToolTip(2, statusText(e));
    }
    // RunQueue::clear does nothing during a run, so the button is disabled then.
    clear->setEnabled(!running && !entries.empty());
    setVisible(!entries.empty());
}
