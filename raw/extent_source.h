#pragma once
// The bytes of a candidate file for the structure parsers: read from the
// file's first byte on, never beyond the end of the scanned range. The
// parsers are pure functions over this source, so they can run on a disk, a
// buffer or a fuzzer's input alike.
#include <algorithm>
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
    // The work one parse may do, in bytes asked for (each request costs at
    // least kMinCost: a small read still fetches a block). Past it the source
    // gives nothing, and the parse ends as on a failed read; Exhausted() then
    // tells the caller that the budget, not the bytes, ended it.
    std::uint64_t budget = UINT64_MAX;
    mutable std::uint64_t spent = 0;
    mutable bool exhausted = false;
    // Bytes to the next file start the scan has seen, or 0: where a format
    // without a length of its own is taken to end.
    std::uint64_t hint = 0;

    static constexpr std::uint64_t kMinCost = 4096;

    bool Read(std::uint64_t offset, std::uint8_t* out, std::size_t len) const {
        if (offset > limit || len > limit - offset || !read) return false;
        const std::uint64_t cost = len < kMinCost ? kMinCost : len;
        if (cost > budget - (spent < budget ? spent : budget)) {
            exhausted = true;
            return false;
        }
        spent += cost;
        return read(offset, out, len);
    }
    bool Read(std::uint64_t offset, std::vector<std::uint8_t>& out) const { return Read(offset, out.data(), out.size()); }
    bool Exhausted() const { return exhausted; }

    // A source over bytes in memory (tests and fuzz targets).
    static ExtentSource OfBytes(std::span<const std::uint8_t> bytes);
};

// Sequential and nearby reads of a source through one block of its bytes, so
// that walking a file's small structures asks the source once per block.
class SourceCursor {
public:
    explicit SourceCursor(const ExtentSource& src, std::size_t block = 64 * 1024) : src_(src), buf_(block) {}
    // The byte at offset, or -1 past the range or on a failed read.
    int Byte(std::uint64_t offset) {
        if (offset < start_ || offset >= start_ + len_) {
            if (!Load(offset)) return -1;
        }
        return buf_[static_cast<std::size_t>(offset - start_)];
    }
    // n bytes at offset into out; false when they cannot all be had.
    bool Get(std::uint64_t offset, std::uint8_t* out, std::size_t n) {
        while (n > 0) {
            const std::span<const std::uint8_t> have = At(offset);
            if (have.empty()) return false;
            const std::size_t k = have.size() < n ? have.size() : n;
            std::copy_n(have.data(), k, out);
            out += k;
            offset += k;
            n -= k;
        }
        return true;
    }
    // The bytes held from offset on, loading them when needed; empty past
    // the range or on a failed read. Lets a parser scan a block at a time.
    std::span<const std::uint8_t> At(std::uint64_t offset) {
        if (offset < start_ || offset >= start_ + len_) {
            if (!Load(offset)) return {};
        }
        const std::size_t from = static_cast<std::size_t>(offset - start_);
        return {buf_.data() + from, len_ - from};
    }
    std::uint32_t Be32(std::uint64_t offset, bool& ok) {
        std::uint8_t b[4];
        ok = ok && Get(offset, b, 4);
        return ok ? (std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 | std::uint32_t(b[2]) << 8 | b[3]) : 0;
    }
    std::uint32_t Le32(std::uint64_t offset, bool& ok) {
        std::uint8_t b[4];
        ok = ok && Get(offset, b, 4);
        return ok ? (std::uint32_t(b[3]) << 24 | std::uint32_t(b[2]) << 16 | std::uint32_t(b[1]) << 8 | b[0]) : 0;
    }
    std::uint16_t Be16(std::uint64_t offset, bool& ok) {
        std::uint8_t b[2];
        ok = ok && Get(offset, b, 2);
        return ok ? static_cast<std::uint16_t>(b[0] << 8 | b[1]) : 0;
    }
    std::uint16_t Le16(std::uint64_t offset, bool& ok) {
        std::uint8_t b[2];
        ok = ok && Get(offset, b, 2);
        return ok ? static_cast<std::uint16_t>(b[1] << 8 | b[0]) : 0;
    }
    const ExtentSource& source() const { return src_; }

private:
    bool Load(std::uint64_t offset) {
        if (offset >= src_.limit) return false;
        const std::uint64_t left = src_.limit - offset;
        len_ = static_cast<std::size_t>(left < buf_.size() ? left : buf_.size());
        start_ = offset;
        if (!src_.Read(offset, buf_.data(), len_)) {
            len_ = 0;
            return false;
        }
        return true;
    }
    const ExtentSource& src_;
    std::vector<std::uint8_t> buf_;
    std::uint64_t start_ = 0;
    std::size_t len_ = 0;
};

}  // namespace salvora
