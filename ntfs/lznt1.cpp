#include "ntfs/lznt1.h"

#include <algorithm>
#include <cstring>

namespace salvora {

namespace {

// One compressed chunk into out[0, limit): groups of a flag byte and eight
// tokens, a set bit marking a 16-bit back-reference whose split between
// offset and length depends on how far into the chunk the output is.
bool DecompressChunk(std::span<const std::uint8_t> in, std::span<std::uint8_t> out, std::size_t& produced) {
    std::size_t ip = 0, op = 0;
    while (ip < in.size() && op < out.size()) {
        const std::uint8_t flags = in[ip++];
        for (int bit = 0; bit < 8 && ip < in.size() && op < out.size(); ++bit) {
            if (!(flags & (1u << bit))) {
                out[op++] = in[ip++];
                continue;
            }
            if (ip + 2 > in.size()) {
                produced = op;
                return false;
            }
            const std::uint16_t token = static_cast<std::uint16_t>(in[ip] | in[ip + 1] << 8);
            ip += 2;
            if (op == 0) {
                produced = op;
                return false;  // nothing to refer back to
            }
            unsigned offsetBits = 4;
            for (std::size_t p = op - 1; p >= 0x10; p >>= 1) ++offsetBits;
            const unsigned lengthBits = 16 - offsetBits;
            const std::size_t back = (token >> lengthBits) + 1u;
            std::size_t length = (token & ((1u << lengthBits) - 1)) + 3u;
            if (back > op) {
                produced = op;
                return false;
            }
            length = std::min(length, out.size() - op);
            // Byte by byte: the source may overlap what is being written.
            for (std::size_t k = 0; k < length; ++k, ++op) out[op] = out[op - back];
        }
    }
    produced = op;
    return true;
}

}  // namespace

Lznt1Result DecompressLznt1(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) {
    Lznt1Result r;
    std::size_t ip = 0;
    while (ip + 2 <= in.size() && r.produced < out.size()) {
        const std::uint16_t header = static_cast<std::uint16_t>(in[ip] | in[ip + 1] << 8);
        if (header == 0) break;
        ip += 2;
        const std::size_t stored = (header & 0x0FFFu) + 1u;
        if (stored > in.size() - ip) {
            r.damaged = true;
            break;
        }
        const std::span<const std::uint8_t> chunk = in.subspan(ip, stored);
        ip += stored;
        const std::span<std::uint8_t> dest =
            out.subspan(r.produced, std::min(kLznt1ChunkBytes, out.size() - r.produced));
        std::size_t made = 0;
        bool ok = true;
        if (header & 0x8000u) {
            ok = DecompressChunk(chunk, dest, made);
        } else {
            made = std::min(stored, dest.size());
            std::memcpy(dest.data(), chunk.data(), made);
        }
        if (!ok) {
            r.produced += made;
            r.damaged = true;
            break;
        }
        // Every chunk but the last stands for a whole 4096 bytes; a short one
        // leaves zeros behind it.
        std::fill(dest.begin() + static_cast<std::ptrdiff_t>(made), dest.end(), std::uint8_t(0));
        r.produced += made;
        if (ip + 2 <= in.size() && (in[ip] | in[ip + 1]) != 0) r.produced += dest.size() - made;
    }
    return r;
}

}  // namespace salvora
