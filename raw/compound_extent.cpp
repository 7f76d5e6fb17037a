/*
 * Follows a compound document's own tables and takes its length from the highest sector they use.
 * Run works in a fixed order, since each step reads through what the one before has loaded:
 * header, allocation table, directory, mini stream, then the tree of streams. The chains of
 * regular sectors mark what they take in one shared map, so a loop or a sector claimed twice ends
 * the parse. The first inconsistency gives no result. The state is not reset, so a Parser is good
 * for one Run.
 */
#include "raw/compound_extent.h"

#include <algorithm>
#include <string>
#include <vector>

#include "base/le_view.h"

namespace salvora {

namespace {

// The highest number that can name a sector; the values above it are marks, such as those below.
constexpr std::uint32_t kMaxRegularSector = 0xFFFFFFFA;
constexpr std::uint32_t kDifatSector = 0xFFFFFFFC;
constexpr std::uint32_t kFatSector = 0xFFFFFFFD;
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr std::uint32_t kNoStream = 0xFFFFFFFF;
// The header's list starts at byte 76, and 109 entries of four bytes fill it exactly to 512.
constexpr std::uint32_t kHeaderDifatEntries = 109;
constexpr std::uint32_t kMiniSectorBytes = 64;
constexpr std::uint32_t kMiniStreamCutoff = 4096;
constexpr std::uint32_t kDirEntryBytes = 128;
// Tables larger than these are not believed: 16 Mi allocation entries describe
// an 8 GiB file of 512-byte sectors, far beyond what office programs write.
constexpr std::uint64_t kMaxFatEntries = std::uint64_t(16) << 20;
// At 128 bytes an entry, this bounds the directory held in memory to 128 MiB.
constexpr std::uint64_t kMaxDirEntries = std::uint64_t(1) << 20;

// Rounds up without adding unit - 1 first, which could overflow: 1000 bytes in units of 512 give
// 2.
std::uint64_t CeilDiv(std::uint64_t v, std::uint64_t unit) { return v / unit + (v % unit != 0); }

class Parser {
public:
    explicit Parser(const ExtentSource& src) : src_(src) {}

