#pragma once
// Sectors wanted in order, fetched a window at a time: one request for what
// would otherwise be thousands of small ones. A window the disk does not give
// whole is dropped and the sectors asked for are read on their own through
// ReadSectors, so the bad-sector prompt and policy meet every bad sector as
// they would without read-ahead.
#include <cstdint>
#include <vector>

namespace salvora {

struct Session;

class SectorReadAhead {
public:
    explicit SectorReadAhead(Session& session, std::uint32_t windowSectors = 2048);

    // Reads count sectors at lba of the current disk into buf, as ReadSectors
    // does after zeroing buf. `following`: sectors from lba on that the
    // caller will go on to read in order (count or more); the window never
    // reaches past them.
    int Read(std::uint64_t lba, std::uint32_t count, void* buf, std::uint64_t following);

private:
    Session& session_;
    std::uint32_t windowSectors_;
    std::vector<std::uint8_t> window_;
    std::uint64_t first_ = 0;
    std::uint64_t count_ = 0;
};

}  // namespace salvora
