// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QWidget;

// Puts `added` above or below `anchor`, in anchor's place in whatever layout holds it: the two go
// into a column of their own there. Widgets added in code so find their place in a form's layout
// without the form knowing of them.
void stackAbove(QWidget* anchor, QWidget* added);
void stackBelow(QWidget* anchor, QWidget* added);
