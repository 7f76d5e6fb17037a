#pragma once
// Hand-built MFT records and INDX blocks, and NTFS volumes filled through an
// ntfs-3g mount, for the NTFS engine tests.
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "tests/support/image_tools.h"

namespace salvora::testing {

inline void Put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
    b[at] = v & 0xFF;
    b[at + 1] = v >> 8;
}
inline void Put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = (v >> (8 * i)) & 0xFF;
}
inline void Put64(std::vector<std::uint8_t>& b, std::size_t at, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) b[at + i] = (v >> (8 * i)) & 0xFF;
}

// Writes an update sequence (number 0x0102) over every sector of the buffer.
inline void Protect(std::vector<std::uint8_t>& b, std::size_t usaOffset) {
    const std::size_t sectors = b.size() / 512;
    Put16(b, 4, static_cast<std::uint16_t>(usaOffset));
    Put16(b, 6, static_cast<std::uint16_t>(sectors + 1));
    Put16(b, usaOffset, 0x0102);
    for (std::size_t k = 0; k < sectors; ++k) {
        b[usaOffset + 2 + 2 * k] = b[510 + 512 * k];
        b[usaOffset + 3 + 2 * k] = b[511 + 512 * k];
        Put16(b, 510 + 512 * k, 0x0102);
    }
}

// A 1024-byte FILE record built attribute by attribute.
class RecordBuilder {
public:
    explicit RecordBuilder(std::uint8_t flags) : b_(1024, 0), next_(56) {
        std::memcpy(b_.data(), "FILE", 4);
        Put16(b_, 20, 56);
        b_[22] = flags;
        Put32(b_, 28, 1024);
    }
    RecordBuilder& FileName(int nameSpace, const std::u16string& name, std::uint32_t parent, std::int64_t created,
                            bool directory = false) {
        std::vector<std::uint8_t> v(66 + 2 * name.size(), 0);
        Put32(v, 0, parent);
        Put64(v, 8, static_cast<std::uint64_t>(created));
        Put32(v, 56, directory ? 0x10000000u : 0x20u);
        v[64] = static_cast<std::uint8_t>(name.size());
        v[65] = static_cast<std::uint8_t>(nameSpace);
        for (std::size_t i = 0; i < name.size(); ++i) Put16(v, 66 + 2 * i, name[i]);
        return Resident(0x30, v);
    }
    RecordBuilder& ResidentData(std::uint32_t length, const std::u16string& streamName = u"") {
        const std::size_t at = next_;
        Resident(0x80, std::vector<std::uint8_t>(length, 'x'), streamName);
        (void)at;
        return *this;
    }
    RecordBuilder& NonResidentData(std::uint32_t realSize, const std::vector<std::uint8_t>& runs) {
        return NonResident(0x80, realSize, runs, u"");
    }
    // An index root whose first entry names `owner` as its parent; with a
    // name length of 0 that entry is the end entry.
    RecordBuilder& IndexRoot(std::uint32_t owner, std::uint8_t firstNameLength) {
        // Header 24, name $I30 at 24, value at 32, node header at 48; first
        // entry at attribute + 64, its key at 80.
        std::vector<std::uint8_t> a(152, 0);
        Put32(a, 0, 0x90);
        Put32(a, 4, static_cast<std::uint32_t>(a.size()));
        a[9] = 4;
        Put16(a, 10, 24);
        Put32(a, 16, static_cast<std::uint32_t>(a.size() - 32));
        Put16(a, 20, 32);
        PutI30(a, 24);
        Put32(a, 48, 16);
        Put32(a, 52, static_cast<std::uint32_t>(a.size() - 48));
        Put32(a, 56, static_cast<std::uint32_t>(a.size() - 48));
        Put16(a, 64 + 8, static_cast<std::uint16_t>(a.size() - 64));
        Put16(a, 64 + 10, firstNameLength == 0 ? 0 : 66);
        Put16(a, 64 + 12, firstNameLength == 0 ? 2 : 0);
        Put32(a, 80, owner);
        a[144] = firstNameLength;
        return Append(a);
    }
    RecordBuilder& IndexAllocation(const std::vector<std::uint8_t>& runs) { return NonResident(0xA0, 4096, runs, u"$I30"); }
    RecordBuilder& AttributeList(const std::vector<std::uint32_t>& records) {
        std::vector<std::uint8_t> v;
        for (std::uint32_t r : records) {
            std::vector<std::uint8_t> e(32, 0);
            Put32(e, 0, 0x80);
            Put16(e, 4, 32);
            Put32(e, 16, r);
            v.insert(v.end(), e.begin(), e.end());
        }
        return Resident(0x20, v);
    }
    RecordBuilder& Raw(const std::vector<std::uint8_t>& attribute) { return Append(attribute); }
    std::vector<std::uint8_t> Build(bool protect = true) const {
        std::vector<std::uint8_t> b = b_;
        Put32(b, next_, 0xFFFFFFFFu);
        if (protect) Protect(b, 48);
        return b;
    }
    std::size_t NextOffset() const { return next_; }
    static void PutI30(std::vector<std::uint8_t>& a, std::size_t at) {
        const char16_t name[] = u"$I30";
        for (int i = 0; i < 4; ++i) Put16(a, at + 2 * i, name[i]);
    }

private:
    RecordBuilder& Resident(std::uint32_t type, const std::vector<std::uint8_t>& value, const std::u16string& name = u"") {
        const std::size_t valueAt = 24 + 2 * name.size();
        std::vector<std::uint8_t> a((valueAt + value.size() + 7) & ~std::size_t(7), 0);
        Put32(a, 0, type);
        Put32(a, 4, static_cast<std::uint32_t>(a.size()));
        a[9] = static_cast<std::uint8_t>(name.size());
        Put16(a, 10, 24);
        Put32(a, 16, static_cast<std::uint32_t>(value.size()));
        Put16(a, 20, static_cast<std::uint16_t>(valueAt));
        for (std::size_t i = 0; i < name.size(); ++i) Put16(a, 24 + 2 * i, name[i]);
        std::copy(value.begin(), value.end(), a.begin() + valueAt);
        return Append(a);
    }
    RecordBuilder& NonResident(std::uint32_t type, std::uint32_t realSize, const std::vector<std::uint8_t>& runs,
                               const std::u16string& name) {
        const std::size_t runsAt = 64 + 2 * name.size();
        std::vector<std::uint8_t> a((runsAt + runs.size() + 1 + 7) & ~std::size_t(7), 0);
        Put32(a, 0, type);
        Put32(a, 4, static_cast<std::uint32_t>(a.size()));
        a[8] = 1;
        a[9] = static_cast<std::uint8_t>(name.size());
        Put16(a, 10, 64);
        Put16(a, 32, static_cast<std::uint16_t>(runsAt));
        Put64(a, 40, realSize);
        Put64(a, 48, realSize);
        Put64(a, 56, realSize);
        for (std::size_t i = 0; i < name.size(); ++i) Put16(a, 64 + 2 * i, name[i]);
        std::copy(runs.begin(), runs.end(), a.begin() + runsAt);
        return Append(a);
    }
    RecordBuilder& Append(const std::vector<std::uint8_t>& a) {
        std::copy(a.begin(), a.end(), b_.begin() + next_);
        next_ += a.size();
        return *this;
    }
    std::vector<std::uint8_t> b_;
    std::size_t next_;
};

