// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QtGlobal>

#include <vector>

#include "values/frameindex.h"
#include "values/mpalayout.h"
#include "values/streaminfo.h"
#include "values/wavlayout.h"

// The file an analysis read, as it stood when the analysis opened it: a run reads it only this
// far, and tells by its size and modification time whether the file changed under it.
struct AnalysedFile {
    qint64 size = -1;  // -1: the analysis was not of a file
    qint64 modifiedNs = 0;
};

// What an analysis hands to a run: the stream's facts, the frame written wherever silence is
// needed and the index of the frames' positions. Nothing of it lives anywhere else.
struct Analysis {
    // Aborted: the caller stopped the analysis before it was done.
    enum class Outcome { Recognised, Unrecognised, Unreadable, Aborted };
    Outcome outcome = Outcome::Unrecognised;
    StreamInfo info;
    std::vector<quint8> silentFrame;
    // No silent frame could be built for the stream: the first frame stands in for silence.
    bool silenceRepeatsFirstFrame = false;
    // Why a file that carries the format's signature is still unusable (a WAV header that
    // describes no samples); empty when there is no such reason.
    QString refusal;
    // Where the frames lie (empty for WAV, which has none).
    FrameIndex index;
    // MPEG audio: the tags, the header frame and the frames' stretch around and between them.
    MpaLayout mpa;
    // WAV: where the header, the samples and the chunks after them lie (empty for the frame
    // formats).
    WavLayout wav;
    // AAC of channel configuration 0: the first frame's program config element, which lays the
    // channels out, as the first element of a raw data block (id_syn_ele to the end of its
    // comment, its byte alignment made for that place: whole bytes).
    std::vector<quint8> aacProgramConfig;
    // The file analysed (nothing for an analysis of bytes in memory).
    AnalysedFile file;

    bool recognised() const { return outcome == Outcome::Recognised; }
    static Analysis unrecognised(QString reason = {})
    {
        Analysis a;
        a.info.fileType = QStringLiteral("unknown");
        a.refusal = std::move(reason);
        return a;
    }
    static Analysis unreadable()
    {
        Analysis a = unrecognised();
        a.outcome = Outcome::Unreadable;
        return a;
    }
};
