#pragma once
// Single MFT file records ("FILE", 1024 bytes = 2 sectors, or 4096 bytes on
// volumes made for drives of 4096-byte sectors) and the facts the
// engine keeps from them: names, parents, creation times, data sizes, the
// attribute-list record numbers and a directory's own number.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/le_view.h"
#include "session/ntfs_state.h"

namespace salvora {

struct Session;

inline constexpr std::size_t kMftRecordBytes = 1024;
inline constexpr std::uint32_t kMftRecordSectors = 2;
inline constexpr std::size_t kMaxMftRecordBytes = 4096;

// Record sizes the engine reads: 1024 bytes, and 4096 where the volume's
// drive has 4096-byte sectors (with 512-byte update-sequence strides).
inline bool IsMftRecordSize(std::uint64_t bytes) { return bytes == 1024 || bytes == 2048 || bytes == 4096; }

// The bytes of one record, 1024 unless sized otherwise.
class MftRecordBuffer {
public:
    MftRecordBuffer() = default;
    explicit MftRecordBuffer(std::size_t size) { Resize(size); }
    // A size the engine does not read leaves the record at 1024 bytes.
    void Resize(std::size_t size) { size_ = IsMftRecordSize(size) ? size : kMftRecordBytes; }
    void ResizeSectors(std::uint64_t sectors) { Resize(static_cast<std::size_t>(sectors * 512)); }
    std::size_t size() const { return size_; }
    std::uint32_t Sectors() const { return static_cast<std::uint32_t>(size_ / 512); }
    std::uint8_t* data() { return bytes_.data(); }
    const std::uint8_t* data() const { return bytes_.data(); }
    std::uint8_t* begin() { return bytes_.data(); }
    std::uint8_t* end() { return bytes_.data() + size_; }
    const std::uint8_t* begin() const { return bytes_.data(); }
    const std::uint8_t* end() const { return bytes_.data() + size_; }
    std::uint8_t& operator[](std::size_t i) { return bytes_[i]; }
    std::uint8_t operator[](std::size_t i) const { return bytes_[i]; }
    void fill(std::uint8_t v) { std::fill(bytes_.begin(), bytes_.begin() + size_, v); }
    operator std::span<std::uint8_t>() { return {bytes_.data(), size_}; }
    operator std::span<const std::uint8_t>() const { return {bytes_.data(), size_}; }

private:
    std::array<std::uint8_t, kMaxMftRecordBytes> bytes_{};
    std::size_t size_ = kMftRecordBytes;
};

// Attribute types.
inline constexpr std::uint32_t kAttrAttributeList = 0x20;
inline constexpr std::uint32_t kAttrFileName = 0x30;
inline constexpr std::uint32_t kAttrData = 0x80;
inline constexpr std::uint32_t kAttrIndexRoot = 0x90;
inline constexpr std::uint32_t kAttrIndexAllocation = 0xA0;

// Flags of an attribute header (16 bits at 12).
inline constexpr std::uint16_t kAttrFlagCompressionMask = 0x00FF;
inline constexpr std::uint16_t kAttrFlagEncrypted = 0x4000;
inline constexpr std::uint16_t kAttrFlagSparse = 0x8000;

// Namespaces of $FILE_NAME.
enum FileNameSpace : int { kNsPosix = 0, kNsWin32 = 1, kNsDos = 2, kNsWin32AndDos = 3 };

// Record flag byte at 22, read as a whole value.
inline constexpr std::uint8_t kFlagDeletedFile = 0;
inline constexpr std::uint8_t kFlagFileInUse = 1;
inline constexpr std::uint8_t kFlagDeletedDir = 2;
inline constexpr std::uint8_t kFlagDirInUse = 3;

// Undoes the update-sequence protection in place: the saved tail of every
// sector covered by the array goes back over the last two bytes of that
// sector. Nothing outside the buffer is read or written.
void ApplyUpdateSequence(std::span<std::uint8_t> bytes);

// Decodes a UTF-16LE name into UTF-8, cut at an embedded NUL.
std::string DecodeNtfsName(std::span<const std::uint8_t> utf16le);

struct FileNameInfo {
    std::string name;           // UTF-8
    std::uint32_t parent = 0;   // parent MFT record number
    std::int64_t created = 0;   // 100-ns units since 1601-01-01 UTC
    int nameSpace = -1;
};

// First unnamed $FILE_NAME of the wanted namespace. On failure `out` is left
// as it was.
bool FindFileName(std::span<const std::uint8_t> record, int nameSpace, FileNameInfo& out);
// Win32, then Win32-and-DOS, then DOS, then POSIX.
bool FindPreferredFileName(std::span<const std::uint8_t> record, FileNameInfo& out);

// Every unnamed $FILE_NAME of the record whose name lies inside it, in
// record order, appended to `out`.
void AllFileNames(std::span<const std::uint8_t> record, std::vector<FileNameInfo>& out);
// The names a file is listed under, one per link, the preferred namespace
// first (Win32, Win32-and-DOS, DOS, POSIX): a DOS name only where its folder
// has no other name of the file, and no name twice in one folder.
std::vector<FileNameInfo> LinkNames(std::vector<FileNameInfo> all);

// Reads the record at `sector` of the current disk into a zero-filled buffer
// of the record size the volume uses and applies the update sequence.
void ReadMftRecord(Session& session, std::uint64_t sector, MftRecordBuffer& record);
bool ReadFileName(Session& session, std::uint64_t sector, int nameSpace, FileNameInfo& out);

// Real size of the unnamed $DATA attribute, all 64 bits (files pass 4 GiB).
// A non-resident part that does not start the attribute (an extension
// record's later runs) carries no size: not found.
bool GetDataSize(std::span<const std::uint8_t> record, std::uint64_t& size);
bool ReadDataSize(Session& session, std::uint64_t sector, std::uint64_t& size);

enum DataLocation : int { kDataNone = 0, kDataResident = 1, kDataNonResident = 2 };
struct DataAttribute {
    int location = kDataNone;
    std::size_t offset = 0;  // byte offset of the attribute; valid when found
    bool found = false;      // an unnamed $DATA attribute exists
};
DataAttribute LocateDataAttribute(std::span<const std::uint8_t> record);

// What the records of one file say together, each record added in turn
// (base record first): every name, and the size from the part that starts
// the unnamed $DATA.
struct FileRecordFacts {
    std::vector<FileNameInfo> names;
    std::uint64_t size = 0;
    bool sized = false;
    void Add(std::span<const std::uint8_t> record);
};

// Whether the record has an $ATTRIBUTE_LIST, resident or not: its file
// goes on in extension records.
bool HasAttributeList(std::span<const std::uint8_t> record);

// Appends the record numbers of the entries of the record's resident
// $ATTRIBUTE_LIST to `list`.
void CollectAttributeList(std::span<const std::uint8_t> record, RecordNumberList& list);

// A directory's own record number from the first entry of its $I30 index
// root; 0 when unknown.
std::uint32_t GetIndexRootOwner(std::span<const std::uint8_t> record);
// Cluster of the first run of the $I30 index allocation; 0 when unknown.
std::uint64_t GetIndexAllocationFirstRun(std::span<const std::uint8_t> record);

// selfMFT given to a system file by its name; 0 for any other name.
std::uint32_t SystemFileNumbers(const std::string& name);

// A record's own number, which NTFS 3.1 keeps at 44 (its update sequence
// then starts at 48 or later); 0 for older records, which do not keep it.
inline std::uint32_t OwnRecordNumber(std::span<const std::uint8_t> record) {
    const LeView header(record);
    return header.u16(4) >= 48 ? header.u32(44) : 0;
}
inline std::uint8_t RecordFlags(std::span<const std::uint8_t> record) { return LeView(record).u8(22); }
inline bool IsDirectoryFlag(std::uint8_t flags) { return flags == kFlagDirInUse || flags == kFlagDeletedDir; }
inline bool HasSignature(std::span<const std::uint8_t> bytes, const char* sig) { return LeView(bytes).matches(0, sig); }

}  // namespace salvora
