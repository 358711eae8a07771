// SPDX-License-Identifier: GPL-3.0-or-later
#include "remux.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avstring.h>
#include <libavutil/mathematics.h>
#include <libavutil/mem.h>
}

#include <QFileInfo>

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "avinput.h"
#include "avoutput.h"
#include "bytes/outputfile.h"
#include "bytes/systempath.h"
#include "fixedpackets.h"
#include "libavcalls.h"
#include "outputkind.h"

namespace {

// Copies a container's streams, tags and chapters into a new one without re-encoding, with some
// tracks replaced by fixed versions. Remux::run() opens the input and the output file, lets
// addStreams() choose and create the output's streams, writes the header, then copies packet by
// packet. Before each copied packet that has a time, writeFixedUpTo() writes the fixed packets due
// by then. What the output cannot hold is gathered in the result's list of losses, while a fixed
// track it cannot hold ends the run. The file is put in place only after the trailer, flush and
// close have succeeded, and is then read back to find lost tags.
QString systemText(int errorNumber)
{
    return QString::fromLocal8Bit(std::strerror(errorNumber));
}

QString codecName(const AVCodecParameters& p)
{
    return QString::fromUtf8(avcodec_get_name(p.codec_id));
}

// How a stream is named in the list of what the output lost.
QString streamText(const AVStream& st)
{
    const AVCodecParameters& p = *st.codecpar;
    if (p.codec_type == AVMEDIA_TYPE_ATTACHMENT) {
        // An attachment is named by its filename tag, or by its codec when it has none.
        const AVDictionaryEntry* name = av_dict_get(st.metadata, "filename", nullptr, 0);
        return QStringLiteral("the attachment %1 (%2)")
            .arg(st.index)
            .arg(name ? QString::fromUtf8(name->value) : codecName(p));
    }
    // Returns null for a type libavutil has no name for, hence the fallback below.
    const char* type = av_get_media_type_string(p.codec_type);
    return QStringLiteral("the %1 track %2 (%3)")
        .arg(type ? QString::fromLatin1(type) : QStringLiteral("unknown"))
        .arg(st.index)
        .arg(codecName(p));
}

// Frees the context with its streams, chapters and metadata, but not its `pb`: the AVIOContext
// belongs to whoever made it and has to be released separately.
struct FormatContextFree {
    void operator()(AVFormatContext* c) const { avformat_free_context(c); }
};
using OutputContext = std::unique_ptr<AVFormatContext, FormatContextFree>;
// av_packet_free() wants the address of a pointer and nulls it; here that is the deleter's own
// copy.
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
using Packet = std::unique_ptr<AVPacket, PacketFree>;

// The muxer's options for the kind.
AVDictionary* muxerOptions(const OutputKind& kind)
{
    // The caller owns the dictionary: avformat_write_header() takes out the options it used and
    // leaves the rest, so it must be freed afterwards. The m2ts mode is set both ways, so that the
    // kind decides it (.mts has it too) and not the muxer's default.
    AVDictionary* options = nullptr;
    if (kind.family == OutputKind::Family::TransportStream)
        av_dict_set(&options, "mpegts_m2ts_mode", kind.m2ts ? "1" : "0", 0);
    return options;
}

// A muxer context over `io` for the kind, its name for the muxers that read it (none opens it).
OutputContext outputContext(const OutputKind& kind, AVIOContext* io, const QString& name)
{
    AVFormatContext* made = nullptr;
    // On failure the result is an empty pointer, which callers must test before use.
    if (avformat_alloc_output_context2(&made, kind.muxer, nullptr, nullptr) < 0) return {};
    OutputContext context(made);
    context->pb = io;
    // The context frees its url itself, so the old one is released first and the new one must come
    // from libavutil's allocator.
    av_freep(&context->url);
    context->url = av_strdup(pathBytes(name).constData());
    return context;
}

// Both the trial in muxerTakes() and the real output go through here, so the muxer is asked about
// the same parameters it is later given. False means an allocation or copy failed.
bool copyStream(const AVStream& from, AVStream& to)
{
    if (avcodec_parameters_copy(to.codecpar, from.codecpar) < 0) return false;
    // The input's codec tag is its container's; the output's muxer picks its own.
    to.codecpar->codec_tag = 0;
    // Only a wish: avformat_write_header() may choose another time base, which is why packets are
    // rescaled to the output stream's base as it stands after the header.
    to.time_base = from.time_base;
    to.avg_frame_rate = from.avg_frame_rate;
    to.r_frame_rate = from.r_frame_rate;
    to.sample_aspect_ratio = from.sample_aspect_ratio;
    to.disposition = from.disposition;
    return av_dict_copy(&to.metadata, from.metadata, 0) >= 0;
}

// A sink that takes every byte and seeks anywhere: a muxer trying a stream writes its header there.
struct NullSink {
    // `at` is the position and `size` the furthest byte reached: after 100 bytes, a seek to 10 and
    // 4 more bytes, `at` is 14 and `size` still 100, as with a real file.
    std::int64_t at = 0, size = 0;
    static int write(void* opaque, std::uint8_t*, int n)
    {
        auto* self = static_cast<NullSink*>(opaque);
        self->at += n;
        self->size = std::max(self->size, self->at);
        return n;
    }
    static std::int64_t seek(void* opaque, std::int64_t offset, int whence)
    {
        auto* self = static_cast<NullSink*>(opaque);
        // AVSEEK_SIZE asks for the size and must not move the position.
        if (whence & AVSEEK_SIZE) return self->size;
        // AVSEEK_FORCE is a flag added to the whence value; left in, it would defeat the
        // comparisons below.
        whence &= ~AVSEEK_FORCE;
        self->at = whence == SEEK_SET ? offset : whence == SEEK_CUR ? self->at + offset : self->size + offset;
        return self->at;
    }
};

// Whether the muxer takes a stream like `stream` (the reason when not): asked by writing a
// header with that stream alone, to nowhere.
bool muxerTakes(const OutputKind& kind, const AVStream& stream, const QString& name, QString& why)
{
    // The I/O context keeps a pointer to this sink, so the sink has to outlive it.
    NullSink sink;
    constexpr int bufferSize = 1 << 12;
    auto* buffer = static_cast<unsigned char*>(av_malloc(bufferSize));
    AVIOContext* io =
        buffer ? avio_alloc_context(buffer, bufferSize, 1, &sink, nullptr, &NullSink::write, &NullSink::seek) : nullptr;
    if (!io) {
        // Without an I/O context nobody else owns the buffer; av_free() accepts null if the buffer
        // itself was not allocated.
        av_free(buffer);
        why = QStringLiteral("out of memory");
        return false;
    }
    bool taken = false;
    {
        // The inner scope ends the muxer context before the I/O context it points to is freed
        // below.
        OutputContext context = outputContext(kind, io, name);
        AVStream* st = context ? avformat_new_stream(context.get(), nullptr) : nullptr;
        if (st && copyStream(stream, *st)) {
            AVDictionary* options = muxerOptions(kind);
            const int error = avformat_write_header(context.get(), &options);
            av_dict_free(&options);
            // Success is any value from 0 up: avformat_write_header() has more than one success
            // code.
            taken = error >= 0;
            if (!taken) why = AvInput::errorText(error);
        } else {
            why = QStringLiteral("out of memory");
        }
    }
    // libavformat may have replaced the buffer since, so the one now in the context is freed, not
    // `buffer`. avio_context_free() does not do it.
    av_freep(&io->buffer);
    avio_context_free(&io);
    return taken;
}

// The chapters of the input, for the output.
bool copyChapters(const AVFormatContext& from, AVFormatContext& to)
{
    // Chapters and their array come from libavutil's allocator because avformat_free_context()
    // frees them with the output.
    if (from.nb_chapters == 0) return true;
    to.chapters = static_cast<AVChapter**>(av_calloc(from.nb_chapters, sizeof(AVChapter*)));
    if (!to.chapters) return false;
    for (unsigned i = 0; i < from.nb_chapters; ++i) {
        auto* c = static_cast<AVChapter*>(av_mallocz(sizeof(AVChapter)));
        if (!c) return false;
        // Counted as soon as it is allocated, so a failure further on leaves a chapter the output
        // context still owns and frees.
        to.chapters[to.nb_chapters++] = c;
        const AVChapter& source = *from.chapters[i];
        c->id = source.id;
        c->time_base = source.time_base;
        c->start = source.start;
        c->end = source.end;
        if (av_dict_copy(&c->metadata, source.metadata, 0) < 0) return false;
    }
    return true;
}

// Tags that say how a file was made rather than what it holds: each muxer writes its own.
bool madeByMuxer(const char* key)
{
    // Compared without regard to case, as containers differ in it: "ENCODER" counts as "encoder".
    for (const char* own : {"encoder", "major_brand", "minor_version", "compatible_brands", "creation_time"})
        if (av_strcasecmp(key, own) == 0) return true;
    return false;
}

// What the output, read back, does not have of the input's global tags and of its tracks'
// languages and titles (`outIndex` maps the input's streams to the output's).
QStringList lostOnReadingBack(const AVFormatContext& input, const std::vector<int>& outIndex, const QString& output,
                              const std::atomic<bool>& abortFlag)
{
    AvInput written;
    // An output that cannot be opened again yields an empty list, so the remux still counts as
    // written, with no tag losses named.
    if (!written.open(output, true, &abortFlag)) return {};
    const AVFormatContext& back = *written.context();
    QStringList lost, keys;
    const AVDictionaryEntry* tag = nullptr;
    // The empty key with AV_DICT_IGNORE_SUFFIX matches every entry and so walks the whole
    // dictionary. Global tags are checked for presence alone: a changed value is not reported.
    while ((tag = av_dict_get(input.metadata, "", tag, AV_DICT_IGNORE_SUFFIX)))
        if (!madeByMuxer(tag->key) && !av_dict_get(back.metadata, tag->key, nullptr, 0))
            keys << QString::fromUtf8(tag->key);
    if (!keys.isEmpty()) lost << QStringLiteral("the tags %1").arg(keys.join(QStringLiteral(", ")));
    for (size_t i = 0; i < outIndex.size(); ++i) {
        const int o = outIndex[i];
        // Streams left out (-1) are skipped here; addStreams() has already listed them whole.
        if (o < 0 || static_cast<unsigned>(o) >= back.nb_streams) continue;
        for (const char* key : {"language", "title"}) {
            const AVDictionaryEntry* had = av_dict_get(input.streams[i]->metadata, key, nullptr, 0);
            const AVDictionaryEntry* has = av_dict_get(back.streams[o]->metadata, key, nullptr, 0);
            // Unlike the global tags, these must come back with the same value: a language "eng"
            // read back as "und" is listed. An empty value in the input is no loss.
            if (had && *had->value && (!has || std::strcmp(had->value, has->value) != 0))
                lost << QStringLiteral("the %1 of track %2 (%3)")
                            .arg(QLatin1String(key))
                            .arg(i)
                            .arg(QString::fromUtf8(had->value));
        }
    }
    return lost;
}

// A fixed track on its way into the output.
struct FixedStream {
    // Points into the caller's vector, which must stay unchanged during the run.
    const FixedTrack* track = nullptr;
    FixedPackets packets;
    AVRational sampleBase{1, 1};  // time counted in samples
    std::int64_t start = 0;       // its first sample's time, in samples
    std::int64_t played = 0;      // samples in the packets written so far
    // Owned by the output's format context.
    AVStream* out = nullptr;
    // One packet is read ahead, so its time can be compared with the container's and it can wait
    // here until due.
    FixedPacket pending;
    bool hasPending = false;
};

// Serves a single run: the result, stream map and open files are members that run() fills and does
// not reset. Its steps return early through failed() or aborted(), leaving the release of
// everything to the destructors.
class Remux {
public:
    Remux(const QString& inputPath, const std::vector<FixedTrack>& fixedTracks, const QString& outputPath,
          const std::atomic<bool>& stop, const std::function<void(qint32)>& report)
        : inputName(inputPath), fixedGiven(fixedTracks), outputName(outputPath), abortFlag(stop), progress(report)
    {
    }

