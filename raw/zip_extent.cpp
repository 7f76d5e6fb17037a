/*
 * Measures a ZIP archive by walking it from offset 0 of the source and accepts it only when its
 * parts agree. Parser::Run moves one position through the local entries, the central directory and
 * the closing records, and a helper that takes pos by reference leaves it past what it read.
 * LocalEntry collects the header offsets in locals_, which CentralEntry then searches, so the
 * local entries must be walked first. A failed read or a mismatch ends the parse with no result,
 * not with a partial length.
 */
#include "raw/zip_extent.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/le_view.h"
#include "raw/deflate_end.h"

namespace salvora {

namespace {

// Signatures as read little-endian: the bytes 50 4B 03 04 give 0x04034B50.
constexpr std::uint32_t kLocalSig = 0x04034B50;
constexpr std::uint32_t kCentralSig = 0x02014B50;
constexpr std::uint32_t kDescriptorSig = 0x08074B50;
constexpr std::uint32_t kDigitalSignatureSig = 0x05054B50;
constexpr std::uint32_t kZip64EndSig = 0x06064B50;
constexpr std::uint32_t kZip64LocatorSig = 0x07064B50;
constexpr std::uint32_t kEndSig = 0x06054B50;
// A size, offset, count or disk field of all ones says that the real value is in a ZIP64
// structure.
constexpr std::uint32_t kEscape32 = 0xFFFFFFFF;
constexpr std::uint16_t kEscape16 = 0xFFFF;
constexpr std::uint16_t kFlagEncrypted = 0x0001;
constexpr std::uint16_t kFlagDescriptor = 0x0008;
constexpr std::uint16_t kStored = 0, kDeflated = 8;
// An archive of more entries than this is not believed.
constexpr std::uint64_t kMaxEntries = std::uint64_t(1) << 22;
// A stored member written as a stream has no length of its own before its
// descriptor; it is looked for this far at most.
constexpr std::uint64_t kMaxStoredSearch = std::uint64_t(64) << 20;

class Parser {
public:
    explicit Parser(const ExtentSource& src) : src_(src) {}

    std::optional<ZipExtent> Run() {
        std::uint64_t pos = 0;
        // Local entries must follow one another without gaps, since each is looked for exactly
        // where the last one ended; the first central signature ends the loop and any other value
        // fails.
        for (;;) {
            const auto sig = U32(pos);
            if (!sig) return std::nullopt;
            if (*sig == kCentralSig) break;
            if (*sig != kLocalSig || locals_.size() >= kMaxEntries || !LocalEntry(pos)) return std::nullopt;
        }
        if (locals_.empty()) return std::nullopt;

        // The central directory names exactly the local entries walked.
        const std::uint64_t cdStart = pos;
        std::uint64_t count = 0;
        bool contentTypes = false, word = false, sheet = false, slides = false;
        while (U32(pos) == kCentralSig) {
            if (++count > locals_.size()) return std::nullopt;
            std::string name;
            if (!CentralEntry(pos, name)) return std::nullopt;
            contentTypes = contentTypes || name == "[Content_Types].xml";
            word = word || name == "word/document.xml";
            sheet = sheet || name == "xl/workbook.xml";
            slides = slides || name == "ppt/presentation.xml";
        }
        if (count != locals_.size()) return std::nullopt;
        // Taken before the digital signature is skipped, so the size compared with the end records
        // leaves that block out.
        const std::uint64_t cdEnd = pos;
        const std::uint64_t cdSize = cdEnd - cdStart;

        if (U32(pos) == kDigitalSignatureSig) {
            std::vector<std::uint8_t> b(6);
            if (!src_.Read(pos, b)) return std::nullopt;
            pos += 6 + LeView(b).u16(4);
        }
        bool zip64 = false;
        if (U32(pos) == kZip64EndSig) {
            std::vector<std::uint8_t> b(56), loc(20);
            if (!src_.Read(pos, b)) return std::nullopt;
            const LeView v(b);
            const std::uint64_t recordSize = v.u64(4);
            // The record's size field leaves out its own first 12 bytes, so the fixed 56 bytes
            // give the minimum of 44, and the next record is at pos + 12 + recordSize. Refusing
            // sizes above the limit keeps that sum from wrapping.
            if (recordSize < 44 || recordSize > src_.limit || v.u32(16) != 0 || v.u32(20) != 0 ||
                v.u64(24) != count || v.u64(32) != count || v.u64(40) != cdSize || v.u64(48) != cdStart)
                return std::nullopt;
            const std::uint64_t recordAt = pos;
            pos += 12 + recordSize;
            if (pos > src_.limit || U32(pos) != kZip64LocatorSig || !src_.Read(pos, loc)) return std::nullopt;
            const LeView l(loc);
            if (l.u32(4) != 0 || l.u64(8) != recordAt || l.u32(16) > 1) return std::nullopt;
            pos += 20;
            zip64 = true;
        }
        std::vector<std::uint8_t> end(22);
        if (U32(pos) != kEndSig || !src_.Read(pos, end)) return std::nullopt;
        const LeView e(end);
        // An escaped field is accepted only after a ZIP64 record whose values were already
        // compared: with 70,000 entries, the 16-bit count must be 0xFFFF and zip64 set.
        auto same16 = [&](std::uint16_t field, std::uint64_t value) {
            return field == value || (zip64 && field == kEscape16);
        };
        auto same32 = [&](std::uint32_t field, std::uint64_t value) {
            return field == value || (zip64 && field == kEscape32);
        };
        if (!same16(e.u16(4), 0) || !same16(e.u16(6), 0) || !same16(e.u16(8), count) || !same16(e.u16(10), count) ||
            !same32(e.u32(12), cdSize) || !same32(e.u32(16), cdStart))
            return std::nullopt;
        ZipExtent result;
        // 22 fixed bytes and the comment: an end record at 1000 with a 5-byte comment gives a
        // length of 1027.
        result.length = pos + 22 + e.u16(20);
        if (result.length > src_.limit) return std::nullopt;
        result.entries = count;
        if (contentTypes)
            result.content = word    ? ZipContent::WordprocessingML
                             : sheet ? ZipContent::SpreadsheetML
                             : slides ? ZipContent::PresentationML
                                      : ZipContent::Plain;
        return result;
    }

private:
    // Empty when the read fails. An empty optional equals no signature, so callers compare the
    // result directly and a short source counts as a mismatch.
    std::optional<std::uint32_t> U32(std::uint64_t pos) const {
        std::uint8_t b[4];
        if (!src_.Read(pos, b, 4)) return std::nullopt;
        return LeView(b, 4).u32(0);
    }