    std::optional<CompoundExtent> Run() {
        std::vector<std::uint8_t> head(512);
        if (!src_.Read(0, head)) return std::nullopt;
        const LeView h(head);
        static const std::uint8_t kSig[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
        if (!h.matches(0, kSig)) return std::nullopt;
        const std::uint16_t major = h.u16(26), shift = h.u16(30);
        // The byte order mark, the mini sector shift (6, for 64 bytes) and the cutoff are fixed
        // values in this format, so they serve as further signature.
        if (h.u16(28) != 0xFFFE || h.u16(32) != 6 || h.u32(56) != kMiniStreamCutoff) return std::nullopt;
        // Version 3 goes with 512-byte sectors and version 4 with 4096; other pairs are refused.
        if (!((major == 3 && shift == 9) || (major == 4 && shift == 12))) return std::nullopt;
        v3_ = major == 3;
        ss_ = 1u << shift;
        perSector_ = ss_ / 4;
        // Sector n lies at (n + 1) * sector size: the header takes one sector.
        if (src_.limit < 2 * std::uint64_t(ss_)) return std::nullopt;
        // The division drops a partial sector at the end. A range of 10240 bytes with 512-byte
        // sectors holds 19 after the header, numbered 0 to 18.
        sectorsInRange_ = src_.limit / ss_ - 1;

        const std::uint32_t fatCount = h.u32(44), dirStart = h.u32(48), miniFatStart = h.u32(60),
                            miniFatCount = h.u32(64), difatStart = h.u32(68), difatCount = h.u32(72);
        if (fatCount == 0 || std::uint64_t(fatCount) * perSector_ > kMaxFatEntries) return std::nullopt;
        // The table's sectors are distinct sectors of the range (checked as
        // they are used), so a larger count is damage, not a reason to
        // reserve tens of megabytes.
        if (fatCount > sectorsInRange_) return std::nullopt;
        // The last slot of a DIFAT sector links to the next one, so a 512-byte sector adds 127
        // entries, not 128. With one such sector the header may claim at most 109 + 127 = 236
        // table sectors.
        if (std::uint64_t(fatCount) > kHeaderDifatEntries + std::uint64_t(difatCount) * (perSector_ - 1))
            return std::nullopt;

        // The sectors of the allocation table: 109 in the header, the rest in
        // the chain of DIFAT sectors.
        std::vector<std::uint32_t> fatSectors, difatSectors;
        for (std::uint32_t i = 0; i < kHeaderDifatEntries && fatSectors.size() < fatCount; ++i)
            fatSectors.push_back(h.u32(76 + 4 * i));
        std::vector<std::uint8_t> buf(ss_);
        for (std::uint32_t d = difatStart; fatSectors.size() < fatCount;) {
            // The count from the header bounds this walk, so a chain that loops still ends. The
            // sectors can be marked as used only later, since the map is sized from the allocation
            // table.
            if (difatSectors.size() >= difatCount || !ReadSector(d, buf)) return std::nullopt;
            difatSectors.push_back(d);
            const LeView v(buf);
            for (std::uint32_t i = 0; i + 1 < perSector_ && fatSectors.size() < fatCount; ++i)
                fatSectors.push_back(v.u32(4 * i));
            d = v.u32(4 * (perSector_ - 1));
        }

        fat_.reserve(std::size_t(fatCount) * perSector_);
        // The sectors must be read in list order: an entry's position in fat_ is the number of the
        // sector it describes.
        for (std::uint32_t s : fatSectors) {
            if (!ReadSector(s, buf)) return std::nullopt;
            const LeView v(buf);
            for (std::uint32_t i = 0; i < perSector_; ++i) fat_.push_back(v.u32(4 * i));
        }
        // Sized to the smaller of the table and the range, so a sector that passes Use has an
        // entry in fat_ and lies inside the range.
        used_.assign(std::min<std::uint64_t>(fat_.size(), sectorsInRange_), false);
        // The table marks its own sectors; a table that does not is no table.
        for (std::uint32_t s : fatSectors)
            if (!Use(s) || fat_[s] != kFatSector) return std::nullopt;
        for (std::uint32_t s : difatSectors)
            if (!Use(s) || fat_[s] != kDifatSector) return std::nullopt;

        // Directory.
        std::vector<std::uint32_t> dirChain;
        if (!Chain(dirStart, &dirChain) || dirChain.empty()) return std::nullopt;
        const std::uint64_t entries = std::uint64_t(dirChain.size()) * (ss_ / kDirEntryBytes);
        if (entries > kMaxDirEntries) return std::nullopt;
        // Directory sectors may be scattered over the file; they are copied into one block so that
        // entry i lies at i * 128.
        dir_.resize(std::size_t(dirChain.size()) * ss_);
        for (std::size_t i = 0; i < dirChain.size(); ++i) {
            if (!ReadSector(dirChain[i], buf)) return std::nullopt;
            std::copy(buf.begin(), buf.end(), dir_.begin() + static_cast<std::ptrdiff_t>(i * ss_));
        }
        const LeView dir(dir_);
        if (dir.u8(66) != 5) return std::nullopt;  // entry 0 is the root
        // In the root entry, the size field and the start sector describe the mini stream.
        const std::uint64_t miniStreamSize = Size(dir, 0);
        if (miniStreamSize > src_.limit) return std::nullopt;

        // Mini stream (in the root's chain) and its allocation table.
        std::uint64_t count = 0;
        if (miniStreamSize > 0) {
            // Only the number of sectors matters here. A chain may be longer than the size needs,
            // but not shorter.
            if (!Chain(dir.u32(116), nullptr, &count) || count < CeilDiv(miniStreamSize, ss_)) return std::nullopt;
        }
        std::vector<std::uint32_t> miniFatChain;
        if (miniFatCount > 0) {
            // Here the length must match the header's count exactly.
            if (!Chain(miniFatStart, &miniFatChain) || miniFatChain.size() != miniFatCount) return std::nullopt;
        }
        for (std::uint32_t s : miniFatChain) {
            if (!ReadSector(s, buf)) return std::nullopt;
            const LeView v(buf);
            for (std::uint32_t i = 0; i < perSector_; ++i) miniFat_.push_back(v.u32(4 * i));
        }
        // Limited both by the table's entries and by what the mini stream holds, with a partial
        // last mini sector counted: 100 bytes make 2.
        miniUsed_.assign(std::min<std::uint64_t>(miniFat_.size(), CeilDiv(miniStreamSize, kMiniSectorBytes)), false);

        // Every stream reached from the root: its chain must hold its size.
        CompoundExtent result;
        std::vector<bool> seen(std::size_t(entries), false);
        struct Visit {
            std::uint32_t index;
            int depth;
        };
        // A stack of its own replaces recursion, because a damaged tree can be as deep as it has
        // entries. It starts with the root's child.
        std::vector<Visit> stack{{dir.u32(76), 1}};
        bool word = false, excel = false, slides = false;
        while (!stack.empty()) {
            const Visit at = stack.back();
            stack.pop_back();
            if (at.index == kNoStream) continue;
            // The root cannot be reached again, and an entry met twice means the tree has a loop
            // or a shared branch.
            if (at.index == 0 || at.index >= entries || seen[at.index]) return std::nullopt;
            seen[at.index] = true;
            const std::size_t e = std::size_t(at.index) * kDirEntryBytes;
            const std::uint8_t type = dir.u8(e + 66);
            const std::uint16_t nameBytes = dir.u16(e + 64);
            // Type 1 is a storage and type 2 a stream. The name length is in bytes of UTF-16 with
            // the terminator, hence even and from 2 to 64.
            if ((type != 1 && type != 2) || nameBytes < 2 || nameBytes > 64 || nameBytes % 2 != 0) return std::nullopt;
            // Both siblings are at this entry's depth; only the child of a storage lies one
            // deeper.
            stack.push_back({dir.u32(e + 68), at.depth});
            stack.push_back({dir.u32(e + 72), at.depth});
            if (type == 1) {
                stack.push_back({dir.u32(e + 76), at.depth + 1});
                continue;
            }
            const std::uint64_t size = Size(dir, e);
            if (size > src_.limit) return std::nullopt;
            // The size decides which table the start sector refers to. 4096 bytes take 8 regular
            // sectors of 512, while 4095 bytes take 64 mini sectors.
            if (size >= kMiniStreamCutoff) {
                if (!Chain(dir.u32(e + 116), nullptr, &count) || count < CeilDiv(size, ss_)) return std::nullopt;
            } else if (size > 0) {
                if (!MiniChain(dir.u32(e + 116), CeilDiv(size, kMiniSectorBytes))) return std::nullopt;
            }
            // Deeper streams belong to embedded objects, so a workbook inside a Word document does
            // not make it an Excel file.
            if (at.depth == 1) {
                const std::string name = Name(dir, e, nameBytes);
                word = word || name == "WordDocument";
                excel = excel || name == "Workbook" || name == "Book";
                slides = slides || name == "PowerPoint Document";
            }
        }
        // When several of the names are present, Word goes before Excel and Excel before
        // PowerPoint.
        result.kind = word ? CompoundKind::Word
                      : excel ? CompoundKind::Excel
                      : slides ? CompoundKind::PowerPoint
                               : CompoundKind::Other;
        // One sector is added for the header and one because numbering starts at 0: with 18 as the
        // highest sector, 20 * 512 = 10240 bytes. Free sectors after the last used one are left
        // out.
        result.length = (std::uint64_t(maxUsed_) + 2) * ss_;
        if (result.length > src_.limit) return std::nullopt;
        return result;
    }

private:
    bool ReadSector(std::uint32_t n, std::vector<std::uint8_t>& buf) {
        return n <= kMaxRegularSector && n < sectorsInRange_ && src_.Read((std::uint64_t(n) + 1) * ss_, buf);
    }

    // Marks a sector as taken; a sector taken twice means a loop or two
    // chains sharing a sector.
    bool Use(std::uint32_t n) {
        // The size test also turns away the special marks, so callers may pass a table entry
        // unchecked.
        if (n >= used_.size() || used_[n]) return false;
        used_[n] = true;
        maxUsed_ = std::max(maxUsed_, n);
        return true;
    }

    // Follows a chain of the allocation table to its end mark.
    bool Chain(std::uint32_t first, std::vector<std::uint32_t>* out, std::uint64_t* count = nullptr) {
        std::uint64_t n = 0;
        // Each step takes a sector not used before, so the walk must end. Use also proves s is a
        // valid index before the loop reads fat_[s]. A chain that starts with the end mark is
        // empty and succeeds with a count of 0.
        for (std::uint32_t s = first; s != kEndOfChain; s = fat_[s], ++n) {
            if (s > kMaxRegularSector || !Use(s)) return false;
            if (out) out->push_back(s);
        }
        if (count) *count = n;
        return true;
    }

    bool MiniChain(std::uint32_t first, std::uint64_t needed) {
        std::uint64_t n = 0;
        // Mini sectors are numbered separately and have their own map. They leave maxUsed_ alone,
        // since the root's chain has already counted the regular sectors that hold them.
        for (std::uint32_t s = first; s != kEndOfChain; s = miniFat_[s], ++n) {
            if (s >= miniUsed_.size() || miniUsed_[s]) return false;
            miniUsed_[s] = true;
        }
        return n >= needed;
    }

    // Stream size; version 3 files may leave garbage in the high half.
    std::uint64_t Size(const LeView& dir, std::size_t e) const {
        return v3_ ? dir.u32(e + 120) : dir.u64(e + 120);
    }

    static std::string Name(const LeView& dir, std::size_t e, std::uint16_t bytes) {
        std::string name;
        // Stops before the terminator: "Workbook" is stored in 18 bytes, and the loop takes the 8
        // characters up to byte 16. Non-ASCII characters become '?', which is enough for comparing
        // with ASCII names.
        for (std::size_t i = 0; i + 2 < bytes; i += 2) {
            const std::uint16_t c = dir.u16(e + i);
            name += c < 0x80 ? static_cast<char>(c) : '?';
        }
        return name;
    }

    const ExtentSource& src_;
    bool v3_ = true;
    std::uint32_t ss_ = 512, perSector_ = 128;
    std::uint64_t sectorsInRange_ = 0;
    std::vector<std::uint32_t> fat_, miniFat_;
    std::vector<bool> used_, miniUsed_;
    std::vector<std::uint8_t> dir_;
    std::uint32_t maxUsed_ = 0;
};

}  // namespace

std::optional<CompoundExtent> ParseCompoundExtent(const ExtentSource& source) { return Parser(source).Run(); }

}  // namespace salvora
