/*
 * Finds where carved files begin and end in a window of raw disk bytes. Start signatures are
 * tested only at sector boundaries, while end markers are searched at every byte offset, with
 * vector instructions where the processor has them. FindHeaders and FindMarkers each take the same
 * window, and FindFileEnd joins their results into one end sector, so both must come from the same
 * window and base. The caller carries the current start and the previous end from call to call
 * through references. ClassifyCompound reads the disk itself to refine a type, because four pairs
 * share one start signature.
 */
#include "raw/signatures.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "disk/sector_reader.h"
#include "raw/carve_types.h"
#include "session/session.h"

namespace salvora {

namespace {

// The length is not checked against the pattern's array, so a longer signature needs a larger
// array first.
SignaturePattern Bytes(std::initializer_list<std::uint8_t> b) {
    SignaturePattern p;
    p.length = static_cast<std::uint32_t>(b.size());
    std::copy(b.begin(), b.end(), p.bytes.begin());
    return p;
}

// The tail carries bytes that a literal cannot pass through string_view, such as a zero:
// "Microsoft Excel Workshet" with {0x00, 0x06} gives 24 + 2 = 26 bytes.
SignaturePattern Ascii(std::string_view s, std::initializer_list<std::uint8_t> tail = {}) {
    SignaturePattern p;
    std::copy(s.begin(), s.end(), p.bytes.begin());
    std::copy(tail.begin(), tail.end(), p.bytes.begin() + s.size());
    p.length = static_cast<std::uint32_t>(s.size() + tail.size());
    return p;
}

// UTF-16LE without the zero byte of the last character.
SignaturePattern Utf16(std::string_view s) {
    // Only even positions are written, so the pattern's bytes must start as zero. "Workbook" gives
    // 2 * 8 - 1 = 15 bytes. An empty string would wrap the length.
    SignaturePattern p;
    for (std::size_t i = 0; i < s.size(); ++i) p.bytes[2 * i] = static_cast<std::uint8_t>(s[i]);
    p.length = static_cast<std::uint32_t>(2 * s.size() - 1);
    return p;
}

const SignaturePattern kCompound = Bytes({0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1});
const SignaturePattern kExcel5 = Ascii("Microsoft Excel 5.0");
const SignaturePattern kExcelName = Ascii("Microsoft Excel");
const SignaturePattern kPowerPointStream = Utf16("PowerPoint Document");

// Subtracting only after the test of `at` keeps an offset past the window from wrapping. A pattern
// that ends exactly at the window's end still matches.
bool Equal(std::span<const std::uint8_t> window, std::size_t at, const SignaturePattern& p) {
    return at <= window.size() && window.size() - at >= p.length &&
           std::memcmp(window.data() + at, p.bytes.data(), p.length) == 0;
}

// Offsets where the first two bytes of some marker could begin: a first byte
// of one marker followed by a second byte of one. Every real occurrence is
// among them; each is then compared in full. One pass serves all markers.
struct ByteSets {
    // Both forms hold the same bytes: the lists, free of duplicates, fill the vector registers,
    // and the tables serve the scalar lookup. Whoever adds a byte must update both, or the vector
    // and scalar parts would find different candidates.
    std::vector<std::uint8_t> firsts, seconds;
    std::array<bool, 256> isFirst{}, isSecond{};
};

// Continues from offset i, so it can finish what a vector loop left or do the whole window. The
// last byte is never a candidate because it has no successor here.
void CandidatesScalar(const std::uint8_t* p, std::size_t n, std::size_t i, const ByteSets& sets,
                      std::vector<std::uint32_t>& hits) {
    for (; i + 1 < n; ++i)
        if (sets.isFirst[p[i]] && sets.isSecond[p[i + 1]]) hits.push_back(static_cast<std::uint32_t>(i));
}

#if defined(__x86_64__)
// 32 positions at a time; the second byte comes from the load one further.
__attribute__((target("avx2"))) std::size_t CandidatesAvx2(const std::uint8_t* p, std::size_t n, const ByteSets& sets,
                                                           std::vector<std::uint32_t>& hits) {
    const std::size_t nf = sets.firsts.size(), ns = sets.seconds.size();
    __m256i f[kSignaturePairs], t[kSignaturePairs];
    for (std::size_t k = 0; k < nf; ++k) f[k] = _mm256_set1_epi8(static_cast<char>(sets.firsts[k]));
    for (std::size_t k = 0; k < ns; ++k) t[k] = _mm256_set1_epi8(static_cast<char>(sets.seconds[k]));
    std::size_t i = 0;
    // The second load reads up to p[i + 32], hence 33 bytes and not 32. With n = 100 the blocks
    // start at 0, 32 and 64, and 96 is returned for the scalar loop to go on from.
    for (; i + 33 <= n; i += 32) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 1));
        __m256i ma = _mm256_cmpeq_epi8(a, f[0]), mb = _mm256_cmpeq_epi8(b, t[0]);
        for (std::size_t k = 1; k < nf; ++k) ma = _mm256_or_si256(ma, _mm256_cmpeq_epi8(a, f[k]));
        for (std::size_t k = 1; k < ns; ++k) mb = _mm256_or_si256(mb, _mm256_cmpeq_epi8(b, t[k]));
        unsigned mask = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_and_si256(ma, mb)));
        while (mask) {
            // The lowest set bit is taken first, which keeps hits in ascending order; FindMarkers
            // relies on that to end up with the last occurrence.
            hits.push_back(static_cast<std::uint32_t>(i + static_cast<std::size_t>(__builtin_ctz(mask))));
            mask &= mask - 1;
        }
    }
    return i;
}
#endif

