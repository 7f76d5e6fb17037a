#pragma once
// Sectors wanted in order, fetched a window at a time: one request for what
// would otherwise be thousands of small ones. A window the disk does not give
// whole is dropped and remembered: the sectors asked for inside it are read
// on their own through ReadSectors, so the bad-sector prompt and policy meet
// every bad sector as they would without read-ahead, and the failing window
// is never asked for again. Read-ahead resumes once a read has passed the bad
// sectors.
#include <cstdint>
#include <memory>

#include "base/sector_range.h"

namespace salvora {

struct Session;

// Bytes a read fills before anything looks at them: not zeroed first, which
// for windows of megabytes would be a pass over memory of its own.
struct ReadBuffer {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t size = 0;
    // At least n bytes; what it held is gone when it grows.
    std::uint8_t* Hold(std::size_t n) {
        if (size < n) {
            bytes = std::make_unique_for_overwrite<std::uint8_t[]>(n);
            size = n;
        }
        return bytes.get();
    }
    std::uint8_t* data() const { return bytes.get(); }
};

class SectorReadAhead {
public:
    explicit SectorReadAhead(Session& session, std::uint32_t windowSectors = 2048);
    ~SectorReadAhead();
    SectorReadAhead(const SectorReadAhead&) = delete;
    SectorReadAhead& operator=(const SectorReadAhead&) = delete;

    // Reads count sectors at lba of the current disk into buf, as ReadSectors
    // does after zeroing buf. `following`: sectors from lba on that the
    // caller will go on to read in order (count or more); the window never
    // reaches past them. With `unread`, the sectors that could not be read
    // are appended there and read as zeros.
    int Read(std::uint64_t lba, std::uint32_t count, void* buf, std::uint64_t following,
             SectorRanges* unread = nullptr);

    // Read without the copy, for sweeps that only look at the bytes: the
    // sectors stay in the read-ahead's own buffer, valid until the next call.
    // `ok` as Read returns it.
    const std::uint8_t* Fetch(std::uint64_t lba, std::uint32_t count, std::uint64_t following,
                              SectorRanges* unread = nullptr, int* ok = nullptr);

private:
    // Where the sectors lie in the window, read into it when need be; null
    // when they must be read alone.
    const std::uint8_t* Windowed(std::uint64_t lba, std::uint32_t count, std::uint64_t following);
    // Reads the request alone, and moves the end of the failed window by
    // what it met.
    int ReadAlone(std::uint64_t lba, std::uint32_t count, void* buf, SectorRanges* unread);

    Session& session_;
    std::uint32_t windowSectors_;
    ReadBuffer window_;
    std::uint64_t first_ = 0;
    std::uint64_t count_ = 0;
    // A window that failed, [avoidFirst_, avoidEnd_): requests inside it are
    // read alone until one passes the bad sectors.
    std::uint64_t avoidFirst_ = 0;
    std::uint64_t avoidEnd_ = 0;
    bool metBad_ = false;  // a request inside the failed window failed
};

}  // namespace salvora