    // The ZIP64 extra field (tag 1) among the extra fields, or an empty view.
    static LeView Zip64Extra(const LeView& extra) {
        // Each field is a 2-byte tag, a 2-byte size and its data; one that runs past the end
        // yields the empty view.
        for (std::size_t off = 0; extra.has(off, 4);) {
            const std::uint16_t tag = extra.u16(off), size = extra.u16(off + 2);
            if (!extra.has(off + 4, size)) return LeView();
            if (tag == 1) return extra.sub(off + 4, size);
            off += 4 + size;
        }
        return LeView();
    }

    // One local entry at pos: its header, data and descriptor; pos moves past them.
    bool LocalEntry(std::uint64_t& pos) {
        std::vector<std::uint8_t> head(30);
        if (!src_.Read(pos, head)) return false;
        const LeView h(head);
        const std::uint16_t flags = h.u16(6), method = h.u16(8), nameLen = h.u16(26), extraLen = h.u16(28);
        std::uint64_t csize = h.u32(18), usize = h.u32(22);
        std::vector<std::uint8_t> extraBytes(extraLen);
        if (!src_.Read(pos + 30 + nameLen, extraBytes)) return false;
        const LeView z64 = Zip64Extra(LeView(extraBytes));
        const bool zip64 = z64.size() > 0;
        if (csize == kEscape32 || usize == kEscape32) {
            // Both sizes are there, the original one first.
            if (z64.size() < 16) return false;
            usize = z64.u64(0);
            csize = z64.u64(8);
        }
        const std::uint64_t dataStart = pos + 30 + nameLen + extraLen;
        // Positions only move forward, so locals_ stays sorted, as the binary search in
        // CentralEntry requires.
        locals_.push_back(pos);
        if (!(flags & kFlagDescriptor)) {
            // The min keeps the subtraction from wrapping when dataStart is past the limit: with
            // limit 1000 and dataStart 1040 nothing remains, so a csize above 0 fails here and 0
            // fails at the return.
            if (csize > src_.limit - std::min(src_.limit, dataStart)) return false;
            pos = dataStart + csize;
            return pos <= src_.limit;
        }

        // Sizes after the data: known already when the writer also put them
        // first, else found from the data itself.
        std::optional<std::uint64_t> expanded;
        if (csize == 0) {
            // With no size given, the end must come from the data itself, which is not attempted
            // for encrypted members or for methods other than stored and deflated.
            if (flags & kFlagEncrypted) return false;
            if (method == kDeflated) {
                auto end = FindDeflateEnd(src_, dataStart, src_.limit);
                if (!end) return false;
                csize = end->compressed;
                expanded = end->uncompressed;
            } else if (method == kStored) {
                auto found = FindStoredDescriptor(dataStart);
                if (!found) return false;
                csize = *found;
            } else {
                return false;
            }
        }
        if (csize > src_.limit - std::min(src_.limit, dataStart)) return false;
        std::uint64_t d = dataStart + csize;
        if (U32(d) == kDescriptorSig) d += 4;
        std::vector<std::uint8_t> desc(20, 0);
        const std::size_t avail = static_cast<std::size_t>(std::min<std::uint64_t>(20, src_.limit - std::min(src_.limit, d)));
        if (avail < 12 || !src_.Read(d, desc.data(), avail)) return false;
        const LeView v(desc.data(), avail);
        // The 4-byte form unless the entry uses ZIP64 sizes.
        if (!zip64 && v.u32(4) == csize && (!expanded || v.u32(8) == *expanded)) {
            pos = d + 12;
        } else if (avail >= 20 && v.u64(4) == csize && (!expanded || v.u64(12) == *expanded)) {
            pos = d + 20;
        } else if (zip64 && v.u32(4) == csize && (!expanded || v.u32(8) == *expanded)) {
            pos = d + 12;
        } else {
            return false;
        }
        return pos <= src_.limit;
    }