    RemuxResult run();

private:
    // These references are not copies: the arguments must outlive the object.
    const QString& inputName;
    const std::vector<FixedTrack>& fixedGiven;
    const QString& outputName;
    const std::atomic<bool>& abortFlag;
    const std::function<void(qint32)>& progress;

    RemuxResult result;
    OutputKind kind;
    AvInput input;
    OutputFile file;
    AvOutput io;
    // Declared after `io` and `file`, so it is destroyed before them: the muxer context goes while
    // the I/O it points to still exists.
    OutputContext output;
    std::vector<int> outIndex;     // by input stream; -1 for one left out
    std::vector<int> lateStreams;  // input streams that appeared after the header was written
    std::vector<std::unique_ptr<FixedStream>> fixed;
    Packet fixedPacket;

    RemuxResult failed(const QString& reason)
    {
        // Losses gathered so far stay in the result alongside the reason.
        result.outcome = RemuxResult::Outcome::Failed;
        result.error = reason;
        return result;
    }
    RemuxResult aborted()
    {
        result.outcome = RemuxResult::Outcome::Aborted;
        result.error.clear();
        return result;
    }
    bool checkPaths(QString& reason);
    bool addStreams(QString& reason);
    std::int64_t fixedStart(const FixedStream& f) const;
    // Writes the fixed packets due by `time` (all with none); false on the muxer's error.
    bool writeFixedUpTo(const AVRational* base, std::int64_t time, QString& reason);
    QString writeError(int error) const;
};

bool Remux::checkPaths(QString& reason)
{
    // Needs the input open already, for its size, and runs before anything is removed or created
    // at the output's place.
    const QString refused = OutputFile::refusal(outputName);
    if (!refused.isEmpty()) {
        reason = refused;
        return false;
    }
    const QString folder = folderOf(outputName);
    if (!isFolder(folder)) {
        reason = QStringLiteral("the output's folder %1 does not exist").arg(displayPath(folder));
        return false;
    }
    struct stat in {};
    struct stat out {};
    // Comparing device and inode also catches the input reached through a symbolic or hard link.
    // An output that does not exist yet fails stat() and passes.
    if (::stat(pathBytes(inputName).constData(), &in) == 0 && ::stat(pathBytes(outputName).constData(), &out) == 0 &&
        in.st_dev == out.st_dev && in.st_ino == out.st_ino) {
        reason = QStringLiteral("the output is the input itself");
        return false;
    }
    struct statvfs fs {};
    // If the free space cannot be learnt, the run goes on. The input's size stands in for the
    // output's, which is not known beforehand.
    if (::statvfs(pathBytes(folder).constData(), &fs) == 0) {
        const double room = static_cast<double>(fs.f_bavail) * static_cast<double>(fs.f_frsize);
        const double needed = static_cast<double>(input.size());
        if (room < needed) {
            // The need is rounded up and the room down, so the two figures do not look equal:
            // 700.4 MB against 700.1 MB reads as 701 and 700.
            reason =
                QStringLiteral("no room: the new container needs about %1 MB, the output's file system has %2 MB free")
                    .arg(static_cast<qint64>(needed / 1e6 + 1))
                    .arg(static_cast<qint64>(room / 1e6));
            return false;
        }
    }
    return true;
}

bool Remux::addStreams(QString& reason)
{
    AVFormatContext& in = *input.context();
    // Every stream starts as left out; only one that gets an output stream has its entry replaced.
    outIndex.assign(in.nb_streams, -1);
    for (const FixedTrack& track : fixedGiven) {
        // All indexes are checked before any stream is created, so the loop below can match them
        // against real streams.
        if (track.index < 0 || static_cast<unsigned>(track.index) >= in.nb_streams) {
            reason = QStringLiteral("the container has no track %1").arg(track.index);
            return false;
        }
        auto f = std::make_unique<FixedStream>();
        f->track = &track;
        fixed.push_back(std::move(f));
    }
    for (unsigned i = 0; i < in.nb_streams; ++i) {
        const AVStream& st = *in.streams[i];
        FixedStream* fixedHere = nullptr;
        for (auto& f : fixed)
            if (f->track->index == static_cast<int>(i)) fixedHere = f.get();
        QString why;
        if (fixedHere) {
            // ADTS headers are kept for the two MPEG stream families; for the others the
            // configuration goes in the stream's extradata, as further down.
            const bool keepAdts =
                kind.family == OutputKind::Family::TransportStream || kind.family == OutputKind::Family::ProgramStream;
            if (!fixedHere->packets.open(fixedHere->track->descriptor, fixedHere->track->format, *st.codecpar, keepAdts,
                                         abortFlag)) {
                reason = fixedHere->packets.error();
                return false;
            }
            // The kind's own rule comes first: it refuses codecs the muxer would accept but store
            // as something no reader knows. `why` stays empty then, and the message has no
            // bracketed reason. For a fixed track a refusal ends the run.
            if (!kind.carries(*st.codecpar) || !muxerTakes(kind, st, outputName, why)) {
                reason = QStringLiteral("a .%1 file cannot carry the fixed %2 track %3%4")
                             .arg(QFileInfo(outputName).suffix(), codecName(*st.codecpar))
                             .arg(i)
                             .arg(why.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(why));
                return false;
            }
        } else if (!kind.carries(*st.codecpar) || !muxerTakes(kind, st, outputName, why)) {
            // An untouched stream the output cannot hold is only noted, and its packets are
            // dropped later through the -1 in outIndex.
            result.lost << streamText(st);
            continue;
        }
        AVStream* out = avformat_new_stream(output.get(), nullptr);
        if (!out || !copyStream(st, *out)) {
            reason = QStringLiteral("out of memory");
            return false;
        }
        // Side data of the stream (display matrix, stereo 3D, mastering display...) where the muxer
        // takes it.
        for (int s = 0; s < st.nb_side_data; ++s) {
            const AVPacketSideData& data = st.side_data[s];
            std::uint8_t* copy = av_stream_new_side_data(out, data.type, data.size);
            if (copy) std::memcpy(copy, data.data, data.size);
        }
        // The numbers drift apart once a stream is left out: with input stream 1 refused, input
        // stream 2 becomes output stream 1.
        outIndex[i] = out->index;
        if (fixedHere) {
            fixedHere->out = out;
            // The rate at which the packets count their samples takes precedence over the stream's
            // stated one. Without a positive rate no time could be computed from sample counts.
            const int counted = fixedHere->packets.countingRate();
            const int rate = counted > 0 ? counted : st.codecpar->sample_rate;
            if (rate <= 0) {
                reason = QStringLiteral("the track %1 states no sampling rate").arg(i);
                return false;
            }
            fixedHere->sampleBase = AVRational{1, rate};
            // AAC from a transport stream has its configuration in the ADTS headers only: Matroska
            // and MP4 take it as an AudioSpecificConfig, made from the first header.
            const bool keepsAdts =
                kind.family == OutputKind::Family::TransportStream || kind.family == OutputKind::Family::ProgramStream;
            if (st.codecpar->codec_id == AV_CODEC_ID_AAC && st.codecpar->extradata_size == 0 && !keepsAdts) {
                const std::vector<std::uint8_t> config = fixedHere->packets.adtsAudioSpecificConfig();
                if (!config.empty()) {
                    // libavcodec requires zeroed padding after extradata, since its bit readers
                    // may read past the end; extradata_size leaves the padding out. The parameters
                    // own the memory and free it.
                    out->codecpar->extradata =
                        static_cast<std::uint8_t*>(av_mallocz(config.size() + AV_INPUT_BUFFER_PADDING_SIZE));
                    if (!out->codecpar->extradata) {
                        reason = QStringLiteral("out of memory");
                        return false;
                    }
                    std::memcpy(out->codecpar->extradata, config.data(), config.size());
                    out->codecpar->extradata_size = static_cast<int>(config.size());
                }
            }
        }
    }
    return true;
}

std::int64_t Remux::fixedStart(const FixedStream& f) const
{
    // The fixed track starts with the first video frame; without video, with the container's start
    // (a transport or program stream's first time stamp, 0 for the others).
    const AVFormatContext& in = *input.context();
    // Cover art is a video stream to libavformat, but its single picture says nothing about where
    // playback starts.
    for (unsigned i = 0; i < in.nb_streams; ++i) {
        const AVStream& st = *in.streams[i];
        if (st.codecpar->codec_type != AVMEDIA_TYPE_VIDEO || (st.disposition & AV_DISPOSITION_ATTACHED_PIC)) continue;
        // A start of 126000 in 1/90000 s is 1.4 s, which for a track counted at 48000 Hz gives
        // sample 67200.
        if (st.start_time != AV_NOPTS_VALUE) return av_rescale_q(st.start_time, st.time_base, f.sampleBase);
        // Only the first real video stream counts; if it has no start time, the container's is
        // tried instead of another video's.
        break;
    }
    const bool mpeg = std::strcmp(in.iformat->name, "mpegts") == 0 || std::strcmp(in.iformat->name, "mpeg") == 0;
    // The container's start time is in microseconds (AV_TIME_BASE), not in any stream's base.
    if (mpeg && in.start_time != AV_NOPTS_VALUE) return av_rescale_q(in.start_time, AV_TIME_BASE_Q, f.sampleBase);
    return 0;
}

QString Remux::writeError(int error) const
{
    // The system's error, if one was recorded, is told before the muxer's code, as it names the
    // cause more closely. A full quota reads the same as a full disk.
    if (io.systemError() == ENOSPC || io.systemError() == EDQUOT)
        return QStringLiteral("no room left on the output's file system");
    if (io.systemError() != 0) return QStringLiteral("cannot write the output: %1").arg(systemText(io.systemError()));
    return QStringLiteral("the muxer refused the packets: %1").arg(AvInput::errorText(error));
}

bool Remux::writeFixedUpTo(const AVRational* base, std::int64_t time, QString& reason)
{
    for (auto& f : fixed) {
        for (;;) {
            if (!f->hasPending) {
                // False means either the end or a failure; the error text tells them apart. Tracks
                // that have ended are asked again on each later call.
                f->hasPending = f->packets.next(f->pending);
                if (!f->hasPending) {
                    if (!f->packets.error().isEmpty()) {
                        reason = f->packets.error();
                        return false;
                    }
                    break;
                }
            }
            // The time comes from the running sample count, not from adding up rounded durations,
            // so rounding errors do not build up.
            const std::int64_t at = f->start + f->played;
            // A packet at exactly `time` is still written, ahead of the container's; a later one
            // stays pending for the next call. The comparison is exact across the two time bases.
            if (base && av_compare_ts(at, f->sampleBase, time, *base) > 0) break;
            AVPacket* p = fixedPacket.get();
            // The packet has no reference-counted buffer, so av_interleaved_write_frame() copies
            // the bytes and the source may reuse them after the call. They are not written to,
            // despite the cast.
            p->data = const_cast<std::uint8_t*>(f->pending.data);
            p->size = f->pending.size;
            p->stream_index = f->out->index;
            p->pts = p->dts = av_rescale_q(at, f->sampleBase, f->out->time_base);
            // The difference of two rounded times, so each packet ends where the next begins: 1024
            // samples at 44100 Hz in a 1/90000 base last 2090, 2090, then 2089 ticks.
            p->duration = av_rescale_q(at + f->pending.samples, f->sampleBase, f->out->time_base) - p->pts;
            p->flags = AV_PKT_FLAG_KEY;
            p->pos = -1;
            f->played += f->pending.samples;
            f->hasPending = false;
            const int error = av_interleaved_write_frame(output.get(), p);
            if (error < 0) {
                // An abort leaves the reason empty; run() looks at the flag first and reports it
                // as aborted.
                reason = abortFlag ? QString() : writeError(error);
                return false;
            }
        }
    }
    return true;
}

RemuxResult Remux::run()
{
    QString reason;
    // The cheap checks come first: until the output file is opened, a refusal costs no writing.
    if (!outputKindFor(outputName, kind, reason)) return failed(reason);
    if (!input.open(inputName, true, &abortFlag)) return abortFlag ? aborted() : failed(input.error());
    if (!checkPaths(reason)) return failed(reason);
    OutputFile::removeLeftovers(outputName);
    if (!file.open(outputName, abortFlag)) {
        // errno must be read right after the failed open, before another call can change it.
        if (errno == EINTR && abortFlag) return aborted();
        return failed(QStringLiteral("cannot write %1: %2").arg(displayPath(outputName), systemText(errno)));
    }
    if (input.size() > 0) file.reserve(input.size());
    fixedPacket.reset(av_packet_alloc());
    Packet packet(av_packet_alloc());
    if (!io.open(file.descriptor(), &abortFlag) || !fixedPacket || !packet)
        return failed(QStringLiteral("out of memory"));
    output = outputContext(kind, io.context(), outputName);
    if (!output) return failed(QStringLiteral("out of memory"));
    // Lets libavformat ask during blocking work whether to stop, through the same object that does
    // the writing.
    output->interrupt_callback = {&AvOutput::interrupted, &io};

    AVFormatContext& in = *input.context();
    // All output streams must exist before the header is written; most muxers cannot add one
    // afterwards.
    if (!addStreams(reason)) return abortFlag ? aborted() : failed(reason);
    if (av_dict_copy(&output->metadata, in.metadata, 0) < 0) return failed(QStringLiteral("out of memory"));
    if (kind.carriesChapters()) {
        if (!copyChapters(in, *output)) return failed(QStringLiteral("out of memory"));
    } else if (in.nb_chapters > 0) {
        result.lost << (in.nb_chapters == 1 ? QStringLiteral("1 chapter")
                                            : QStringLiteral("%1 chapters").arg(in.nb_chapters));
    }

    AVDictionary* options = muxerOptions(kind);
    int error = avformat_write_header(output.get(), &options);
    av_dict_free(&options);
    if (error < 0) return abortFlag ? aborted() : failed(writeError(error));
    // Needs the sample bases set by addStreams(), and must come before the first writeFixedUpTo().
    for (auto& f : fixed) f->start = fixedStart(*f);

    // Starts below any real percentage, so that 0 is reported as well.
    int reported = -1;
    const long long size = input.size();
    for (;;) {
        if (abortFlag) return aborted();
        error = av_read_frame(&in, packet.get());
        if (error == AVERROR_EOF) break;
        if (error < 0) {
            if (abortFlag) return aborted();
            return failed(QStringLiteral("the input is damaged or cut short: %1").arg(AvInput::errorText(error)));
        }
        const auto inIndex = static_cast<size_t>(packet->stream_index);
        if (inIndex >= outIndex.size()) {
            // A stream that appears only after the start (a transport or program stream's new
            // PID): the output's streams were set with its header, before the first packet.
            if (std::find(lateStreams.begin(), lateStreams.end(), packet->stream_index) == lateStreams.end())
                lateStreams.push_back(packet->stream_index);
            av_packet_unref(packet.get());
            continue;
        }
        const int to = outIndex[inIndex];
        bool replaced = false;
        // The input's own packets of a fixed track are dropped; writeFixedUpTo() supplies that
        // track instead.
        for (const auto& f : fixed) replaced = replaced || f->track->index == packet->stream_index;
        if (to < 0 || replaced) {
            av_packet_unref(packet.get());
            continue;
        }
        const AVRational base = in.streams[packet->stream_index]->time_base;
        // The decoding time is the order in which packets are stored, so it is preferred. A packet
        // with neither time is copied without advancing the fixed tracks.
        const std::int64_t time = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
        if (time != AV_NOPTS_VALUE && !writeFixedUpTo(&base, time, reason)) {
            av_packet_unref(packet.get());
            return abortFlag ? aborted() : failed(reason);
        }
        // `base` was taken through the input's index above; from here on the packet carries the
        // output's.
        packet->stream_index = to;
        av_packet_rescale_ts(packet.get(), base, output->streams[to]->time_base);
        packet->pos = -1;
        // The call takes over the packet's reference and leaves it blank, on failure too, so no
        // unref is needed on this path.
        error = av_interleaved_write_frame(output.get(), packet.get());
        if (error < 0) return abortFlag ? aborted() : failed(writeError(error));
        if (progress && size > 0) {
            // Held at 99 until the output is in place and read back; a repeated percentage is not
            // reported again.
            const auto percent = static_cast<int>(std::min<long long>(99, input.position() * 100 / size));
            if (percent != reported) progress(reported = percent);
        }
    }
    // No base means no limit: whatever the fixed tracks have after the container's last timed
    // packet is written now.
    if (!writeFixedUpTo(nullptr, 0, reason)) return abortFlag ? aborted() : failed(reason);
    for (const int late : lateStreams)
        if (static_cast<unsigned>(late) < in.nb_streams) result.lost << streamText(*in.streams[late]);
    error = av_write_trailer(output.get());
    // The last bytes may still sit in the I/O buffer; flushing now brings a write error into
    // `error` before the file is committed.
    if (error >= 0) avio_flush(io.context());
    if (error < 0 || io.context()->error < 0)
        return abortFlag ? aborted() : failed(writeError(error < 0 ? error : io.context()->error));
    if (abortFlag) return aborted();
    // Taken before the reset, which frees the context that holds the count.
    result.streamsWritten = static_cast<int>(output->nb_streams);
    output.reset();
    // Closing can be the first to report a failed write, so its result is checked before the file
    // is committed.
    if (file.close() != 0)
        return failed(QStringLiteral("cannot write %1: %2").arg(displayPath(outputName), systemText(errno)));
    if (!file.commit()) return failed(QStringLiteral("cannot put the output in place: %1").arg(systemText(errno)));
    // Opens the output by its final name, so it has to follow the commit.
    result.lost << lostOnReadingBack(in, outIndex, outputName, abortFlag);
    if (progress) progress(100);
    result.outcome = RemuxResult::Outcome::Written;
    return result;
}

}  // namespace

