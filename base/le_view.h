/*
 * Reads little-endian integers, sub-ranges and byte patterns from a buffer it does not own, so the
 * buffer must outlive the view and its sub-views. The reads, sub and matches go through has before
 * touching a byte, and a range that does not fit gives an empty optional, the fallback, an empty
 * view or false.
 */
#pragma once
// Bounds-checked little-endian reads over bytes that came from a disk.
// Every accessor answers "absent" instead of reading past the buffer.
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace salvora {

class LeView {
public:
    LeView() = default;
    explicit LeView(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    LeView(const void* data, std::size_t size)
        : bytes_(static_cast<const std::uint8_t*>(data), size) {}

    std::size_t size() const { return bytes_.size(); }
    const std::uint8_t* data() const { return bytes_.data(); }

    bool has(std::size_t off, std::size_t len) const {
        // Subtracting after the first test avoids the overflow that off + len could have. With 10
        // bytes, off 8 and len 4, the 2 bytes left are fewer than 4, so the answer is false.
        return off <= bytes_.size() && bytes_.size() - off >= len;
    }

    template <std::unsigned_integral T>
    std::optional<T> get(std::size_t off) const {
        if (!has(off, sizeof(T))) return std::nullopt;
        T v = 0;
        // The byte at the lowest offset is the least significant: 34 12 in hex reads as 0x1234 on
        // a host of either byte order.
        for (std::size_t i = 0; i < sizeof(T); ++i) v |= T(bytes_[off + i]) << (8 * i);
        return v;
    }

    // Value or a fallback (0 by default) where the field lies outside the buffer.
    std::uint8_t u8(std::size_t off, std::uint8_t dflt = 0) const { return get<std::uint8_t>(off).value_or(dflt); }
    std::uint16_t u16(std::size_t off, std::uint16_t dflt = 0) const { return get<std::uint16_t>(off).value_or(dflt); }
    std::uint32_t u32(std::size_t off, std::uint32_t dflt = 0) const { return get<std::uint32_t>(off).value_or(dflt); }
    std::uint64_t u64(std::size_t off, std::uint64_t dflt = 0) const { return get<std::uint64_t>(off).value_or(dflt); }
    std::int64_t i64(std::size_t off, std::int64_t dflt = 0) const {
        auto v = get<std::uint64_t>(off);
        // The bits are kept and read as two's complement, so eight bytes of 0xFF give -1.
        return v ? static_cast<std::int64_t>(*v) : dflt;
    }

    // Sub-view; empty when the range does not fit.
    LeView sub(std::size_t off, std::size_t len) const {
        if (!has(off, len)) return LeView();
        return LeView(bytes_.subspan(off, len));
    }
    std::span<const std::uint8_t> bytes() const { return bytes_; }

    bool matches(std::size_t off, std::span<const std::uint8_t> pattern) const {
        if (!has(off, pattern.size())) return false;
        for (std::size_t i = 0; i < pattern.size(); ++i)
            if (bytes_[off + i] != pattern[i]) return false;
        return true;
    }
    bool matches(std::size_t off, const char* ascii) const {
        std::size_t n = 0;
        while (ascii[n]) ++n;
        // The terminating NUL is not part of the comparison.
        return matches(off, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(ascii), n));
    }

private:
    std::span<const std::uint8_t> bytes_;
};

}  // namespace salvora