    // A stored member of unknown length: the first descriptor signature whose
    // compressed size equals its distance from the data.
    std::optional<std::uint64_t> FindStoredDescriptor(std::uint64_t dataStart) const {
        const std::uint64_t stop = std::min(src_.limit, dataStart + kMaxStoredSearch);
        // The 24 extra bytes fit the longest descriptor: signature, CRC and two 8-byte sizes. Each
        // full read advances by 65,536, so a descriptor cut off by the buffer's end is seen whole
        // in the next read.
        std::vector<std::uint8_t> buf(64 * 1024 + 24);
        for (std::uint64_t at = dataStart; at < stop;) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), stop - at));
            if (n < 16 || !src_.Read(at, buf.data(), n)) return std::nullopt;
            const LeView v(buf.data(), n);
            for (std::size_t i = 0; i + 16 <= n; ++i) {
                if (buf[i] != 0x50 || v.u32(i) != kDescriptorSig) continue;
                // Stored data may itself contain the signature, so the size must match too: with
                // data at 100 and a signature at 600, only a size field of 500 is accepted.
                const std::uint64_t dist = at + i - dataStart;
                if (v.u32(i + 8) == dist) return dist;
                if (v.has(i + 16, 8) && v.u64(i + 8) == dist) return dist;
            }
            if (n < buf.size()) break;
            at += n - 24;
        }
        return std::nullopt;
    }

    // One central directory entry at pos; pos moves past it.
    bool CentralEntry(std::uint64_t& pos, std::string& name) {
        std::vector<std::uint8_t> head(46);
        if (!src_.Read(pos, head)) return false;
        const LeView h(head);
        const std::uint16_t nameLen = h.u16(28), extraLen = h.u16(30), commentLen = h.u16(32);
        std::vector<std::uint8_t> rest(std::size_t(nameLen) + extraLen);
        if (!src_.Read(pos + 46, rest)) return false;
        name.assign(rest.begin(), rest.begin() + nameLen);
        std::uint64_t disk = h.u16(34), offset = h.u32(42);
        if (offset == kEscape32 || disk == kEscape16) {
            // ZIP64 values in order, each present only where the field is escaped.
            const LeView z = Zip64Extra(LeView(rest.data() + nameLen, extraLen));
            std::size_t at = 0;
            // Escaped sizes come before the offset and must be stepped over: with both sizes and
            // the offset escaped, the offset is at byte 16 and the disk number at 24.
            if (h.u32(24) == kEscape32) at += 8;
            if (h.u32(20) == kEscape32) at += 8;
            if (offset == kEscape32) {
                if (!z.has(at, 8)) return false;
                offset = z.u64(at);
                at += 8;
            }
            if (disk == kEscape16) {
                if (!z.has(at, 4)) return false;
                disk = z.u32(at);
            }
        }
        if (disk != 0 || !std::binary_search(locals_.begin(), locals_.end(), offset)) return false;
        pos += 46 + std::uint64_t(nameLen) + extraLen + commentLen;
        return pos <= src_.limit;
    }

    const ExtentSource& src_;
    std::vector<std::uint64_t> locals_;  // offsets of the local headers, increasing
};

}  // namespace

// Each call needs a new Parser, because locals_ is never cleared.
std::optional<ZipExtent> ParseZipExtent(const ExtentSource& source) { return Parser(source).Run(); }

}  // namespace salvora
