#include "raw/signatures.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "scan/session.h"

namespace salvora {

namespace {

SignaturePattern Bytes(std::initializer_list<std::uint8_t> b) {
    SignaturePattern p;
    p.length = static_cast<std::uint32_t>(b.size());
    std::copy(b.begin(), b.end(), p.bytes.begin());
    return p;
}

SignaturePattern Ascii(std::string_view s, std::initializer_list<std::uint8_t> tail = {}) {
    SignaturePattern p;
    std::copy(s.begin(), s.end(), p.bytes.begin());
    std::copy(tail.begin(), tail.end(), p.bytes.begin() + s.size());
    p.length = static_cast<std::uint32_t>(s.size() + tail.size());
    return p;
}

// UTF-16LE without the zero byte of the last character.
SignaturePattern Utf16(std::string_view s) {
    SignaturePattern p;
    for (std::size_t i = 0; i < s.size(); ++i) p.bytes[2 * i] = static_cast<std::uint8_t>(s[i]);
    p.length = static_cast<std::uint32_t>(2 * s.size() - 1);
    return p;
}

const SignaturePattern kCompound = Bytes({0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1});
const SignaturePattern kExcel5 = Ascii("Microsoft Excel 5.0");
const SignaturePattern kExcelName = Ascii("Microsoft Excel");
const SignaturePattern kPowerPointStream = Utf16("PowerPoint Document");

bool Equal(std::span<const std::uint8_t> window, std::size_t at, const SignaturePattern& p) {
    return at <= window.size() && window.size() - at >= p.length &&
           std::memcmp(window.data() + at, p.bytes.data(), p.length) == 0;
}

// Last occurrence of `needle` starting before offset `limit`, or -1.
std::int64_t LastOccurrence(std::span<const std::uint8_t> window, std::size_t limit,
                            std::span<const std::uint8_t> needle) {
    // An occurrence at c < limit ends at most at limit + length - 1.
    const std::size_t hayLen = std::min(window.size(), limit + needle.size() - 1);
    if (needle.empty() || hayLen < needle.size()) return -1;
    const auto* hay = window.data();
    std::int64_t last = -1;
    std::size_t from = 0;
    while (from + needle.size() <= hayLen) {
        const void* hit = ::memmem(hay + from, hayLen - from, needle.data(), needle.size());
        if (!hit) break;
        const std::size_t at = static_cast<const std::uint8_t*>(hit) - hay;
        last = static_cast<std::int64_t>(at);
        from = at + 1;
    }
    return last;
}

}  // namespace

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

HeaderList FindHeaders(std::span<const std::uint8_t> window, std::uint64_t base) {
    HeaderList list;
    const auto& table = SignatureTable();
    for (std::size_t p = 0; p < kSignaturePairs; ++p) {
        const SignaturePattern& sig = table[p].start;
        for (std::size_t c = 0; c + sig.length < window.size(); c += 512) {
            if (std::memcmp(window.data() + c, sig.bytes.data(), sig.length) != 0) continue;
            const std::uint64_t s = base + c / 512;
            if (list.sectors.empty()) {
                list.firstPair = static_cast<int>(p);
                list.firstSignature = sig;
            } else if (s <= list.sectors.back() || list.sectors.size() >= kMaxHeaders) {
                continue;
            }
            list.sectors.push_back(s);
        }
    }
    return list;
}

WindowMarkers FindMarkers(std::span<const std::uint8_t> window) {
    WindowMarkers m;
    const auto& table = SignatureTable();
    for (std::size_t k = 0; k < kSignaturePairs; ++k) {
        const SignaturePattern& marker = table[k].end;
        // Pairs sharing a marker share its search.
        bool shared = false;
        for (std::size_t j = 0; j < k && !shared; ++j) {
            if (table[j].end.length == marker.length &&
                std::memcmp(table[j].end.bytes.data(), marker.bytes.data(), marker.length) == 0) {
                m.last[k] = m.last[j];
                shared = true;
            }
        }
        if (shared) continue;
        if (window.size() <= marker.length) continue;
        m.last[k] = LastOccurrence(window, window.size() - marker.length, marker.view());
    }
    return m;
}

FileEnd FindFileEnd(const WindowMarkers& markers, std::uint64_t base, const HeaderList& headers,
                    std::uint64_t& currentStart, std::size_t index, bool fileOpen, std::uint64_t& previousEnd) {
    const auto& table = SignatureTable();
    const std::size_t n = headers.count();
    // The tests that drop an occurrence only grow with its position, so the
    // last occurrence of a marker is taken exactly when any occurrence is.
    std::array<std::uint64_t, kSignaturePairs> cand{};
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
    std::sort(seq.begin(), seq.begin() + 3);
    FileEnd result;
    for (std::uint64_t e : seq) {
        if (e != 0) {
            result.end = e;
            break;
        }
    }
    if (result.end != 0) {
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
    if (fileOpen && n > 0 && headers.sectors[0] > 0) {
        // Given up: a new file starts here before any end was seen.
        currentStart = headers.sectors[0];
        result.end = headers.sectors[0] - 1;
        result.pair = headers.firstPair;
        result.type = headers.firstPair >= 0 ? table[headers.firstPair].type : -1;
    }
    return result;
}

int ClassifyCompound(Session& session, int& type, std::uint64_t start, std::uint64_t end) {
    if (end < start || type < 0 || type > 6) return 0;
    std::vector<std::uint8_t> head(10 * 512, 0);
    session.Read(start, 10, head.data());
    const std::span<const std::uint8_t> bytes(head);
    if (Equal(bytes, 2080, kExcel5)) type = kRawExcel;
    else if (Equal(bytes, 4768, kExcelName)) type = kRawExcel;
    else if (Equal(bytes, 1152, kPowerPointStream)) type = kRawPowerPoint;
    return 1;
}

}  // namespace salvora
