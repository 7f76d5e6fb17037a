// TIFF and the camera raws built on it (CR2, NEF, ARW, DNG): the file ends
// at the largest offset plus length of anything its IFDs point at (strips,
// tiles, thumbnails, values, sub-IFDs, EXIF and GPS IFDs, the IFDs
// themselves).
#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

#include "raw/media_extent.h"

namespace salvora {

namespace {

// Bounds for damaged input: exceeding either ends the walk with false, and the end found so far
// still counts.
constexpr int kMaxIfds = 256;
constexpr std::uint32_t kMaxEntries = 4096;

class Tiff {
public:
    Tiff(const ExtentSource& src, bool big) : in_(src), big_(big) {}

    std::uint16_t U16(std::uint64_t at, bool& ok) { return big_ ? in_.Be16(at, ok) : in_.Le16(at, ok); }
    std::uint32_t U32(std::uint64_t at, bool& ok) { return big_ ? in_.Be32(at, ok) : in_.Le32(at, ok); }

    // Walks the IFD at `at` and the chain and sub-IFDs from it; false when
    // one cannot be read.
    bool Walk(std::uint32_t first) {
        // A stack takes the place of recursion. A false return keeps what end_ has reached, and
        // ParseTiffExtent then sets the flag in its result.
        std::vector<std::uint32_t> todo{first};
        while (!todo.empty()) {
            const std::uint32_t at = todo.back();
            todo.pop_back();
            if (at == 0) continue;
            if (at < 8) return false;
            if (!seen_.insert(at).second) continue;  // a loop or a shared IFD
            if (seen_.size() > kMaxIfds) return false;
            bool ok = true;
            const std::uint16_t count = U16(at, ok);
            if (!ok || count == 0 || count > kMaxEntries) return false;
            // Two bytes of count, twelve per entry and four for the next IFD's offset: ten entries
            // at 8 take 126 bytes and end at 134.
            Extend(at, 2 + 12u * count + 4);
            std::vector<std::uint32_t> strips, stripBytes, tiles, tileBytes;
            std::uint32_t jpegAt = 0, jpegLen = 0;
            std::uint16_t prevTag = 0;
            for (std::uint32_t i = 0; i < count; ++i) {
                const std::uint64_t e = at + 2 + 12ull * i;
                const std::uint16_t tag = U16(e, ok), type = U16(e + 2, ok);
                const std::uint32_t n = U32(e + 4, ok);
                if (!ok) return false;
                // tags_ counts entries over all IFDs, so order is not enforced among the first
                // nine read; from the tenth on, a tag not above its predecessor in the same IFD
                // ends the walk.
                if (i > 0 && tag <= prevTag && tags_ > 8) return false;  // entries are sorted
                prevTag = tag;
                ++tags_;
                // Bytes per element, indexed by field type; entries of type 0 or above 13 are
                // counted but otherwise skipped.
                static const std::uint8_t kSizes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
                if (type == 0 || type >= sizeof kSizes) continue;
                const std::uint64_t bytes = std::uint64_t(kSizes[type]) * n;
                // Up to four bytes sit in the entry itself; for more, the entry holds their
                // offset. Two values of type 3 (4 bytes) are read at e + 8, three (6 bytes)
                // through the offset there.
                const std::uint64_t valueAt = bytes <= 4 ? e + 8 : U32(e + 8, ok);
                if (bytes > 4) Extend(valueAt, bytes);
                // Type 3 is read as 16 bits and every other type as 32. No more than 65,536 values
                // are taken, so a huge n cannot exhaust memory.
                auto values = [&](std::vector<std::uint32_t>& out) {
                    for (std::uint32_t k = 0; k < n && k < 65536 && ok; ++k)
                        out.push_back(type == 3 ? U16(valueAt + 2ull * k, ok) : U32(valueAt + 4ull * k, ok));
                };
                switch (tag) {
                    case 273: values(strips); break;
                    case 279: values(stripBytes); break;
                    case 324: values(tiles); break;
                    case 325: values(tileBytes); break;
                    case 513: jpegAt = U32(e + 8, ok); break;
                    case 514: jpegLen = U32(e + 8, ok); break;
                    case 330: {  // sub-IFDs
                        std::vector<std::uint32_t> subs;
                        values(subs);
                        todo.insert(todo.end(), subs.begin(), subs.end());
                        break;
                    }
                    case 34665: case 34853: case 40965: todo.push_back(U32(e + 8, ok)); break;
                    case 271: {  // the camera's maker
                        char make[16] = {};
                        in_.Get(valueAt, reinterpret_cast<std::uint8_t*>(make), std::min<std::uint64_t>(bytes, 15));
                        if (std::strncmp(make, "NIKON", 5) == 0) maker_ = "NEF";
                        else if (std::strncmp(make, "SONY", 4) == 0) maker_ = "ARW";
                        break;
                    }
                    case 50706: dng_ = true; break;
                    default: break;
                }
                if (!ok) return false;
            }
            // Offsets and lengths come from separate entries, so they can be paired by index only
            // once the whole IFD is read; the shorter list sets the number of pairs.
            for (std::size_t k = 0; k < strips.size() && k < stripBytes.size(); ++k) Extend(strips[k], stripBytes[k]);
            for (std::size_t k = 0; k < tiles.size() && k < tileBytes.size(); ++k) Extend(tiles[k], tileBytes[k]);
            if (jpegAt && jpegLen) Extend(jpegAt, jpegLen);
            // The next IFD of the chain; a 0 ends it and is skipped when popped. Pushed last, it
            // is walked before the sub-IFDs.
            todo.push_back(U32(at + 2 + 12ull * count, ok));
            if (!ok) return false;
        }
        return true;
    }

