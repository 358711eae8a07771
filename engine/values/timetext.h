// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QtGlobal>

// A duration or a time of day in whole milliseconds as hh:mm:ss.mmm; hours take as many
// digits as they need.
QString timeText(qint64 milliseconds);
