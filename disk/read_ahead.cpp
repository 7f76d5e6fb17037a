#include "disk/read_ahead.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

#include "disk/sector_reader.h"

namespace salvora {

// The next window, read on a thread of its own. Its buffer belongs to that
// thread from Pending until Done.
struct SectorReadAhead::Overlap {
    enum class State { Idle, Pending, Done };
    std::mutex mutex;
    std::condition_variable changed;
    State state = State::Idle;
    bool quit = false;
    ReadBuffer buffer;
    std::uint64_t first = 0;
    std::uint32_t count = 0;
    bool ok = false;
    std::thread thread;  // last: started once the rest exists

    explicit Overlap(Session& session) : thread([this, &session] { Run(session); }) {}
    ~Overlap() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            quit = true;
        }
        changed.notify_all();
        thread.join();
    }

    void Run(Session& session) {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            changed.wait(lock, [this] { return quit || state == State::Pending; });
            if (quit) return;
            const std::uint64_t at = first;
            const std::uint32_t n = count;
            std::uint8_t* out = buffer.data();
            lock.unlock();
            const bool read = ReadSectorsAtOnce(session, at, n, out);
            lock.lock();
            ok = read;
            state = State::Done;
            changed.notify_all();
        }
    }
};

SectorReadAhead::SectorReadAhead(Session& session, std::uint32_t windowSectors, bool overlap)
    : session_(session), windowSectors_(windowSectors) {
    if (overlap) overlap_ = std::make_unique<Overlap>(session);
}

SectorReadAhead::~SectorReadAhead() = default;

int SectorReadAhead::Read(std::uint64_t lba, std::uint32_t count, void* buf, std::uint64_t following,
                          SectorRanges* unread) {
    if (const std::uint8_t* at = Windowed(lba, count, following)) {
        std::memcpy(buf, at, std::size_t(count) * kSectorSize);
        return 1;
    }
    return ReadAlone(lba, count, buf, unread);
}

const std::uint8_t* SectorReadAhead::Fetch(std::uint64_t lba, std::uint32_t count, std::uint64_t following,
                                           SectorRanges* unread, int* ok) {
    if (const std::uint8_t* at = Windowed(lba, count, following)) {
        if (ok) *ok = 1;
        return at;
    }
    // The window holds nothing valid now (Windowed dropped it): the request
    // is read alone into it.
    const std::size_t bytes = std::size_t(count) * kSectorSize;
    const int read = ReadAlone(lba, count, window_.Hold(bytes), unread);
    if (ok) *ok = read;
    return window_.data();
}

const std::uint8_t* SectorReadAhead::Windowed(std::uint64_t lba, std::uint32_t count, std::uint64_t following) {
    if (lba >= first_ && lba - first_ <= count_ && count <= count_ - (lba - first_))
        return window_.data() + (lba - first_) * kSectorSize;
    count_ = 0;
    if (overlap_)
        if (const std::uint8_t* at = TakeNext(lba, count, following)) return at;
    if (lba >= avoidFirst_ && lba < avoidEnd_) return nullptr;
    // Never past the disk's end, which would fail the window for no bad sector.
    const std::uint64_t diskEnd = CurrentDiskSectors(session_);
    const std::uint64_t left = diskEnd > lba ? diskEnd - lba : 0;
    const auto want = static_cast<std::uint32_t>(std::min<std::uint64_t>({following, windowSectors_, left}));
    if (want > count) {
        if (ReadSectorsAtOnce(session_, lba, want, window_.Hold(std::size_t(windowSectors_) * kSectorSize))) {
            first_ = lba;
            count_ = want;
            if (overlap_) StartNext(lba + following);
            return window_.data();
        }
        // Some sector of the window does not read: asking for the window
        // again would meet it again, at the drive's full retry time.
        avoidFirst_ = lba;
        avoidEnd_ = lba + want;
        metBad_ = false;
    }
    return nullptr;
}

void SectorReadAhead::StartNext(std::uint64_t end) {
    const std::uint64_t next = first_ + count_;
    const std::uint64_t diskEnd = CurrentDiskSectors(session_);
    if (next >= end || next >= diskEnd) return;
    const auto want = static_cast<std::uint32_t>(std::min<std::uint64_t>({end - next, windowSectors_, diskEnd - next}));
    Overlap& o = *overlap_;
    {
        std::lock_guard<std::mutex> lock(o.mutex);
        o.buffer.Hold(std::size_t(windowSectors_) * kSectorSize);
        o.first = next;
        o.count = want;
        o.state = Overlap::State::Pending;
    }
    o.changed.notify_all();
}

const std::uint8_t* SectorReadAhead::TakeNext(std::uint64_t lba, std::uint32_t count, std::uint64_t following) {
    Overlap& o = *overlap_;
    std::unique_lock<std::mutex> lock(o.mutex);
    if (o.state == Overlap::State::Idle) return nullptr;
    // Even a window the caller no longer wants is waited for: its buffer is
    // the thread's until then.
    o.changed.wait(lock, [&o] { return o.state == Overlap::State::Done; });
    o.state = Overlap::State::Idle;
    if (lba != o.first || count > o.count) return nullptr;
    if (!o.ok) {
        // As a failed window of the caller's: never asked for again. One no
        // larger than the request would not have been read as a window.
        if (o.count == count) return nullptr;
        avoidFirst_ = lba;
        avoidEnd_ = lba + o.count;
        metBad_ = false;
        return nullptr;
    }
    std::swap(window_, o.buffer);
    first_ = lba;
    count_ = o.count;
    lock.unlock();
    StartNext(lba + following);
    return window_.data();
}

int SectorReadAhead::ReadAlone(std::uint64_t lba, std::uint32_t count, void* buf, SectorRanges* unread) {
    std::memset(buf, 0, std::size_t(count) * kSectorSize);
    SectorRanges lost;
    const int ok = ReadSectorsNoting(session_, lba, count, buf, lost);
    const bool inWindow = lba >= avoidFirst_ && lba < avoidEnd_;
    if (unread)
        for (const SectorRange& r : lost) AppendSectors(*unread, r.first, r.count);
    if (!inWindow) return ok;
    const std::uint64_t end = lba + count;
    if (lost.empty()) {
        // A whole request after a failed one: the bad sectors lie behind.
        if (metBad_) avoidEnd_ = 0;
        return ok;
    }
    metBad_ = true;
    const SectorRange& last = lost.back();
    if (last.first + last.count < end) {
        // The bad sectors end inside this request: read-ahead goes on after it.
        avoidEnd_ = 0;
    } else {
        // They may go on past it: the next request is read alone too.
        avoidEnd_ = std::max(avoidEnd_, end + 1);
    }
    return ok;
}

}  // namespace salvora
