/*
 * Decodes a deflate stream just far enough to learn where it ends and how many bytes it expands
 * to. FindDeflateEnd goes block by block: stored data is skipped, and compressed blocks have their
 * codes set up by Fixed or Dynamic and are then run through Codes. No output is kept, only its
 * count, which is enough to reject copies from before the start. One BitReader holds the position
 * for the whole stream, so each routine must leave it exactly after the bits it used.
 */
#include "raw/deflate_end.h"

#include <algorithm>
#include <array>
#include <vector>

namespace salvora {

namespace {

constexpr int kMaxBits = 15;

// Bits of the stream, least significant first, read in blocks.
class BitReader {
public:
    BitReader(const ExtentSource& src, std::uint64_t base, std::uint64_t max) : src_(src), base_(base), max_(max) {}

    // At least n (<= 32) bits in hand; false at the end of the data.
    bool Need(int n) {
        // New bytes go above the bits in hand. With n up to 32 at most 39 bits are held, well
        // within the 64. When the data ends, the bits already loaded stay available, which Decode
        // relies on.
        while (count_ < n) {
            const int byte = NextByte();
            if (byte < 0) return false;
            bits_ |= std::uint64_t(byte) << count_;
            count_ += 8;
        }
        return true;
    }
    // Valid only after Need(n) has succeeded. The 64-bit mask keeps a shift by 32 defined.
    std::uint32_t Peek(int n) const { return static_cast<std::uint32_t>(bits_ & ((std::uint64_t(1) << n) - 1)); }
    void Drop(int n) {
        bits_ >>= n;
        count_ -= n;
    }
    // With n of 0 this succeeds and sets out to 0, as the length and distance codes without extra
    // bits require.
    bool Bits(int n, std::uint32_t& out) {
        if (!Need(n)) return false;
        out = Peek(n);
        Drop(n);
        return true;
    }
    int Bit() {
        std::uint32_t b = 0;
        return Bits(1, b) ? static_cast<int>(b) : -1;
    }
    // Drops the rest of the current byte.
    void Align() { Drop(count_ % 8); }
    // Skips n bytes after Align.
    bool Skip(std::uint64_t n) {
        // Whole bytes already in hand are used up first. The rest is passed over by moving the
        // position, without reading it.
        while (n > 0 && count_ >= 8) {
            Drop(8);
            --n;
        }
        if (n > max_ - pos_) return false;
        pos_ += n;
        return true;
    }
    // Bytes of the stream so far: those loaded, less whole bytes still unused.
    std::uint64_t Consumed() const { return pos_ - std::uint64_t(count_ / 8); }

private:
    int NextByte() {
        if (pos_ >= max_) return -1;
        // Reached at the start, at the end of the buffer, and after a Skip that jumped beyond it.
        if (pos_ < start_ || pos_ >= start_ + len_) {
            const std::uint64_t at = base_ + pos_;
            if (at >= src_.limit) return -1;
            len_ = static_cast<std::size_t>(std::min<std::uint64_t>({buf_.size(), max_ - pos_, src_.limit - at}));
            start_ = pos_;
            if (!src_.Read(at, buf_.data(), len_)) {
                // Marks the buffer as empty, so a later call does not hand out bytes from the
                // failed read.
                len_ = 0;
                return -1;
            }
        }
        return buf_[static_cast<std::size_t>(pos_++ - start_)];
    }