// Answers for one track beforehand what addStreams() would decide for a fixed one, by the same two
// tests and without creating the output. An empty string means the container can carry it.
QString libav::remuxRefusal(const QString& input, int trackIndex, const QString& output)
{
    OutputKind kind;
    QString reason;
    if (!outputKindFor(output, kind, reason)) return reason;
    AvInput container;
    if (!container.open(input, true)) return container.error();
    const AVFormatContext& in = *container.context();
    if (trackIndex < 0 || static_cast<unsigned>(trackIndex) >= in.nb_streams)
        return QStringLiteral("the container has no track %1").arg(trackIndex);
    const AVStream& st = *in.streams[trackIndex];
    QString why;
    if (kind.carries(*st.codecpar) && muxerTakes(kind, st, output, why)) return {};
    return QStringLiteral("a .%1 file cannot carry the %2 track %3%4")
        .arg(QFileInfo(output).suffix(), codecName(*st.codecpar))
        .arg(trackIndex)
        .arg(why.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(why));
}

RemuxResult libav::remuxContainer(const QString& input, const std::vector<FixedTrack>& fixed, const QString& output,
                                  const std::atomic<bool>& abortFlag, const std::function<void(qint32)>& progress)
{
    // The temporary lives until run() returns, as long as the arguments it refers to.
    return Remux(input, fixed, output, abortFlag, progress).run();
}