#if defined(__SSE2__)
std::size_t CandidatesSse2(const std::uint8_t* p, std::size_t n, const ByteSets& sets, std::vector<std::uint32_t>& hits) {
    const std::size_t nf = sets.firsts.size(), ns = sets.seconds.size();
    __m128i f[kSignaturePairs], t[kSignaturePairs];
    for (std::size_t k = 0; k < nf; ++k) f[k] = _mm_set1_epi8(static_cast<char>(sets.firsts[k]));
    for (std::size_t k = 0; k < ns; ++k) t[k] = _mm_set1_epi8(static_cast<char>(sets.seconds[k]));
    std::size_t i = 0;
    // Same scheme with 16 positions: 17 bytes must remain because the second load starts one byte
    // later.
    for (; i + 17 <= n; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 1));
        __m128i ma = _mm_cmpeq_epi8(a, f[0]), mb = _mm_cmpeq_epi8(b, t[0]);
        for (std::size_t k = 1; k < nf; ++k) ma = _mm_or_si128(ma, _mm_cmpeq_epi8(a, f[k]));
        for (std::size_t k = 1; k < ns; ++k) mb = _mm_or_si128(mb, _mm_cmpeq_epi8(b, t[k]));
        unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(ma, mb)));
        while (mask) {
            hits.push_back(static_cast<std::uint32_t>(i + static_cast<std::size_t>(__builtin_ctz(mask))));
            mask &= mask - 1;
        }
    }
    return i;
}
#endif

void ScanCandidates(std::span<const std::uint8_t> w, const ByteSets& sets, std::vector<std::uint32_t>& hits) {
    std::size_t i = 0;
    // The vector loops read f[0] and t[0] unconditionally and hold at most kSignaturePairs
    // registers per set, so empty or larger sets go to the scalar loop.
    if (!sets.firsts.empty() && !sets.seconds.empty() && sets.firsts.size() <= kSignaturePairs &&
        sets.seconds.size() <= kSignaturePairs) {
#if defined(__x86_64__)
        static const bool avx2 = __builtin_cpu_supports("avx2");
        if (avx2) i = CandidatesAvx2(w.data(), w.size(), sets, hits);
#endif
#if defined(__SSE2__)
        // An offset of 0 means the AVX2 loop did not run or the window was too short for one
        // block. Nothing was added to hits in either case, so starting over here cannot record a
        // position twice.
        if (i == 0) i = CandidatesSse2(w.data(), w.size(), sets, hits);
#endif
    }
    CandidatesScalar(w.data(), w.size(), i, sets, hits);
}

}  // namespace

// Row order matters: FindHeaders takes the first matching start, and FindFileEnd treats the first
// three rows apart from the rest. The indexes are also the pair numbers handed to callers, so
// moving a row changes their meaning.
const std::array<SignaturePair, kSignaturePairs>& SignatureTable() {
    static const std::array<SignaturePair, kSignaturePairs> table = {{
        {kCompound, Ascii("Word.Document"), kRawWord},
        {kCompound, Utf16("Workbook"), kRawExcel},
        {kCompound, Ascii("Microsoft Excel Workshet", {0x00, 0x06}), kRawExcel},
        {kCompound, Utf16("PowerPoint Document"), kRawPowerPoint},
        {kExcel5, Ascii("Microsoft Excel Workshet", {0x00, 0x06}), kRawExcel},
        {Bytes({0x50, 0x4B, 0x03, 0x04, 0x0A}), Bytes({0x50, 0x4B, 0x05, 0x06, 0x00}), kRawZip},
    }};
    return table;
}

