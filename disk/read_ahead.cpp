#include "disk/read_ahead.h"

#include <algorithm>
#include <cstring>

#include "disk/sector_reader.h"

namespace salvora {

SectorReadAhead::SectorReadAhead(Session& session, std::uint32_t windowSectors)
    : session_(session), windowSectors_(windowSectors) {}

int SectorReadAhead::Read(std::uint64_t lba, std::uint32_t count, void* buf, std::uint64_t following) {
    auto* out = static_cast<std::uint8_t*>(buf);
    const std::size_t bytes = std::size_t(count) * kSectorSize;
    if (lba >= first_ && lba - first_ <= count_ && count <= count_ - (lba - first_)) {
        std::memcpy(out, window_.data() + (lba - first_) * kSectorSize, bytes);
        return 1;
    }
    count_ = 0;
    const auto want = static_cast<std::uint32_t>(std::min<std::uint64_t>(following, windowSectors_));
    if (want > count) {
        window_.resize(std::size_t(windowSectors_) * kSectorSize);
        if (ReadSectorsAtOnce(session_, lba, want, window_.data())) {
            first_ = lba;
            count_ = want;
            std::memcpy(out, window_.data(), bytes);
            return 1;
        }
    }
    std::memset(out, 0, bytes);
    return ReadSectors(session_, lba, count, out);
}

}  // namespace salvora
