// SPDX-License-Identifier: GPL-3.0-or-later
#include "loop/checkahead.h"

#include <algorithm>
#include <atomic>

namespace {

// Frames checked at once: a block's worth of the shortest frames, and few enough that their
// results stay small.
constexpr size_t mostFrames = 4096;
// The most threads the checks take, the loop's own among them.
constexpr int mostThreads = 12;
// The fewest frames a thread is woken for, and the frames a thread takes at a time.
constexpr size_t framesPerThread = 32;
constexpr size_t framesPerPiece = 32;
// Threads the reading and the writing take beside the loop.
constexpr int otherThreads = 3;
// Frames between two checks for the block ahead.
constexpr int lookInterval = 64;
// Frames one after another that confirm where a chain of frames starts, and how many of the
// largest frames of garbage are searched for it.
constexpr size_t confirmingFrames = 3;
constexpr int chainSearch = 4;
// Runs that check frames ahead at this moment (a batch's jobs side by side share the cores).
std::atomic<int> runsAtOnce{0};

}  // namespace

CheckAhead::CheckAhead(const FrameFormat& frameFormat, int threads) : format(frameFormat)
{
    ++runsAtOnce;
    for (Stretch& s : stretches) s.frames.reserve(mostFrames);
    const int helpers = std::max(threads, 1) - 1;
    starts = std::make_unique<std::condition_variable[]>(static_cast<size_t>(helpers));
    for (int i = 0; i < helpers; ++i) {
        try {
            workers.emplace_back(&CheckAhead::work, this, i);
        } catch (const std::system_error&) {
            break;  // the system would start no more: the loop checks on fewer
        }
    }
}