// Complements the table's ZIP row, which demands 0x0A (version 1.0) as the fifth byte. Values 11
// to 19 match neither test.
bool IsLaterZipHeader(std::span<const std::uint8_t> bytes) {
    // Version needed to extract: 2.0 and later, low byte; the high byte is 0
    // in every archive writer's output.
    return bytes.size() >= 6 && bytes[0] == 0x50 && bytes[1] == 0x4B && bytes[2] == 0x03 && bytes[3] == 0x04 &&
           bytes[4] >= 20 && bytes[5] == 0;
}

HeaderList FindHeaders(std::span<const std::uint8_t> window, std::uint64_t base, bool anyZip, const RawTypeSet* media) {
    // Sector by sector, so that a file is never lost because a file of an
    // earlier pair starts later in the same window.
    HeaderList list;
    const auto& table = SignatureTable();
    std::array<bool, 256> opens{};
    for (const SignaturePair& p : table) opens[p.start.bytes[0]] = true;
    // Reaching kMaxHeaders ends the scan, so headers further on in the window are not listed.
    for (std::size_t c = 0; c < window.size() && list.sectors.size() < kMaxHeaders; c += 512) {
        int pair = -1;
        // Only a byte that opens some start signature is compared further.
        for (std::size_t p = 0; p < kSignaturePairs && pair < 0 && opens[window[c]]; ++p) {
            // The first four rows have the same start signature, so a compound document is
            // reported as pair 0 with the Word type, whatever it holds. That type is provisional.
            const SignaturePattern& sig = table[p].start;
            if (c + sig.length < window.size() && std::memcmp(window.data() + c, sig.bytes.data(), sig.length) == 0)
                pair = static_cast<int>(p);
        }
        if (pair < 0 && anyZip && c + 6 < window.size() && IsLaterZipHeader(window.subspan(c, 6))) pair = kZipPair;
        if (pair < 0) {
            // Perhaps a file of another type.
            const int type = media ? ProbeMediaHeader(window.subspan(c), *media) : -1;
            if (type < 0) continue;
            // The three lists grow together and share an index. Pair -1 marks a file that has no
            // end marker in the table.
            list.sectors.push_back(base + c / 512);
            list.pairs.push_back(-1);
            list.types.push_back(type);
            continue;
        }
        // firstPair and firstSignature describe sectors[0] only. When a media file comes first
        // they keep their initial values, even if a signature pair follows later.
        if (list.sectors.empty()) {
            list.firstPair = pair;
            list.firstSignature = table[pair].start;
        }
        list.sectors.push_back(base + c / 512);
        list.pairs.push_back(pair);
        list.types.push_back(table[pair].type);
    }
    return list;
}

WindowMarkers FindMarkers(std::span<const std::uint8_t> window) {
    // Markers with their own search (pairs 2 and 4 share theirs), with the
    // bound of each: an occurrence counts when it starts before size - length.
    struct Marker {
        const SignaturePattern* pattern;
        std::size_t limit;
        std::int64_t last = -1;
    };
    const auto& table = SignatureTable();
    // Maps each pair to its entry in markers. The present table gives slots 0, 1, 2, 3, 2, 4: five
    // searches for six pairs.
    std::array<int, kSignaturePairs> slot{};
    std::vector<Marker> markers;
    ByteSets sets;
    for (std::size_t k = 0; k < kSignaturePairs; ++k) {
        const SignaturePattern& m = table[k].end;
        slot[k] = -1;
        for (std::size_t j = 0; j < markers.size(); ++j)
            if (markers[j].pattern->length == m.length &&
                std::memcmp(markers[j].pattern->bytes.data(), m.bytes.data(), m.length) == 0)
                slot[k] = static_cast<int>(j);
        if (slot[k] >= 0) continue;
        slot[k] = static_cast<int>(markers.size());
        markers.push_back({&m, window.size() > m.length ? window.size() - m.length : 0});
        // Bytes are added once each. The table yields the first bytes W, M, P and the second bytes
        // o, 0, i, K, so "Wi" becomes a candidate too and is dropped by the full comparison below.
        if (!sets.isFirst[m.bytes[0]]) sets.firsts.push_back(m.bytes[0]);
        if (!sets.isSecond[m.bytes[1]]) sets.seconds.push_back(m.bytes[1]);
        sets.isFirst[m.bytes[0]] = sets.isSecond[m.bytes[1]] = true;
    }
    // Kept per thread so that its capacity is reused from window to window; it must be cleared
    // before each scan.
    thread_local std::vector<std::uint32_t> hits;
    hits.clear();
    ScanCandidates(window, sets, hits);
    // Hits ascend, so the last assignment leaves the final occurrence. Testing the limit first
    // also keeps the reads that follow inside the window.
    for (std::uint32_t at : hits)
        for (Marker& m : markers)
            if (at < m.limit && window[at] == m.pattern->bytes[0] && window[at + 1] == m.pattern->bytes[1] &&
                std::memcmp(window.data() + at, m.pattern->bytes.data(), m.pattern->length) == 0)
                m.last = static_cast<std::int64_t>(at);
    WindowMarkers result;
    for (std::size_t k = 0; k < kSignaturePairs; ++k) result.last[k] = markers[slot[k]].last;
    return result;
}

