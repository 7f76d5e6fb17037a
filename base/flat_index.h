#pragma once
// Indexes for the millions of folders and rows a large disk yields, kept in
// one open-addressed array each: no allocation per entry, no node chains to
// follow, and a teardown of a single free.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace salvora {

namespace flat_detail {

inline std::uint64_t Mix(std::uint64_t x) {
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBull;
    x ^= x >> 31;
    return x;
}

// Capacity (a power of two) that keeps n entries at most half full.
inline std::size_t CapacityFor(std::size_t n) {
    std::size_t cap = 16;
    while (cap < 2 * n) cap *= 2;
    return cap;
}

}  // namespace flat_detail

// 64-bit keys to 32-bit values; the first value given for a key stays.
class FlatIndex {
public:
    void Reserve(std::size_t n) {
        if (flat_detail::CapacityFor(n) > slots_.size()) Rehash(flat_detail::CapacityFor(n));
    }
    // The value stored for key (valid until the next Emplace) and whether it
    // was inserted now.
    std::pair<std::uint32_t*, bool> Emplace(std::uint64_t key, std::uint32_t value) {
        if (2 * (size_ + 1) > slots_.size()) Rehash(flat_detail::CapacityFor(size_ + 1));
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = flat_detail::Mix(key) & mask;; i = (i + 1) & mask) {
            Slot& s = slots_[i];
            if (!s.used) {
                s = Slot{key, value, 1};
                ++size_;
                return {&s.value, true};
            }
            if (s.key == key) return {&s.value, false};
        }
    }
    std::uint32_t* Find(std::uint64_t key) {
        if (slots_.empty()) return nullptr;
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = flat_detail::Mix(key) & mask;; i = (i + 1) & mask) {
            Slot& s = slots_[i];
            if (!s.used) return nullptr;
            if (s.key == key) return &s.value;
        }
    }
    const std::uint32_t* Find(std::uint64_t key) const { return const_cast<FlatIndex*>(this)->Find(key); }
    std::size_t Size() const { return size_; }
    // Empties the index and gives its memory back.
    void Release() {
        std::vector<Slot>().swap(slots_);
        size_ = 0;
    }

private:
    struct Slot {
        std::uint64_t key;
        std::uint32_t value;
        std::uint32_t used;
    };
    void Rehash(std::size_t capacity) {
        std::vector<Slot> old(capacity, Slot{0, 0, 0});
        old.swap(slots_);
        const std::size_t mask = capacity - 1;
        for (const Slot& s : old) {
            if (!s.used) continue;
            std::size_t i = flat_detail::Mix(s.key) & mask;
            while (slots_[i].used) i = (i + 1) & mask;
            slots_[i] = s;
        }
    }
    std::vector<Slot> slots_;
    std::size_t size_ = 0;
};

// A set of texts, held end to end in one buffer.
class FlatTextSet {
public:
    void Reserve(std::size_t n, std::size_t bytes) {
        text_.reserve(bytes);
        if (flat_detail::CapacityFor(n) > slots_.size()) Rehash(flat_detail::CapacityFor(n));
    }
    void Insert(std::string_view s) {
        if (2 * (size_ + 1) > slots_.size()) Rehash(flat_detail::CapacityFor(size_ + 1));
        const std::uint64_t h = Hash(s);
        const std::size_t mask = slots_.size() - 1;
        std::size_t i = h & mask;
        for (; slots_[i].used; i = (i + 1) & mask)
            if (slots_[i].hash == h && At(slots_[i]) == s) return;
        slots_[i] = Slot{h, text_.size(), static_cast<std::uint32_t>(s.size()), 1};
        text_.append(s);
        ++size_;
    }
    bool Contains(std::string_view s) const {
        if (slots_.empty()) return false;
        const std::uint64_t h = Hash(s);
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = h & mask; slots_[i].used; i = (i + 1) & mask)
            if (slots_[i].hash == h && At(slots_[i]) == s) return true;
        return false;
    }
    std::size_t Size() const { return size_; }

private:
    struct Slot {
        std::uint64_t hash;
        std::size_t offset;
        std::uint32_t length;
        std::uint32_t used;
    };
    static std::uint64_t Hash(std::string_view s) {
        // FNV-1a, finished by the mixer so that the low bits spread.
        std::uint64_t h = 0xCBF29CE484222325ull;
        for (unsigned char c : s) h = (h ^ c) * 0x100000001B3ull;
        return flat_detail::Mix(h);
    }
    std::string_view At(const Slot& s) const { return std::string_view(text_).substr(s.offset, s.length); }
    void Rehash(std::size_t capacity) {
        std::vector<Slot> old(capacity, Slot{0, 0, 0, 0});
        old.swap(slots_);
        const std::size_t mask = capacity - 1;
        for (const Slot& s : old) {
            if (!s.used) continue;
            std::size_t i = s.hash & mask;
            while (slots_[i].used) i = (i + 1) & mask;
            slots_[i] = s;
        }
    }
    std::vector<Slot> slots_;
    std::string text_;
    std::size_t size_ = 0;
};

}  // namespace salvora