CheckAhead::~CheckAhead()
{
    for (Stretch& s : stretches) release(s);
    {
        const std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    for (size_t w = 0; w < workers.size(); ++w) starts[w].notify_all();
    for (std::thread& t : workers) t.join();
    --runsAtOnce;
}

int CheckAhead::threadsFor(const FrameFormat& format)
{
    if (!format.checksAlone()) return 1;
    const int cores = static_cast<int>(std::thread::hardware_concurrency());
    const int share = std::clamp(cores / (runsAtOnce.load() + 1) - otherThreads, 1, mostThreads);
    return std::min(share, std::max(format.checkingCores(), 1));
}

const CheckAhead::Checks& CheckAhead::of(qint64 offset, int length, const quint8* frame, InputStream& input)
{
    const auto matches = [&](const Checks& c) { return c.offset == offset && c.length == length; };
    if (cursor < current->count && matches(current->results[cursor])) {
        await(*current, cursor);
        const Checks& c = current->results[cursor++];
        if (ahead == nullptr && ++sinceLook >= lookInterval) lookAhead(input);
        return c;
    }
    // Past garbage or a lost frame the loop meets a later frame of the stretch, or one before.
    const auto find = [&](const Stretch& s) {
        const auto first = s.results.begin();
        const auto last = first + static_cast<std::ptrdiff_t>(s.count);
        const auto at = std::lower_bound(first, last, offset, [](const Checks& c, qint64 o) { return c.offset < o; });
        return at != last && matches(*at) ? static_cast<size_t>(at - first) : s.count;
    };
    if (const size_t i = find(*current); i < current->count) {
        cursor = i;
        await(*current, cursor);
        return current->results[cursor++];
    }
    if (ahead != nullptr && ahead->count > 0) {
        const auto first = ahead->results.begin();
        const size_t i = find(*ahead);
        if (i < ahead->count) {
            // The loop has come to the block checked ahead: the one before goes, once no thread
            // reads it.
            release(*current);
            current->block.reset();
            current = ahead;
            ahead = nullptr;
            cursor = i;
            lookAhead(input);
            await(*current, cursor);
            return current->results[cursor++];
        }
        // The last frames of a block and the one across its end lie before those checked ahead.
        const qint64 gap = first->offset - offset;
        if (gap >= length && gap <= 2 * qint64(format.largestFrame())) return checkedHere(offset, length, frame);
        // The loop is elsewhere (a frame lost, a search for the next one): what was checked ahead
        // stays only while the loop has not come to it.
        if (offset >= first->offset) {
            release(*ahead);
            ahead->block.reset();
            ahead->count = 0;
            ahead = nullptr;
        }
    }
    // A frame among those of the stretch that the stretch did not find (the stream's own search
    // for the next frame took another way through garbage) is checked here.
    if (current->count > 0 && offset >= current->results[0].offset &&
        offset < current->results[current->count - 1].offset)
        return checkedHere(offset, length, frame);
    return fromNewStretch(offset, length, frame, input);
}

const CheckAhead::Checks& CheckAhead::checkedHere(qint64 offset, int length, const quint8* frame)
{
    single.offset = offset;
    single.length = length;
    single.damage.clear();
    single.words.clear();
    format.checksOf(frame, length, single.damage, single.words);
    return single;
}

// The frame the loop asks for and those that follow it one after another, as far as they lie
// whole in the bytes at hand; then their checks, a stretch on each thread.
const CheckAhead::Checks& CheckAhead::fromNewStretch(qint64 offset, int length, const quint8* frame, InputStream& input)
{
    // The threads are done with the frames before, and the block they lie in goes.
    Stretch& s = *current;
    release(s);
    s.block = input.lendBlock();
    s.frames.assign(1, frame);
    if (s.results.empty()) s.results.resize(1);
    s.results[0].offset = offset;
    s.results[0].length = length;
    const qint64 available = length + input.buffered();
    measureChains(s, offset, frame, measure(s, offset, frame, length, available), available);
    s.count = s.frames.size();
    cursor = 0;

    const size_t parts = workers.size() + 1;
    const size_t each = (s.count + parts - 1) / parts;
    // A few frames (the garbage of a damaged stream comes soon) are checked here: waking the
    // threads would cost more.
    if (workers.empty() || !s.block || s.count < framesPerThread * parts) {
        s.own = s.count;
        checkRange(s, 0, s.count);
        s.ready = s.count;
    } else {
        // This thread checks the first frames, half as many as each thread gets, and the loop goes
        // on with them while the threads check the others.
        const size_t own = each / 2;
        dispatch(s, own);
        checkRange(s, 0, own);
    }
    if (ahead == nullptr) lookAhead(input);
    await(s, cursor);
    return s.results[cursor++];
}

qint64 CheckAhead::measure(Stretch& s, qint64 position, const quint8* bytes, qint64 at, qint64 available) const
{
    // A frame is measured only where its largest size lies at hand: a format's header reader may
    // look that far (an E-AC3 unit's dependent frames). The lines ahead are asked for as the
    // headers are read: each header would otherwise wait for memory on its own.
    constexpr qint64 prefetchDistance = 8192;
    constexpr qint64 cacheLine = 64;
    qint64 prefetched = std::min(at + prefetchDistance, available);
    while (s.frames.size() < mostFrames && at + format.largestFrame() <= available) {
        for (const qint64 until = std::min(at + prefetchDistance, available); prefetched < until;
             prefetched += cacheLine)
            __builtin_prefetch(bytes + prefetched);
        const quint8* frame = bytes + at;
        if (!format.looksLikeSync(frame)) break;
        const int next = format.announcedLength(frame);
        if (next < format.shortestFrame() || at + next > available) break;
        const size_t i = s.frames.size();
        if (s.results.size() <= i) s.results.resize(i + 1);
        s.results[i].offset = position + at;
        s.results[i].length = next;
        s.frames.push_back(frame);
        at += next;
    }
    return at;
}

void CheckAhead::measureChains(Stretch& s, qint64 position, const quint8* bytes, qint64 from, qint64 available) const
{
    // Garbage is searched only so far for the next chain: the loop asks again where it finds one.
    const qint64 searchLimit = chainSearch * qint64(format.largestFrame());
    qint64 searchedFrom = from;
    for (qint64 at = from; s.frames.size() < mostFrames && at + format.largestFrame() <= available;) {
        if (at - searchedFrom > searchLimit) break;
        if (!format.looksLikeSync(bytes + at)) {
            ++at;
            continue;
        }
        const size_t before = s.frames.size();
        const qint64 end = measure(s, position, bytes, at, available);
        // A chain that runs to the end of the bytes at hand is kept however short.
        if (s.frames.size() - before >= confirmingFrames ||
            (s.frames.size() > before && end + format.largestFrame() > available)) {
            at = end;
            searchedFrom = end;
            continue;
        }
        s.frames.resize(before);
        ++at;
    }
}

void CheckAhead::lookAhead(InputStream& input)
{
    sinceLook = 0;
    if (workers.empty()) return;
    const InputStream::BlockAhead b = input.blockAhead();
    // A block is looked at once: one whose frames are cut short again and again (garbage between
    // them) would otherwise be measured anew at every new stretch.
    if (b.size <= 0 || b.position == lookedAt || b.lease.identity() == current->block.identity()) return;
    lookedAt = b.position;
    Stretch& s = *(current == &stretches[0] ? &stretches[1] : &stretches[0]);
    release(s);
    // The frame across the block's start is the loop's: the first frame after it is a sync word
    // that the next frames confirm.
    s.frames.clear();
    measureChains(s, b.position, b.data, 0, b.size);
    // A few frames are the loop's to check: waking the threads would cost more.
    if (s.frames.size() < framesPerThread * workers.size()) return;
    s.count = s.frames.size();
    s.block = b.lease;
    ahead = &s;
    dispatch(s, 0);
}

void CheckAhead::dispatch(Stretch& s, size_t own)
{
    {
        const std::lock_guard<std::mutex> lock(mutex);
        s.own = own;
        s.ready = own;
        s.done.assign((s.count - own + framesPerPiece - 1) / framesPerPiece, 0);
        s.piecesLeft = s.done.size();
        // The pieces taken are gone.
        pieces.erase(pieces.begin(), pieces.begin() + static_cast<std::ptrdiff_t>(nextPiece));
        nextPiece = 0;
        for (size_t first = own; first < s.count; first += framesPerPiece)
            pieces.push_back({&s, first, std::min(s.count, first + framesPerPiece)});
    }
    wakePair(0);
}

void CheckAhead::wakePair(size_t first)
{
    for (size_t w = first; w < first + 2 && w < workers.size(); ++w) starts[w].notify_one();
}

void CheckAhead::await(Stretch& s, size_t i)
{
    if (i < s.ready) return;
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        // The pieces are done in any order; `ready` runs over those done one after another.
        size_t piece = (s.ready - s.own) / framesPerPiece;
        while (piece < s.done.size() && s.done[piece]) s.ready = std::min(s.count, s.own + ++piece * framesPerPiece);
        if (i < s.ready) return;
        loopWaits = true;
        pieceDone.wait(lock);
    }
}

void CheckAhead::release(Stretch& s)
{
    std::unique_lock<std::mutex> lock(mutex);
    while (s.piecesLeft > 0) {
        loopWaits = true;
        pieceDone.wait(lock);
    }
}

void CheckAhead::checkRange(Stretch& s, size_t first, size_t end) const
{
    for (size_t i = first; i < end; ++i) {
        Checks& c = s.results[i];
        c.damage.clear();
        c.words.clear();
        format.checksOf(s.frames[i], c.length, c.damage, c.words);
    }
}

void CheckAhead::work(int worker)
{
    const auto w = static_cast<size_t>(worker);
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        starts[w].wait(lock, [&] { return stopping || nextPiece < pieces.size(); });
        if (stopping) return;
        const Piece piece = pieces[nextPiece++];
        const bool more = nextPiece < pieces.size();
        lock.unlock();
        if (more) wakePair(2 * w + 2);
        checkRange(*piece.stretch, piece.first, piece.end);
        lock.lock();
        piece.stretch->done[(piece.first - piece.stretch->own) / framesPerPiece] = 1;
        --piece.stretch->piecesLeft;
        if (loopWaits) {
            loopWaits = false;
            pieceDone.notify_all();
        }
    }
}