    const ExtentSource& src_;
    std::uint64_t base_, max_;
    std::vector<std::uint8_t> buf_ = std::vector<std::uint8_t>(64 * 1024);
    std::uint64_t start_ = 0, pos_ = 0;
    std::size_t len_ = 0;
    std::uint64_t bits_ = 0;
    int count_ = 0;
};

// A canonical Huffman code: how many codes of each length, and the symbols
// in code order.
struct Huffman {
    std::array<std::uint16_t, kMaxBits + 1> count{};
    std::array<std::uint16_t, 288> symbol{};
    // Codes of up to kFastBits bits by their next bits as read: symbol and
    // length (0: a longer code, decoded bit by bit).
    static constexpr int kFastBits = 9;
    std::array<std::uint16_t, 1 << kFastBits> fastSymbol{};
    std::array<std::uint8_t, 1 << kFastBits> fastLength{};
};

// 0 for a complete code, > 0 for an incomplete one, < 0 when over-subscribed.
int Build(Huffman& h, const std::uint8_t* lengths, int n) {
    h.count.fill(0);
    for (int s = 0; s < n; ++s) ++h.count[lengths[s]];
    // With no codes at all the result is 0, and Decode on a fresh table then finds no symbol. A
    // block of literals alone may have such a distance code.
    if (h.count[0] == n) return 0;
    // The number of codes still free at the current length; it doubles with each extra bit.
    // Lengths 1, 2, 2 go from 2 - 1 = 1 to 2 - 2 = 0, a complete code. Below 0, more codes are
    // claimed than exist.
    int left = 1;
    for (int len = 1; len <= kMaxBits; ++len) {
        left <<= 1;
        left -= h.count[len];
        if (left < 0) return left;
    }
    // Where the symbols of each length begin, so the pass below sorts them by length and keeps
    // symbol order within a length.
    std::array<std::uint16_t, kMaxBits + 1> offs{};
    for (int len = 1; len < kMaxBits; ++len) offs[len + 1] = static_cast<std::uint16_t>(offs[len] + h.count[len]);
    for (int s = 0; s < n; ++s)
        if (lengths[s] != 0) h.symbol[offs[lengths[s]]++] = static_cast<std::uint16_t>(s);
    // Canonical codes in order of length, then symbol; the stream holds them
    // most significant bit first, so the table is indexed by the reversed code.
    h.fastLength.fill(0);
    int code = 0, index = 0;
    for (int len = 1; len <= Huffman::kFastBits; ++len) {
        for (int k = 0; k < h.count[len]; ++k, ++code, ++index) {
            int reversed = 0;
            for (int b = 0; b < len; ++b) reversed |= ((code >> b) & 1) << (len - 1 - b);
            // The bits after a short code can be anything, so its symbol is stored for each of
            // their values. Code 110 reads as 011 from the low end and fills entries 3, 11, 19 and
            // so on, 64 of the 512.
            for (int fill = reversed; fill < (1 << Huffman::kFastBits); fill += 1 << len) {
                h.fastSymbol[static_cast<std::size_t>(fill)] = h.symbol[static_cast<std::size_t>(index)];
                h.fastLength[static_cast<std::size_t>(fill)] = static_cast<std::uint8_t>(len);
            }
        }
        code <<= 1;
    }
    return left;
}

// Returns the next symbol, or -1 when the data ends or the bits match no code.
int Decode(BitReader& in, const Huffman& h) {
    // Near the end there may be fewer than nine bits although a short code is complete; this test
    // then fails without losing bits, and the loop below decodes them one at a time.
    if (in.Need(Huffman::kFastBits)) {
        const std::uint32_t next = in.Peek(Huffman::kFastBits);
        if (const int len = h.fastLength[next]) {
            in.Drop(len);
            return h.fastSymbol[next];
        }
    }
    // first is the lowest code of the current length and index the place of its symbol. With
    // lengths 1, 2, 2 and the bits 1, 0: the 1 is no one-bit code, so index becomes 1 and first 2;
    // the code is then 2, and symbol[1 + 0] is the answer.
    int code = 0, first = 0, index = 0;
    for (int len = 1; len <= kMaxBits; ++len) {
        const int bit = in.Bit();
        if (bit < 0) return -1;
        code |= bit;
        const int count = h.count[len];
        if (code - count < first) return h.symbol[static_cast<std::size_t>(index + (code - first))];
        index += count;
        first += count;
        first <<= 1;
        code <<= 1;
    }
    return -1;
}

// The smallest length for each symbol from 257 on, with the number of extra bits to add in the
// next table. Symbol 265 has base 11 and one extra bit, so it means 11 or 12.
constexpr std::uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                           31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                           2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// The same scheme for distances: the last symbol has base 24577 and 13 extra bits, reaching 32768.
constexpr std::uint16_t kDistBase[30] = {1,    2,    3,    4,    5,    7,     9,     13,    17,  25,
                                         33,   49,   65,   97,   129,  193,   257,   385,   513, 769,
                                         1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                         6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// The symbols of one compressed block up to its end code; `out` counts the
// bytes they expand to, and no copy may reach before the stream's start.
bool Codes(BitReader& in, const Huffman& lengths, const Huffman& dists, std::uint64_t& out) {
    for (;;) {
        int sym = Decode(in, lengths);
        if (sym < 0) return false;
        if (sym < 256) {
            ++out;
            continue;
        }
        if (sym == 256) return true;
        sym -= 257;
        // The fixed code also has codes for 286 and 287, which stand for no length.
        if (sym >= 29) return false;
        std::uint32_t extra = 0;
        if (!in.Bits(kLengthExtra[sym], extra)) return false;
        const std::uint32_t len = kLengthBase[sym] + extra;
        sym = Decode(in, dists);
        if (sym < 0 || sym >= 30) return false;
        if (!in.Bits(kDistExtra[sym], extra)) return false;
        // The count runs over the whole stream, not the block, because a copy may reach back into
        // earlier blocks. With 5 bytes produced, a distance of 5 is accepted and 6 is not.
        if (kDistBase[sym] + extra > out) return false;
        out += len;
    }
}

bool Fixed(BitReader& in, std::uint64_t& out) {
    // The fixed code is the same for each stream, so its tables are built once, on first use.
    static const auto tables = [] {
        std::pair<Huffman, Huffman> t;
        std::uint8_t lengths[288];
        int s = 0;
        for (; s < 144; ++s) lengths[s] = 8;
        for (; s < 256; ++s) lengths[s] = 9;
        for (; s < 280; ++s) lengths[s] = 7;
        for (; s < 288; ++s) lengths[s] = 8;
        Build(t.first, lengths, 288);
        for (s = 0; s < 30; ++s) lengths[s] = 5;
        // Thirty of the 32 five-bit codes are given symbols, so Build reports an incomplete code.
        // That is expected here and the result is not checked; the two others decode to -1.
        Build(t.second, lengths, 30);
        return t;
    }();
    return Codes(in, tables.first, tables.second, out);
}

bool Dynamic(BitReader& in, std::uint64_t& out) {
    // The code length lengths arrive in this order, with the seldom used ones last, so that a
    // stream can leave off the tail. Those left out stay 0.
    static constexpr std::uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    std::uint32_t nlen = 0, ndist = 0, ncode = 0;
    if (!in.Bits(5, nlen) || !in.Bits(5, ndist) || !in.Bits(4, ncode)) return false;
    nlen += 257;
    ndist += 1;
    ncode += 4;
    // The fields can express up to 288 and 32, more than there are valid symbols. This check also
    // keeps the indexes within lengths.
    if (nlen > 286 || ndist > 30) return false;
    std::uint8_t lengths[286 + 30] = {};
    for (std::uint32_t i = 0; i < ncode; ++i) {
        std::uint32_t v = 0;
        if (!in.Bits(3, v)) return false;
        lengths[kOrder[i]] = static_cast<std::uint8_t>(v);
    }
    Huffman lencode, distcode;
    // Here even a single code is not excused: the code must be complete.
    if (Build(lencode, lengths, 19) != 0) return false;
    std::fill(std::begin(lengths), std::end(lengths), 0);
    // Literal and distance lengths form one sequence, so a repeat may run across the boundary
    // between them.
    for (std::uint32_t index = 0; index < nlen + ndist;) {
        const int sym = Decode(in, lencode);
        if (sym < 0) return false;
        if (sym < 16) {
            lengths[index++] = static_cast<std::uint8_t>(sym);
            continue;
        }
        std::uint8_t len = 0;
        std::uint32_t repeat = 0;
        // 16 repeats the previous length 3 to 6 times, and so needs one before it; 17 gives 3 to
        // 10 zeros and the remaining symbol, 18, gives 11 to 138.
        if (sym == 16) {
            if (index == 0 || !in.Bits(2, repeat)) return false;
            len = lengths[index - 1];
            repeat += 3;
        } else if (sym == 17) {
            if (!in.Bits(3, repeat)) return false;
            repeat += 3;
        } else {
            if (!in.Bits(7, repeat)) return false;
            repeat += 11;
        }
        if (index + repeat > nlen + ndist) return false;
        while (repeat--) lengths[index++] = len;
    }
    // Without a code for symbol 256 the block could not end.
    if (lengths[256] == 0) return false;
    // An incomplete code is allowed only when it has a single code.
    int err = Build(lencode, lengths, static_cast<int>(nlen));
    if (err < 0 || (err > 0 && static_cast<int>(nlen) - lencode.count[0] != 1)) return false;
    err = Build(distcode, lengths + nlen, static_cast<int>(ndist));
    if (err < 0 || (err > 0 && static_cast<int>(ndist) - distcode.count[0] != 1)) return false;
    return Codes(in, lencode, distcode, out);
}

}  // namespace

std::optional<DeflateEnd> FindDeflateEnd(const ExtentSource& source, std::uint64_t offset, std::uint64_t maxCompressed) {
    // Tested first, because the subtraction on the next line would wrap.
    if (offset > source.limit) return std::nullopt;
    BitReader in(source, offset, std::min(maxCompressed, source.limit - offset));
    DeflateEnd end;
    for (;;) {
        std::uint32_t last = 0, type = 0;
        if (!in.Bits(1, last) || !in.Bits(2, type)) return std::nullopt;
        bool ok = false;
        if (type == 0) {
            // A stored block starts at a byte boundary. Its length is followed by its complement:
            // 5 goes with FFFA. A mismatch means this is no deflate data.
            in.Align();
            std::uint32_t len = 0, nlen = 0;
            if (!in.Bits(16, len) || !in.Bits(16, nlen)) return std::nullopt;
            ok = len == (~nlen & 0xFFFF) && in.Skip(len);
            end.uncompressed += len;
        } else if (type == 1) {
            ok = Fixed(in, end.uncompressed);
        } else if (type == 2) {
            ok = Dynamic(in, end.uncompressed);
        }
        // Block type 3 is not defined; it matches none of the branches and fails here.
        if (!ok) return std::nullopt;
        if (last) break;
    }
    // The nine-bit lookahead may have loaded bytes beyond the end, and Consumed gives them back.
    // With 20 bytes loaded and 13 bits left, the stream took 19; the other 5 bits are the unused
    // rest of its last byte.
    end.compressed = in.Consumed();
    return end;
}

}  // namespace salvora
