// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

struct AVCodecParameters;
struct AVOutputFormat;

// The containers Halvora writes, chosen by the output's extension, and what each of them can
// carry beyond what its muxer accepts: a transport stream takes any codec but gives those it has
// no stream type for as private data no reader knows, a program stream any subtitle codec in the
// DVD subtitles' place.
struct OutputKind {
    enum class Family { Matroska, WebM, Mp4, TransportStream, ProgramStream };
    Family family = Family::Matroska;
    const AVOutputFormat* muxer = nullptr;
    bool m2ts = false;  // transport packets with the Blu-ray time codes in front

    bool carriesChapters() const
    {
        return family == Family::Matroska || family == Family::WebM || family == Family::Mp4;
    }
    bool carriesAttachments() const { return family == Family::Matroska; }
    // Whether a stream of these parameters goes in as what it is, as far as it is known without
    // the muxer's own test.
    bool carries(const AVCodecParameters& stream) const;
};

// The kind for the output's name; false with the reason in `error` for a name of no kind Halvora
// writes.
bool outputKindFor(const QString& path, OutputKind& kind, QString& error);
