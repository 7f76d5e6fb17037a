#include "disk/read_ahead.h"

#include <algorithm>
#include <cstring>

#include "disk/sector_reader.h"

namespace salvora {

SectorReadAhead::SectorReadAhead(Session& session, std::uint32_t windowSectors)
    : session_(session), windowSectors_(windowSectors) {}

int SectorReadAhead::Read(std::uint64_t lba, std::uint32_t count, void* buf, std::uint64_t following,
                          SectorRanges* unread) {
    auto* out = static_cast<std::uint8_t*>(buf);
    const std::size_t bytes = std::size_t(count) * kSectorSize;
    if (lba >= first_ && lba - first_ <= count_ && count <= count_ - (lba - first_)) {
        std::memcpy(out, window_.data() + (lba - first_) * kSectorSize, bytes);
        return 1;
    }
    count_ = 0;
    if (lba >= avoidFirst_ && lba < avoidEnd_) return ReadAlone(lba, count, buf, unread);
    // Never past the disk's end, which would fail the window for no bad sector.
    const std::uint64_t diskEnd = CurrentDiskSectors(session_);
    const std::uint64_t left = diskEnd > lba ? diskEnd - lba : 0;
    const auto want = static_cast<std::uint32_t>(std::min<std::uint64_t>({following, windowSectors_, left}));
    if (want > count) {
        window_.resize(std::size_t(windowSectors_) * kSectorSize);
        if (ReadSectorsAtOnce(session_, lba, want, window_.data())) {
            first_ = lba;
            count_ = want;
            std::memcpy(out, window_.data(), bytes);
            return 1;
        }
        // Some sector of the window does not read: asking for the window
        // again would meet it again, at the drive's full retry time.
        avoidFirst_ = lba;
        avoidEnd_ = lba + want;
        metBad_ = false;
    }
    return ReadAlone(lba, count, buf, unread);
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