    void Extend(std::uint64_t at, std::uint64_t len) { end_ = std::max(end_, at + len); }
    std::uint64_t end() const { return end_; }
    const char* stem(bool cr2) const { return dng_ ? "DNG" : cr2 ? "CR2" : maker_; }

private:
    SourceCursor in_;
    bool big_;
    std::set<std::uint32_t> seen_;
    // Starts at the 8-byte header. The first IFD lies at 8 or later, so end_ passes its offset
    // only when Walk accepted that IFD's entry count.
    std::uint64_t end_ = 8;
    std::uint64_t tags_ = 0;
    bool dng_ = false;
    const char* maker_ = nullptr;
};

}  // namespace

std::optional<MediaExtent> ParseTiffExtent(const ExtentSource& source) {
    std::uint8_t h[12];
    if (!source.Read(0, h, 8)) return std::nullopt;
    const bool little = h[0] == 'I' && h[1] == 'I' && h[2] == 42 && h[3] == 0;
    const bool big = h[0] == 'M' && h[1] == 'M' && h[2] == 0 && h[3] == 42;
    if (!little && !big) return std::nullopt;
    const bool cr2 = source.Read(8, h + 8, 2) && h[8] == 'C' && h[9] == 'R';
    Tiff tiff(source, big);
    bool ok = true;
    const std::uint32_t first = tiff.U32(4, ok);
    if (!ok || first < 8 || first >= source.limit) return std::nullopt;
    const bool whole = tiff.Walk(first);
    // The first IFD cut away or overwritten: a TIFF all the same, of unknown end.
    if (tiff.end() <= first) return source.hint > 8 ? std::optional(MediaExtent{source.hint, true, tiff.stem(cr2)}) : std::nullopt;
    // Something points past the range: the extent is cut to the limit and flagged, as is one from
    // an incomplete walk.
    if (tiff.end() > source.limit) return MediaExtent{source.limit, true, tiff.stem(cr2)};
    return MediaExtent{tiff.end(), !whole, tiff.stem(cr2)};
}

}  // namespace salvora
