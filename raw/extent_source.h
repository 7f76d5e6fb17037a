#pragma once
// The bytes of a candidate file for the structure parsers: read from the
// file's first byte on, never beyond the end of the scanned range. The
// parsers are pure functions over this source, so they can run on a disk, a
// buffer or a fuzzer's input alike.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace salvora {

struct ExtentSource {
    // Fills out with the bytes at offset (from the file's first byte); false
    // when they cannot be had (a failed read).
    std::function<bool(std::uint64_t offset, std::uint8_t* out, std::size_t len)> read;
    // Bytes from the file's first byte to the end of the range.
    std::uint64_t limit = 0;

    bool Read(std::uint64_t offset, std::uint8_t* out, std::size_t len) const {
        return offset <= limit && len <= limit - offset && read && read(offset, out, len);
    }
    bool Read(std::uint64_t offset, std::vector<std::uint8_t>& out) const { return Read(offset, out.data(), out.size()); }

    // A source over bytes in memory (tests and fuzz targets).
    static ExtentSource OfBytes(std::span<const std::uint8_t> bytes);
};

}  // namespace salvora