// An INDX block of `sectors` sectors owned by `owner`, with protected tails.
inline std::vector<std::uint8_t> IndexBlock(std::uint32_t sectors, std::uint32_t owner, std::uint32_t vcn) {
    std::vector<std::uint8_t> b(std::size_t(sectors) * 512, 0);
    std::memcpy(b.data(), "INDX", 4);
    Put32(b, 16, vcn);
    Put32(b, 24, 40);                       // first entry at 64
    Put32(b, 28, 200);
    Put32(b, 32, static_cast<std::uint32_t>(b.size() - 24));
    Put32(b, 64, 77);                       // entry's own reference
    Put16(b, 72, 100);
    Put32(b, 80, owner);                    // $FILE_NAME parent
    Protect(b, 40);
    return b;
}

// Mounts an NTFS image through ntfs-3g for the scope.
class NtfsMount {
public:
    // `options`: more ntfs-3g mount options, comma-separated ("compression").
    NtfsMount(const std::string& image, const std::string& dir, std::uint64_t offset = 0,
              const std::string& options = "")
        : image_(image), dir_(dir) {
        MustRun("mkdir -p " + ShellQuote(dir));
        std::string list = offset ? "offset=" + std::to_string(offset) : "";
        if (!options.empty()) list += (list.empty() ? "" : ",") + options;
        std::string opts = list.empty() ? "" : " -o " + list;
        MustRun("ntfs-3g" + opts + " " + ShellQuote(image) + " " + ShellQuote(dir));
        mounted_ = true;
    }
    ~NtfsMount() { Unmount(); }
    // The driver writes back after umount returns: wait until it has let go
    // of the image. This process may hold the image open itself (a session
    // reading it), so only other holders count.
    void Unmount() {
        if (!mounted_) return;
        mounted_ = false;
        RunCommand("umount " + ShellQuote(dir_));
        const std::string others = "fuser " + ShellQuote(image_) + " 2>/dev/null | tr -s ' ' '\\n' | grep -qvx -e '' -e " +
                                   std::to_string(::getpid());
        RunCommand("for i in $(seq 1 200); do " + others + " || exit 0; sleep 0.05; done; exit 1");
    }
    std::string operator/(const std::string& rel) const { return dir_ + "/" + rel; }

private:
    std::string image_;
    std::string dir_;
    bool mounted_ = false;
};

