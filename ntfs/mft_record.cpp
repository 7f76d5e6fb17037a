/*
 * Reads single MFT records from disk and extracts names, sizes, record numbers and index facts
 * from their attributes. The reading functions fetch a record, undo its update sequence and pass
 * it to parsers that work on the bytes alone. Those parsers share one attribute walk: each
 * supplies a predicate, gets back the offset of the attribute it accepted, and reads fields at
 * fixed distances from there. Bytes handed straight to a parser must already have their update
 * sequence undone, or the last two bytes of each sector are check values instead of data.
 */
#include "ntfs/mft_record.h"

#include <algorithm>
#include <cstring>

#include "base/text.h"
#include "disk/sector_reader.h"
#include "session/session.h"

namespace salvora {

namespace {

// Offsets and short lengths are read as signed, so a damaged value of 0x8000 or more turns
// negative and the callers' range checks refuse it.
std::int16_t I16(const LeView& v, std::size_t off) { return static_cast<std::int16_t>(v.u16(off)); }

// Walks the attributes of a record to the first one `wanted` accepts. A zero
// or oversized length, an end marker or an offset that leaves the record ends
// the walk; every step moves forward, so the walk is finite.
// The last byte of a record's view (1023 for a record of 1024 bytes).
std::size_t LastByte(const LeView& rec) { return rec.size() == 0 ? 0 : rec.size() - 1; }

// Returns the offset of the accepted attribute, or nothing. The predicate runs before the
// attribute's length is checked, so neither the predicate nor the caller may assume that the
// attribute fits in the record. A maxLength of 0 stands for the record's size.
template <typename Pred>
std::optional<std::size_t> WalkAttributes(const LeView& rec, Pred wanted, std::size_t maxLength = 0) {
    const std::size_t lastByte = LastByte(rec);
    if (maxLength == 0) maxLength = rec.size();
    const std::int16_t first = I16(rec, 20);
    if (first < 0 || static_cast<std::size_t>(first) >= lastByte) return std::nullopt;
    std::size_t off = static_cast<std::size_t>(first);
    for (;;) {
        auto type = rec.get<std::uint32_t>(off);
        if (!type || *type == 0 || *type == 0xFFFFFFFFu) return std::nullopt;
        if (wanted(off, *type)) return off;
        auto length = rec.get<std::uint32_t>(off + 4);
        if (!length || *length == 0 || *length > maxLength) return std::nullopt;
        off += *length;
        if (off >= lastByte) return std::nullopt;
    }
}

// Compares only the low byte of each UTF-16 unit. The callers first check that the name has 4
// units, and pass its place: 24 in a resident attribute, 64 in a non-resident one.
bool NameIsI30(const LeView& rec, std::size_t at) {
    return rec.u8(at) == '$' && rec.u8(at + 2) == 'I' && rec.u8(at + 4) == '3' && rec.u8(at + 6) == '0';
}

}  // namespace

// The array at u holds the check number and then one saved tail per sector, so n counts one more
// than the sectors. With u = 48 and n = 3, bytes 50-51 go to 510-511 and bytes 52-53 to 1022-1023.
// Writing the bound as k + 1 < n also keeps n = 0 from wrapping.
void ApplyUpdateSequence(std::span<std::uint8_t> bytes) {
    const LeView v(bytes);
    const std::size_t size = bytes.size();
    const std::size_t u = v.u16(4);
    const std::size_t n = v.u16(6);
    if (u + 2 > size) return;
    for (std::size_t k = 0; k + 1 < n; ++k) {
        const std::size_t t = 510 + 512 * k;
        if (t + 2 > size) break;
        const std::size_t src = u + 2 + 2 * k;
        if (src + 2 > size) break;  // the array itself must lie in the buffer
        bytes[t] = bytes[src];
        bytes[t + 1] = bytes[src + 1];
    }
}

std::string DecodeNtfsName(std::span<const std::uint8_t> utf16le) {
    std::string out;
    Utf16LeBytesToUtf8(utf16le, out);
    auto nul = out.find('\0');
    if (nul != std::string::npos) out.resize(nul);
    return out;
}

// A bad value offset or an unreadable namespace byte ends the search as a failure, even if a good
// name follows; AllFileNames skips such an attribute instead. `out` is filled only after the last
// check.
bool FindFileName(std::span<const std::uint8_t> record, int nameSpace, FileNameInfo& out) {
    const LeView rec(record);
    std::optional<std::size_t> found;
    bool failed = false;
    WalkAttributes(rec, [&](std::size_t off, std::uint32_t type) {
        if (type != kAttrFileName || rec.u8(off + 9) != 0) return false;
        const std::int16_t v = I16(rec, off + 20);
        if (v < 0 || off + static_cast<std::size_t>(v) > LastByte(rec)) {
            failed = true;
            return true;
        }
        const std::size_t value = off + static_cast<std::size_t>(v);
        auto ns = rec.get<std::uint8_t>(value + 65);
        if (!ns) {
            failed = true;
            return true;
        }
        if (*ns != nameSpace) return false;
        found = value;
        return true;
    });
    if (failed || !found) return false;
    const std::size_t value = *found;
    const std::size_t length = rec.u8(value + 64);
    // The name starts at 66 and its length counts UTF-16 units, so a name of 5 units needs 76
    // bytes from the start of the value.
    if (!rec.has(value, 66 + 2 * length)) return false;  // name runs out of the record
    // The low 32 bits of the 8-byte file reference; its top 16 bits are a sequence number and not
    // part of the record number.
    out.parent = rec.u32(value);
    out.created = rec.i64(value + 8);
    out.nameSpace = nameSpace;
    out.name = DecodeNtfsName(rec.bytes().subspan(value + 66, 2 * length));
    return true;
}

// The predicate collects as a side effect and returns false every time, so the walk goes through
// the whole attribute chain and its result has no use.
void AllFileNames(std::span<const std::uint8_t> record, std::vector<FileNameInfo>& out) {
    const LeView rec(record);
    WalkAttributes(rec, [&](std::size_t off, std::uint32_t type) {
        if (type != kAttrFileName || rec.u8(off + 9) != 0) return false;
        const std::int16_t v = I16(rec, off + 20);
        if (v < 0 || off + static_cast<std::size_t>(v) > LastByte(rec)) return false;
        const std::size_t value = off + static_cast<std::size_t>(v);
        const std::size_t length = rec.u8(value + 64);
        if (!rec.has(value, 66 + 2 * length)) return false;
        FileNameInfo f;
        f.parent = rec.u32(value);
        f.created = rec.i64(value + 8);
        f.nameSpace = rec.u8(value + 65);
        f.name = DecodeNtfsName(rec.bytes().subspan(value + 66, 2 * length));
        out.push_back(std::move(f));
        return false;
    });
}

// Sorting first means a DOS name meets the Win32 names already kept. With "Long name.txt" (Win32)
// and "LONGNA~1.TXT" (DOS) both in folder 40, only the first stays; the same DOS name in folder 41
// would be kept as that folder's link. The sort is stable, so names of equal rank keep their
// record order.
std::vector<FileNameInfo> LinkNames(std::vector<FileNameInfo> all) {
    if (all.size() < 2) return all;
    auto rank = [](int ns) { return ns == kNsWin32 ? 0 : ns == kNsWin32AndDos ? 1 : ns == kNsDos ? 2 : 3; };
    std::stable_sort(all.begin(), all.end(),
                     [&](const FileNameInfo& a, const FileNameInfo& b) { return rank(a.nameSpace) < rank(b.nameSpace); });
    std::vector<FileNameInfo> links;
    for (FileNameInfo& f : all) {
        bool shadowed = false;
        for (const FileNameInfo& l : links)
            shadowed = shadowed || (l.parent == f.parent && (f.nameSpace == kNsDos || l.name == f.name));
        if (!shadowed) links.push_back(std::move(f));
    }
    return links;
}

// Each pass walks the record again from its first attribute, so the order of the namespaces
// decides, not the order of the names in the record.
bool FindPreferredFileName(std::span<const std::uint8_t> record, FileNameInfo& out) {
    // POSIX last: the only name ntfs-3g (and Windows in case-sensitive
    // folders) gives a file, which would otherwise be lost from the listing.
    for (int ns : {kNsWin32, kNsWin32AndDos, kNsDos, kNsPosix})
        if (FindFileName(record, ns, out)) return true;
    return false;
}

void ReadMftRecord(Session& session, std::uint64_t sector, MftRecordBuffer& record) {
    record.Resize(std::size_t(session.ntfs.recordSectors) * 512);
    // The caller may reuse the buffer, so it is cleared first: bytes the read does not fill must
    // not come from an earlier record.
    record.fill(0);
    ReadSectors(session, sector, record.Sectors(), record.data());
    // A record larger than the volume's usual one (the sweep meets records of
    // several volumes) says so in its header: read it whole.
    const std::uint32_t allocated = LeView(record).u32(28);
    if (HasSignature(record, "FILE") && allocated > record.size() && IsMftRecordSize(allocated)) {
        record.Resize(allocated);
        record.fill(0);
        ReadSectors(session, sector, record.Sectors(), record.data());
    }
    // Must come after the second read, which brings the raw sector tails back. The size field at
    // 28 can be used earlier because it lies well before the first tail at 510.
    ApplyUpdateSequence(record);
}

bool ReadFileName(Session& session, std::uint64_t sector, int nameSpace, FileNameInfo& out) {
    MftRecordBuffer record;
    ReadMftRecord(session, sector, record);
    return FindFileName(record, nameSpace, out);
}

DataAttribute LocateDataAttribute(std::span<const std::uint8_t> record) {
    const LeView rec(record);
    DataAttribute result;
    auto off = WalkAttributes(rec, [&](std::size_t at, std::uint32_t type) {
        return type == kAttrData && rec.u8(at + 9) == 0;
    });
    if (!off) return result;
    result.found = true;
    result.offset = *off;
    const std::uint8_t nonResident = rec.u8(*off + 8);
    // Any other value of the byte leaves the location at kDataNone although `found` is true, so
    // callers need to look at both.
    result.location = nonResident == 0 ? kDataResident : nonResident == 1 ? kDataNonResident : kDataNone;
    return result;
}

bool GetDataSize(std::span<const std::uint8_t> record, std::uint64_t& size) {
    const LeView rec(record);
    DataAttribute data = LocateDataAttribute(record);
    if (!data.found) return false;
    if (rec.u8(data.offset + 8) == 1) {
        if (rec.u64(data.offset + 16) != 0) return false;  // lowest VCN
        size = rec.u64(data.offset + 48);
    } else {
        // A resident attribute has its 32-bit value length at 16, the place where a non-resident
        // one keeps its lowest VCN.
        size = rec.u32(data.offset + 16);
    }
    return true;
}

bool ReadDataSize(Session& session, std::uint64_t sector, std::uint64_t& size) {
    MftRecordBuffer record;
    ReadMftRecord(session, sector, record);
    return GetDataSize(record, size);
}

// Names pile up over the calls, while the first size found stays. An extension record holding only
// later runs gives no size, so `sized` remains false until the part starting at VCN 0 arrives.
void FileRecordFacts::Add(std::span<const std::uint8_t> record) {
    AllFileNames(record, names);
    if (!sized) sized = GetDataSize(record, size);
}

bool HasAttributeList(std::span<const std::uint8_t> record) {
    // Attributes lie in type order: the list, if any, comes before the first
    // attribute of a later type.
    const LeView rec(record);
    const auto at = WalkAttributes(rec, [](std::size_t, std::uint32_t type) { return type >= kAttrAttributeList; });
    // If the walk stops at 0x30 right after 0x10, there is no list, and the rest of the record
    // need not be walked.
    return at && rec.u32(*at) == kAttrAttributeList;
}

void CollectAttributeList(std::span<const std::uint8_t> record, RecordNumberList& list) {
    const LeView rec(record);
    auto off = WalkAttributes(rec, [&](std::size_t at, std::uint32_t type) {
        return type == kAttrAttributeList && rec.u8(at + 8) == 0;
    });
    if (!off) return;
    const std::size_t lastByte = LastByte(rec);
    const std::int16_t v = I16(rec, *off + 20);
    if (v <= 0 || static_cast<std::size_t>(v) >= lastByte) return;
    std::size_t entry = *off + static_cast<std::size_t>(v);
    if (entry >= lastByte) return;
    for (;;) {
        auto type = rec.get<std::uint32_t>(entry);
        if (!type || *type == 0 || *type == 0xFFFFFFFFu) return;
        auto number = rec.get<std::uint32_t>(entry + 16);
        if (!number) return;
        // Added before the entry's length is checked, so an entry with a bad length still counts,
        // but is the last one.
        list.Add(*number);
        const std::int16_t length = I16(rec, entry + 4);
        if (length <= 0 || static_cast<std::size_t>(length) > lastByte) return;
        entry += static_cast<std::size_t>(length);
        if (entry >= lastByte) return;
    }
}

// Relies on each entry of a folder index carrying a $FILE_NAME whose parent is that folder: the
// first child's parent reference is this record's own number.
std::uint32_t GetIndexRootOwner(std::span<const std::uint8_t> record) {
    const LeView rec(record);
    auto off = WalkAttributes(rec, [&](std::size_t at, std::uint32_t type) {
        return type == kAttrIndexRoot && rec.u8(at + 9) == 4 && NameIsI30(rec, at + 24);
    });
    if (!off) return 0;
    // Everything within the attribute: a folder whose entries went to index
    // blocks keeps only the end entry here, and the bytes after it belong to
    // the next attribute.
    const std::size_t end = std::min<std::size_t>(*off + rec.u32(*off + 4), LastByte(rec) + 1);
    // The index root's own 16 bytes, then the node header, whose first field
    // places the first entry.
    const std::size_t node = *off + rec.u16(*off + 20) + 16;
    if (node + 16 > end) return 0;
    // For a value at 32 in the attribute, the node header is at 48; a first-entry offset of 16
    // puts the entry at 64 and its key, with the parent number, at 80.
    const std::size_t entry = node + rec.u32(node);
    // An offset below 16 would place the entry inside the node header itself.
    if (entry < node + 16 || entry + 16 > end) return 0;
    if (rec.u16(entry + 12) & 2) return 0;  // the end entry carries no name
    // The key is the entry's $FILE_NAME: the parent (this folder) first, the
    // name's length at 64.
    if (rec.u16(entry + 10) < 66 || entry + 16 + 66 > end) return 0;
    if (rec.u8(entry + 16 + 64) == 0) return 0;
    const std::uint32_t owner = rec.u32(entry + 16);
    return owner == 0xFFFFFFFFu ? 0 : owner;
}

// Reads just the first mapping pair, without sign extension since its cluster is absolute. The
// bytes 31 01 00 00 0C give 0x0C0000, cluster 786432. A first run without offset bytes yields 0,
// the same as unknown.
std::uint64_t GetIndexAllocationFirstRun(std::span<const std::uint8_t> record) {
    const LeView rec(record);
    const std::size_t lastByte = LastByte(rec);
    auto off = WalkAttributes(
        rec,
        [&](std::size_t at, std::uint32_t type) {
            return type == kAttrIndexAllocation && rec.u8(at + 9) == 4 && NameIsI30(rec, at + 64);
        },
        lastByte - 1);
    if (!off || *off >= lastByte) return 0;
    const std::int16_t mp = I16(rec, *off + 32);
    if (mp < 0) return 0;
    const std::size_t runs = *off + static_cast<std::size_t>(mp);
    if (runs >= rec.size()) return 0;
    const std::uint8_t h = rec.u8(runs);
    if (h == 0) return 0;
    const std::size_t lengthBytes = h & 0x0F;
    // The first run's cluster is unsigned; eight bytes reach any volume.
    const std::size_t offsetBytes = std::min<std::size_t>(h >> 4, 8);
    std::uint64_t cluster = 0;
    for (std::size_t i = 0; i < offsetBytes; ++i) {
        auto b = rec.get<std::uint8_t>(runs + 1 + lengthBytes + i);
        if (!b) return 0;
        cluster |= std::uint64_t(*b) << (8 * i);
    }
    return cluster;
}

// The match is exact, including case. As 0 means "not a system file", no entry may use it; $MFT
// has 1, the same number as $MFTMirror.
std::uint32_t SystemFileNumbers(const std::string& name) {
    static const struct {
        const char* name;
        std::uint32_t number;
    } kSystemFiles[] = {
        {"$MFT", 1},    {"$MFTMirror", 1}, {"$LogFile", 2}, {"$Volume", 3},  {"$AttrDef", 4},
        {"$Bitmap", 6}, {"$Boot", 7},      {"$BadClus", 8}, {"$Secure", 9}, {"$UpCase", 10},
    };
    for (const auto& f : kSystemFiles)
        if (name == f.name) return f.number;
    return 0;
}

}  // namespace salvora
