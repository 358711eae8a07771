// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include "values/runresult.h"

// Why a run failed, as halvora-cli says it on standard error after the input's name.
QString failureText(const RunFailure& failure);
