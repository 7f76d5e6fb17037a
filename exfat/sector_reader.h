#pragma once
// How the exFAT engine reads a disk: 512-byte sectors at absolute 64-bit
// addresses, through a function the caller gives. The engine knows nothing
// of the session, so tests and benchmarks read image files directly.
#include <cstdint>
#include <functional>
#include <string>

namespace salvora {

// Reads `count` 512-byte sectors at `lba` into `out`. False when the medium
// reports an error or the sectors lie past its end; `out` then holds
// nothing the engine trusts (it zeroes what it could not read).
using ExfatSectorReader = std::function<bool(std::uint64_t lba, std::uint32_t count, std::uint8_t* out)>;

// A reader over an image file or block device opened read-only; a read past
// the end fails. The descriptor lives as long as the last copy of the reader.
// An empty reader when the path cannot be opened.
ExfatSectorReader ExfatImageReader(const std::string& path);

// Asked between reads and entries; true ends the work early.
using ExfatStopQuery = std::function<bool()>;

}  // namespace salvora
