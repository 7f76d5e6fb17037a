// One scan window of raw recovery: the start signatures at sector starts,
// the end markers anywhere (the vector candidate search checked against a
// plain search), and the end chosen for every header as the scan does.
// Input: u8 flags (bit 0: any ZIP, bit 1: a file is open from an earlier
// window), u32 window base, u32 start of the open file, u32 previous end,
// then the window's bytes (at most one window, 409,600 bytes).
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_disk.h"
#include "raw/signatures.h"

using namespace salvora;
using namespace salvora::fuzz;

namespace {

// The last place where a marker starts strictly before size - length.
// The oracle is not what is fuzzed: its comparisons would drown the
// coverage of the search under test.
__attribute__((no_sanitize("coverage"))) std::int64_t LastPlain(std::span<const std::uint8_t> w, const SignaturePattern& m) {
    if (w.size() <= m.length) return -1;
    // A loop of its own rather than memcmp: the fuzzer's memcmp hook would
    // cost more than the search under test.
    for (std::size_t at = w.size() - m.length; at-- > 0;) {
        std::size_t k = 0;
        while (k < m.length && w[at + k] == m.bytes[k]) ++k;
        if (k == m.length) return static_cast<std::int64_t>(at);
    }
    return -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    InputReader in(data, size);
    const std::uint8_t flags = in.U8();
    const std::uint64_t base = in.U32();
    std::uint64_t openStart = in.U32();
    std::uint64_t previousEnd = in.U32();
    const auto window = in.Take(kWindowBytes);

    const HeaderList headers = FindHeaders(window, base, flags & 1);
    for (std::size_t i = 0; i < headers.count(); ++i) {
        if (headers.sectors[i] < base || (headers.sectors[i] - base) * 512 >= window.size()) __builtin_trap();
        if (i > 0 && headers.sectors[i] <= headers.sectors[i - 1]) __builtin_trap();
    }
    const WindowMarkers markers = FindMarkers(window);
    for (std::size_t k = 0; k < kSignaturePairs; ++k)
        if (markers.last[k] != LastPlain(window, SignatureTable()[k].end)) __builtin_trap();

    if (flags & 2) {
        std::uint64_t start = openStart;
        FindFileEnd(markers, base, headers, start, 0, true, previousEnd);
    }
    for (std::size_t i = 0; i < headers.count(); ++i) {
        std::uint64_t start = headers.sectors[i];
        FindFileEnd(markers, base, headers, start, i, false, previousEnd);
    }
    return 0;
}
