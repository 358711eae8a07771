// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

#include "inputreport.h"

// The JSON report, version 1: one compact object per input, on one line, for --info and for runs.
// Every key is always there (0, false or null where it does not apply); numbers are numbers with
// their unit in the key's name. The README shows the schema.
QByteArray reportJson(const InputReport& report);
