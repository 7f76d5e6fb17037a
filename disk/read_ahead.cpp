#include "disk/read_ahead.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "disk/sector_reader.h"

namespace salvora {

SectorReadAhead::SectorReadAhead(Session& session, std::uint32_t windowSectors)
    : session_(session), windowSectors_(windowSectors) {}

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
    if (lba >= avoidFirst_ && lba < avoidEnd_) return nullptr;
    // Never past the disk's end, which would fail the window for no bad sector.
    const std::uint64_t diskEnd = CurrentDiskSectors(session_);
    const std::uint64_t left = diskEnd > lba ? diskEnd - lba : 0;
    const auto want = static_cast<std::uint32_t>(std::min<std::uint64_t>({following, windowSectors_, left}));
    if (want > count) {
        if (ReadSectorsAtOnce(session_, lba, want, window_.Hold(std::size_t(windowSectors_) * kSectorSize))) {
            first_ = lba;
            count_ = want;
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
