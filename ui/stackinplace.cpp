// SPDX-License-Identifier: GPL-3.0-or-later
#include "stackinplace.h"

#include <QLayout>
#include <QVBoxLayout>
#include <QWidget>

namespace {

// The layout among `root`'s that holds `w` itself, or nullptr.
QLayout* holderOf(QLayout* root, QWidget* w)
{
    if (!root) return nullptr;
    if (root->indexOf(w) >= 0) return root;
    for (int i = 0; i < root->count(); ++i)
        if (QLayout* found = holderOf(root->itemAt(i)->layout(), w)) return found;
    return nullptr;
}

void stack(QWidget* anchor, QWidget* added, bool above)
{
    QWidget* parent = anchor->parentWidget();
    QLayout* holder = parent ? holderOf(parent->layout(), anchor) : nullptr;
    if (!holder) return;
    auto* column = new QWidget(parent);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    delete holder->replaceWidget(anchor, column);
    // The anchor keeps how it stretches: the column takes its size policy.
    column->setSizePolicy(anchor->sizePolicy());
    layout->addWidget(above ? added : anchor);
    layout->addWidget(above ? anchor : added);
}

}  // namespace

void stackAbove(QWidget* anchor, QWidget* added)
{
    stack(anchor, added, true);
}

void stackBelow(QWidget* anchor, QWidget* added)
{
    stack(anchor, added, false);
}