FileEnd FindFileEnd(const WindowMarkers& markers, std::uint64_t base, const HeaderList& headers,
                    std::uint64_t& currentStart, std::size_t index, bool fileOpen, std::uint64_t& previousEnd) {
    const auto& table = SignatureTable();
    const std::size_t n = headers.count();
    // The tests that drop an occurrence only grow with its position, so the
    // last occurrence of a marker is taken exactly when any occurrence is.
    std::array<std::uint64_t, kSignaturePairs> cand{};
    // A candidate of 0 means none. With base 1000, a marker at offset 5130 lies in sector 1010; if
    // a file is open and the first header here is at 1006, the end is pulled back to 1005.
    for (std::size_t k = 0; k < kSignaturePairs; ++k) {
        if (markers.last[k] < 0) continue;
        std::uint64_t v = base + static_cast<std::uint64_t>(markers.last[k]) / 512;
        if (v <= previousEnd) continue;
        if (!fileOpen && v < currentStart) continue;
        if (fileOpen && n > 0 && v > headers.sectors[0]) v = headers.sectors[0] - 1;
        else if (!fileOpen && index + 1 < n && v > headers.sectors[index + 1]) v = headers.sectors[index + 1] - 1;
        cand[k] = v;
    }

    // Only the first three candidates are put in order; the earliest of them
    // wins over the later pairs.
    std::array<std::uint64_t, kSignaturePairs> seq = cand;
    // Zeros sort to the front and are skipped below. Candidates {1010, 0, 1004, 1001, 0, 0} become
    // {0, 1004, 1010, 1001, 0, 0}, so 1004 wins although 1001 is earlier. Pairs 3 to 5 count only
    // when the first three have nothing.
    std::sort(seq.begin(), seq.begin() + 3);
    FileEnd result;
    for (std::uint64_t e : seq) {
        if (e != 0) {
            result.end = e;
            break;
        }
    }
    if (result.end != 0) {
        // On a tie the lowest pair gives the type. Pairs 2 and 4 share a marker and so have equal
        // candidates, which means pair 4 is never the one reported.
        for (std::size_t k = 0; k < kSignaturePairs; ++k) {
            if (cand[k] == result.end) {
                result.pair = static_cast<int>(k);
                result.type = table[k].type;
                break;
            }
        }
        previousEnd = result.end;
        return result;
    }
    // Reached only without a usable marker. previousEnd stays as it was, since no marker was
    // consumed, and the test for sector 0 keeps the subtraction from wrapping.
    if (fileOpen && n > 0 && headers.sectors[0] > 0) {
        // Given up: a new file starts here before any end was seen.
        currentStart = headers.sectors[0];
        result.end = headers.sectors[0] - 1;
        result.pair = headers.firstPair;
        result.type = headers.firstPair >= 0 ? table[headers.firstPair].type : -1;
    }
    return result;
}

// Returns 0 for a reversed range or a type outside 0 to 6, else 1, even when no name matched and
// `type` is unchanged.
int ClassifyCompound(Session& session, int& type, std::uint64_t start, std::uint64_t end) {
    if (end < start || type < 0 || type > 6) return 0;
    // Ten sectors are needed because offset 4768 falls in the tenth (9 * 512 = 4608). They are
    // read whatever `end` is. The zero fill keeps bytes the read does not supply from matching a
    // name.
    std::vector<std::uint8_t> head(10 * 512, 0);
    ReadSectors(session, start, 10, head.data());
    const std::span<const std::uint8_t> bytes(head);
    // The first match decides, so the Excel names take precedence over the PowerPoint stream.
    if (Equal(bytes, 2080, kExcel5)) type = kRawExcel;
    else if (Equal(bytes, 4768, kExcelName)) type = kRawExcel;
    else if (Equal(bytes, 1152, kPowerPointStream)) type = kRawPowerPoint;
    return 1;
}

}  // namespace salvora
