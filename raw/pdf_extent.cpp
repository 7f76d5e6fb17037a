// PDF: from %PDF to the last %%EOF whose startxref points at a
// cross-reference table or stream inside the file. Incremental updates add
// later %%EOF lines, so the search goes on a while past each one found. A
// linearized file states its length in its first object.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "raw/media_extent.h"

namespace salvora {

namespace {

// Past the last good end, this much more is searched for a later one.
constexpr std::uint64_t kSearchOn = 1 << 20;

bool Space(std::uint8_t c) { return c == ' ' || c == '\r' || c == '\n' || c == '\t' || c == '\f' || c == 0; }

// The number after "startxref" in the bytes before a %%EOF at `eof`.
bool StartXref(SourceCursor& in, std::uint64_t eof, std::uint64_t& value) {
    const std::uint64_t from = eof > 64 ? eof - 64 : 0;
    std::string tail(static_cast<std::size_t>(eof - from), '\0');
    if (!in.Get(from, reinterpret_cast<std::uint8_t*>(tail.data()), tail.size())) return false;
    const std::size_t at = tail.rfind("startxref");
    if (at == std::string::npos) return false;
    std::size_t i = at + 9;
    while (i < tail.size() && Space(static_cast<std::uint8_t>(tail[i]))) ++i;
    if (i == tail.size() || tail[i] < '0' || tail[i] > '9') return false;
    value = 0;
    for (; i < tail.size() && tail[i] >= '0' && tail[i] <= '9'; ++i) {
        if (value > (std::uint64_t(1) << 40)) return false;
        value = value * 10 + std::uint64_t(tail[i] - '0');
    }
    while (i < tail.size() && Space(static_cast<std::uint8_t>(tail[i]))) ++i;
    return i == tail.size();
}

// "xref" or an object "N G obj" holding /XRef at offset x.
bool XrefAt(SourceCursor& in, std::uint64_t x) {
    char b[256] = {};
    std::size_t n = 0;
    while (n < sizeof b - 1) {
        const int c = in.Byte(x + n);
        if (c < 0) break;
        b[n++] = static_cast<char>(c);
    }
    const std::string s(b, n);
    if (s.compare(0, 4, "xref") == 0) return true;
    const std::size_t obj = s.find(" obj");
    return obj != std::string::npos && obj < 24 && s[0] >= '0' && s[0] <= '9' && s.find("/XRef") != std::string::npos;
}

// An end of line after %%EOF belongs to the file.
std::uint64_t AfterEol(SourceCursor& in, std::uint64_t at) {
    if (in.Byte(at) == '\r') ++at;
    if (in.Byte(at) == '\n') ++at;
    return at;
}

}  // namespace

std::optional<MediaExtent> ParsePdfExtent(const ExtentSource& source) {
    SourceCursor in(source);
    char head[1024] = {};
    std::size_t headLen = 0;
    while (headLen < sizeof head - 1) {
        const int c = in.Byte(headLen);
        if (c < 0) break;
        head[headLen++] = static_cast<char>(c);
    }
    if (headLen < 8 || std::memcmp(head, "%PDF-", 5) != 0 || (head[5] != '1' && head[5] != '2') || head[6] != '.')
        return std::nullopt;
    // A linearized file: /L gives the length.
    const std::string first(head, headLen);
    const std::size_t lin = first.find("/Linearized");
    if (lin != std::string::npos) {
        const std::size_t l = first.find("/L ", lin);
        if (l != std::string::npos) {
            std::uint64_t length = 0;
            std::size_t i = l + 3;
            for (; i < first.size() && first[i] >= '0' && first[i] <= '9' && length < (std::uint64_t(1) << 40); ++i)
                length = length * 10 + std::uint64_t(first[i] - '0');
            std::uint64_t x = 0;
            if (length > 16 && length <= source.limit) {
                // The last %%EOF lies within the file's last bytes.
                char tail[40] = {};
                const std::uint64_t from = length > 32 ? length - 32 : 0;
                if (in.Get(from, reinterpret_cast<std::uint8_t*>(tail), static_cast<std::size_t>(length - from)) &&
                    std::string(tail, static_cast<std::size_t>(length - from)).find("%%EOF") != std::string::npos)
                    return MediaExtent{length, false, nullptr};
            }
            (void)x;
        }
    }
    std::uint64_t good = 0, loose = 0;
    static const char kEof[] = "%%EOF";
    for (std::uint64_t pos = 0; pos < source.limit;) {
        if (good != 0 && pos > good + kSearchOn) break;
        const std::span<const std::uint8_t> have = in.At(pos);
        if (have.empty()) break;
        // A sector that starts another PDF ends the search.
        if (pos > 0 && pos % 512 == 0 && have.size() >= 5 && std::memcmp(have.data(), "%PDF-", 5) == 0) break;
        const std::size_t span = std::min<std::size_t>(have.size(), 512 - static_cast<std::size_t>(pos % 512));
        const auto* hit = static_cast<const std::uint8_t*>(std::memchr(have.data(), '%', span));
        if (!hit) {
            pos += span;
            continue;
        }
        const std::uint64_t at = pos + static_cast<std::uint64_t>(hit - have.data());
        char m[5];
        if (in.Get(at, reinterpret_cast<std::uint8_t*>(m), 5) && std::memcmp(m, kEof, 5) == 0) {
            std::uint64_t x = 0;
            const std::uint64_t end = AfterEol(in, at + 5);
            loose = end;
            if (StartXref(in, at, x) && x > 8 && x < at && XrefAt(in, x)) good = end;
        }
        pos = at + 1;
    }
    if (good) return MediaExtent{good, false, nullptr};
    if (loose) return MediaExtent{loose, true, nullptr};
    const std::uint64_t end = source.hint ? source.hint : std::min<std::uint64_t>(source.limit, kSearchOn);
    return MediaExtent{end, true, nullptr};
}

}  // namespace salvora
