#pragma once
// LZNT1, the compression of NTFS compressed attributes. A compression unit
// (16 clusters as NTFS writes it) is stored as a run of chunks, each giving
// at most 4096 bytes of output: a 16-bit header (bit 15 compressed, low 12
// bits the chunk's stored length - 1), then the bytes, plain or as groups of
// one flag byte and eight literals or back-references.
#include <cstddef>
#include <cstdint>
#include <span>

namespace salvora {

inline constexpr std::size_t kLznt1ChunkBytes = 4096;

struct Lznt1Result {
    std::size_t produced = 0;  // bytes of `out` written, chunk gaps zeroed
    bool damaged = false;      // a chunk ran past the input or pointed before its start
};

// Decompresses the chunks at the start of `in` into `out`. Stops at a zero
// header, at the end of either span, or at a damaged chunk (what came
// before stays). Never reads or writes outside the spans.
Lznt1Result DecompressLznt1(std::span<const std::uint8_t> in, std::span<std::uint8_t> out);

}  // namespace salvora