// A disk of one MBR partition at startSector holding an NTFS volume that
// `fill` has filled through a mount of it (made beside the image in `dir`).
template <typename Fill>
std::string MakeMbrNtfsDisk(const TempDir& dir, const std::string& name, std::uint32_t startSector,
                            std::uint32_t sectors, Fill fill) {
    const std::string volume = dir / "volume.img";
    CreateSparseFile(volume, std::uint64_t(sectors) * 512);
    MustRun("mkntfs -q -F -p " + std::to_string(startSector) + " " + ShellQuote(volume));
    {
        NtfsMount mount(volume, dir / "mnt");
        fill(mount);
    }
    const std::string image = dir / name;
    CreateSparseFile(image, std::uint64_t(startSector + sectors) * 512);
    WriteMbr(image, {{0x07, startSector, sectors}});
    CopyInto(image, std::uint64_t(startSector) * 512, volume);
    return image;
}


struct NtfsGeometry {
    std::uint32_t start = 0;
    std::uint32_t spc = 0;
    std::uint32_t mftSector = 0;
    std::uint32_t totalSectors = 0;
};
inline NtfsGeometry ReadNtfsGeometry(const std::string& image, std::uint32_t startSector) {
    auto b = PeekBytes(image, std::uint64_t(startSector) * 512, 512);
    auto u32 = [&](std::size_t at) { return std::uint32_t(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t(b[at + 3]) << 24); };
    NtfsGeometry g;
    g.start = startSector;
    g.spc = b[13];
    g.totalSectors = u32(40);
    g.mftSector = startSector + u32(48) * g.spc;
    return g;
}

struct NtfsFlsEntry {
    std::uint32_t inode = 0;
    std::string path;
    bool deleted = false;
    bool directory = false;
};
// `fls -r -p` of the volume at startSector: one entry per file (streams
// folded into their file), orphans left out.
inline std::vector<NtfsFlsEntry> RunFls(const std::string& image, std::uint32_t startSector = 0) {
    std::string out = MustRun("fls -r -p -o " + std::to_string(startSector) + " " + ShellQuote(image));
    std::vector<NtfsFlsEntry> entries;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        auto tab = line.find('\t');
        if (tab == std::string::npos) continue;
        std::string head = line.substr(0, tab), path = line.substr(tab + 1);
        NtfsFlsEntry e;
        e.directory = head.size() > 2 && head[2] == 'd';  // the metadata's type
        e.deleted = head.find('*') != std::string::npos;
        auto colon = head.rfind(':');
        auto space = head.rfind(' ', colon);
        e.inode = static_cast<std::uint32_t>(std::stoul(head.substr(space + 1)));
        e.path = path;
        if (path.rfind("$OrphanFiles", 0) == 0) continue;
        auto stream = path.find(':');
        if (stream != std::string::npos) {
            // A named stream: its file once.
            e.path = path.substr(0, stream);
            bool seen = false;
            for (const auto& other : entries) seen = seen || other.inode == e.inode;
            if (seen) continue;
        }
        entries.push_back(e);
    }
    return entries;
}

}  // namespace salvora::testing

namespace salvora::testing {

// Fills a mounted volume: nested folders, names with accents and CJK
// characters, resident and non-resident files, enough files for the $MFT to
// grow and folders to get index allocations, and a deleted file and folder.
inline void PopulateVolume(const std::string& dir) {
    const std::string d = ShellQuote(dir);
    MustRun("cd " + d + " && mkdir -p a/b/c '\xC3\xA9t\xC3\xA9' '\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E' many many2 doomedDir"
            " && printf deep > a/b/c/deep.txt && printf 12345 > '\xC3\xA9t\xC3\xA9/na\xC3\xAFve.txt'"
            " && printf cjk > '\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E/\xE4\xB8\xAD\xE6\x96\x87.txt'"
            " && head -c 200000 /dev/urandom > big.bin && printf x > doomed.txt && printf y > doomedDir/inside.txt"
            " && (cd many && for i in $(seq 1 600); do printf $i > file_$i.txt; done)"
            " && (cd many2 && for i in $(seq 1 120); do printf $i > other_name_$i.dat; done)"
            " && mkdir many/sub && printf s > many/sub/s.txt"
            " && rm doomed.txt && rm -r doomedDir && sync");
}

}  // namespace salvora::testing
