// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <memory>

#include "values/analysis.h"
#include "values/target.h"

// The delay and cut settings as the window's fields give them.
struct TargetSettings {
    int startDelay = 0;  // ms, may be negative
    int endDelay = 0;    // ms
    bool cut = false;
    int startCut = 0;  // ms, read only while cut is ticked
    int endCut = 0;

    bool operator==(const TargetSettings& o) const
    {
        return startDelay == o.startDelay && endDelay == o.endDelay && cut == o.cut && startCut == o.startCut &&
               endCut == o.endCut;
    }
    bool operator!=(const TargetSettings& o) const { return !(*this == o); }
};

// What the window knows of the input it shows: the analysis of that file and the target computed
// from the settings. PROCESS runs on this and on nothing older.
struct CurrentInput {
    QString path;        // the file analysed; empty when there is none
    bool found = false;  // a stream that can be processed
    QString problem;     // why not, for the user
    // The stream's facts and its silent frame, shared with the analyses the window keeps; never null.
    std::shared_ptr<const Analysis> analysis = std::make_shared<const Analysis>();
    Target target;            // of the settings below
    TargetSettings settings;  // what the target was computed from
};
