/*
 * Builds exFAT images with the real mkfs and FUSE driver, then reads or patches their raw bytes
 * for the tests. MakeExfatImageSet picks a maker, which formats an image, mounts it, fills it
 * through the mount and unmounts it; raw edits come after that, when the driver has let go. The
 * expected contents are not read back from the image: the content functions compute them again
 * from the same sizes and seeds that the makers write. ExfatFls and ExfatIcat give the view of The
 * Sleuth Kit's tools on the same image.
 */
#include "tests/exfat/exfat_fixture.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace salvora::testing {

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// losetup prints the device path with a newline behind it, which must go before the path is quoted
// into the next command.
std::string Trim(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ' || s.back() == '\r')) s.pop_back();
    return s;
}

// Reads a little-endian number: the bytes 34 12 with width 2 give 0x1234. A field that runs past
// the buffer throws from at().
std::uint64_t Le(const Bytes& b, std::size_t at, int width) {
    std::uint64_t v = 0;
    for (int i = 0; i < width; ++i) v |= std::uint64_t(b.at(at + i)) << (8 * i);
    return v;
}
void PutLe(Bytes& b, std::size_t at, std::uint64_t v, int width) {
    for (int i = 0; i < width; ++i) b.at(at + i) = static_cast<std::uint8_t>(v >> (8 * i));
}

// Expects well-formed UTF-8; a sequence cut short by the end of the string throws from s.at(). The
// result is counted in UTF-16 units, as exFAT counts name lengths, so a character above U+FFFF
// takes two.
std::u16string Utf16(const std::string& s) {
    std::u16string out;
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char c = s[i];
        char32_t cp;
        int n;
        // The lead byte's high bits give the sequence length and its low bits start the code
        // point. For é, C3 A9: C3 >> 5 is 6, so n = 2 and cp = 3, and the next byte makes it (3 <<
        // 6) | 0x29 = 0xE9.
        if (c < 0x80) cp = c, n = 1;
        else if ((c >> 5) == 6) cp = c & 0x1F, n = 2;
        else if ((c >> 4) == 14) cp = c & 0x0F, n = 3;
        else cp = c & 0x07, n = 4;
        for (int k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s.at(i + k)) & 0x3F);
        i += n;
        if (cp >= 0x10000) {
            // Surrogate pair: U+1F600 less 0x10000 is 0xF600, whose upper bits 0x3D and lower ten
            // bits 0x200 give D83D DE00.
            cp -= 0x10000;
            out.push_back(char16_t(0xD800 + (cp >> 10)));
            out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(char16_t(cp));
        }
    }
    return out;
}

void MkdirMounted(const ExfatMount& m, const std::string& rel) { fs::create_directories(m / rel); }
// Takes a folder with its whole content, which the tree's removal of "gone" relies on.
void RemoveMounted(const ExfatMount& m, const std::string& rel) { fs::remove_all(m / rel); }

}  // namespace

ExfatMount::ExfatMount(const std::string& image, const std::string& dir, unsigned sectorBytes)
    : image_(image), dir_(dir) {
    fs::create_directories(dir);
    std::string device = image;
    // An image file has no sector size of its own to show the driver, so any size but 512 must
    // come from a loop device, even when not running as root.
    if (::getuid() == 0 || sectorBytes != 512) {
        loop_ = Trim(MustRun("losetup -b " + std::to_string(sectorBytes) + " -f --show " + ShellQuote(image)));
        device = loop_;
    }
    // The destructor does not run for an object whose constructor throws, so a failed mount has to
    // detach the loop device here.
    try {
        MustRun("mount.exfat-fuse " + ShellQuote(device) + " " + ShellQuote(dir));
    } catch (...) {
        if (!loop_.empty()) RunCommand("losetup -d " + ShellQuote(loop_));
        throw;
    }
    mounted_ = true;
}

ExfatMount::~ExfatMount() {
    // Unmount can throw, and an exception leaving a destructor would end the program. Code that
    // needs to hear of a failure calls Unmount itself beforehand.
    try {
        Unmount();
    } catch (...) {
    }
}

void ExfatMount::Unmount() {
    if (!mounted_) return;
    // Cleared before the work starts, so a second call, such as the destructor's after an explicit
    // Unmount, does nothing, even if the first one threw.
    mounted_ = false;
    // umount fails while the mount is still busy, hence up to 100 tries with 0.05 s between them,
    // about 5 s in all.
    RunCommand("for i in $(seq 1 100); do umount " + ShellQuote(dir_) + " && exit 0; sleep 0.05; done; exit 1");
    // The driver writes the volume's state on its way out: wait for it to let go.
    const std::string held = loop_.empty() ? image_ : loop_;
    // fuser -s succeeds as long as some process has the file open, so its first failure ends the
    // wait; the limit is 200 polls, about 10 s. The loop device is detached after this, not
    // before.
    RunCommand("for i in $(seq 1 200); do fuser -s " + ShellQuote(held) + " || exit 0; sleep 0.05; done; exit 1");
    if (!loop_.empty()) MustRun("losetup -d " + ShellQuote(loop_));
}

// Creates the image file and formats it as one bare volume without a partition table. An empty
// label leaves out the -L option.
void MakeExfat(const std::string& image, std::uint64_t bytes, std::uint64_t clusterBytes, const std::string& label,
               unsigned sectorBytes) {
    CreateSparseFile(image, bytes);
    const std::string mkfs =
        "mkfs.exfat -c " + std::to_string(clusterBytes) + (label.empty() ? "" : " -L " + ShellQuote(label)) + " ";
    if (sectorBytes == 512) {
        MustRun(mkfs + ShellQuote(image) + " >/dev/null");
        return;
    }
    // mkfs.exfat takes the sector size from the device, so other sizes are formatted through a
    // loop device.
    const std::string loop = Trim(MustRun("losetup -b " + std::to_string(sectorBytes) + " -f --show " + ShellQuote(image)));
    // RunCommand rather than MustRun: the status is looked at after the loop device is detached,
    // so a failed format does not leave it attached.
    const CommandResult made = RunCommand(mkfs + ShellQuote(loop) + " >/dev/null");
    MustRun("losetup -d " + ShellQuote(loop));
    if (made.status != 0) throw std::runtime_error("mkfs.exfat failed on " + loop + ": " + made.output);
}

// Without append the old content is replaced. Empty bytes still create the file, since opening it
// does; a missing parent folder makes the open fail and throws.
void WriteMounted(const std::string& path, const std::vector<std::uint8_t>& bytes, bool append) {
    std::ofstream f(path, std::ios::binary | (append ? std::ios::app : std::ios::trunc));
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!f.good()) throw std::runtime_error("cannot write " + path);
}

// Lists a volume recursively with full paths, deleted entries included. startSector is where the
// volume begins in the image, 0 for a bare volume.
std::vector<ExfatFlsEntry> ExfatFls(const std::string& image, std::uint64_t startSector) {
    const std::string out = MustRun("fls -r -p -l -o " + std::to_string(startSector) + " " + ShellQuote(image));
    std::vector<ExfatFlsEntry> entries;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> cells;
        std::size_t at = 0;
        // Splits at tabs: cell 0 holds type and inode, cell 1 the path, cells 2 to 5 the times and
        // cell 6 the size. Lines with fewer cells are skipped below.
        for (std::size_t tab; (tab = line.find('\t', at)) != std::string::npos; at = tab + 1)
            cells.push_back(line.substr(at, tab - at));
        cells.push_back(line.substr(at));
        if (cells.size() < 7) continue;
        const std::string& head = cells[0];
        const std::string& path = cells[1];
        if (head.rfind("v/v", 0) == 0 || head.rfind("V/V", 0) == 0) continue;  // $MBR, $FAT1, $OrphanFiles
        // The volume's own metadata entries are dropped as well, so that the list can be compared
        // with the files a test expects.
        if (path == "$ALLOC_BITMAP" || path == "$UPCASE_TABLE" || path.find("(Volume Label Entry)") != std::string::npos ||
            path.find("(Volume GUID Entry)") != std::string::npos || path.rfind("$OrphanFiles", 0) == 0)
            continue;
        ExfatFlsEntry e;
        // The head looks like "r/r * 37:". The letter after the slash is the type taken from the
        // metadata, and the star marks a deleted entry.
        e.folder = head.size() > 2 && head[2] == 'd';
        e.deleted = head.find('*') != std::string::npos;
        const auto colon = head.rfind(':');
        // The inode lies between the colon and the last space before it: "r/r * 37:" gives 37. In
        // "37(realloc)" stoull stops at the bracket, so that gives 37 too.
        const auto space = head.rfind(' ', colon);
        e.inode = std::stoull(head.substr(space + 1, colon - space - 1));
        e.path = path;
        e.size = std::stoull(cells[6]);
        entries.push_back(e);
    }
    return entries;
}

std::vector<std::uint8_t> ExfatIcat(const TempDir& dir, const std::string& image, std::uint64_t startSector,
                                    std::uint64_t inode) {
    // The content goes through a scratch file named after the inode, which is removed once read.
    const std::string out = dir / ("icat-" + std::to_string(inode));
    MustRun("icat -o " + std::to_string(startSector) + " " + ShellQuote(image) + " " + std::to_string(inode) + " > " +
            ShellQuote(out));
    auto bytes = ReadFileBytes(out);
    fs::remove(out);
    return bytes;
}

// startSector counts 512-byte units whatever the volume's own sector size. The fields kept here
// are in bytes, with fatOffset and heapOffset relative to the volume's start, so users add start
// to them.
RawExfat::RawExfat(std::string img, std::uint64_t startSector) : image(std::move(img)), start(startSector * 512) {
    const Bytes b = PeekBytes(image, start, 512);
    // Both sizes are stored as shifts: 9 and 3 give 512-byte sectors and 512 << 3 = 4096-byte
    // clusters.
    bytesPerSector = std::uint64_t(1) << b[108];
    clusterBytes = bytesPerSector << b[109];
    fatOffset = Le(b, 80, 4) * bytesPerSector;
    heapOffset = Le(b, 88, 4) * bytesPerSector;
    clusterCount = static_cast<std::uint32_t>(Le(b, 92, 4));
    rootCluster = static_cast<std::uint32_t>(Le(b, 96, 4));
}

std::uint32_t RawExfat::FatEntry(std::uint32_t cluster) const {
    // The FAT is indexed by the cluster number itself, without the 2 taken off for the heap and
    // the bitmap: the entry of cluster 5 is at byte 20 of the FAT.
    return static_cast<std::uint32_t>(Le(PeekBytes(image, start + fatOffset + 4ull * cluster, 4), 0, 4));
}

void RawExfat::SetFatEntry(std::uint32_t cluster, std::uint32_t value) const {
    Bytes b(4);
    PutLe(b, 0, value, 4);
    PokeBytes(image, start + fatOffset + 4ull * cluster, b);
}

// Returns the set's byte offset in the image, the setByte that FixSetChecksum, ReadStream and
// WriteStream take. The name must match exactly, case included.
std::uint64_t RawExfat::FindSet(const std::string& utf8Name) const {
    const std::u16string name = Utf16(utf8Name);
    // Looks at the first 8 MiB of the heap at most; a set lying further in is not found.
    const std::uint64_t scan = std::min<std::uint64_t>(std::uint64_t(clusterCount) * clusterBytes, 8ull << 20);
    const Bytes heap = PeekBytes(image, start + heapOffset, static_cast<std::size_t>(scan));
    std::vector<std::uint64_t> found;
    for (std::size_t i = 0; i + 64 <= heap.size(); i += 32) {
        // Masking off 0x80, the in-use bit, lets deleted sets match as well as live ones. The file
        // entry must be followed by a stream entry with the same name length.
        if ((heap[i] & 0x7F) != 0x05 || (heap[i + 32] & 0x7F) != 0x40 || heap[i + 35] != name.size()) continue;
        const std::size_t entries = heap[i + 1] + 1;
        if (i + entries * 32 > heap.size()) continue;
        bool same = true;
        for (std::size_t k = 0; k < name.size() && same; ++k) {
            // Each name entry holds 15 units from its byte 2 on: unit 16 of a name is in the
            // second name entry, at i + 96, as its unit 1, at byte 4.
            const std::size_t e = i + 64 + (k / 15) * 32;
            same = (heap[e] & 0x7F) == 0x41 && Le(heap, e + 2 + 2 * (k % 15), 2) == name[k];
        }
        if (same) found.push_back(start + heapOffset + i);
    }
    // Two matches are refused like none, since patching the wrong one would go unnoticed. A
    // deleted set left beside a live one of the same name counts as a second match.
    if (found.size() != 1)
        throw std::runtime_error("entry set of " + utf8Name + " found " + std::to_string(found.size()) + " times");
    return found[0];
}

// To be called after any change to a set's bytes, since the checksum covers its secondary entries
// too. Byte 1 of the first entry holds the number of those that follow it.
void RawExfat::FixSetChecksum(std::uint64_t setByte) const {
    const std::size_t count = PeekBytes(image, setByte + 1, 1)[0] + 1;
    Bytes set = PeekBytes(image, setByte, count * 32);
    std::uint16_t sum = 0;
    for (std::size_t i = 0; i < set.size(); ++i) {
        if (i == 2 || i == 3) continue;
        // The sum is taken over the set as it was in use, so a deleted set's type 0x05 counts as
        // 0x85.
        const std::uint8_t b = i % 32 == 0 ? set[i] | 0x80 : set[i];
        // Rotates right by one bit, then adds. A set starting 85 02 gives 0x0085 first, then
        // 0x8000 + 0x42 + 2 = 0x8044.
        sum = std::uint16_t(((sum & 1) ? 0x8000 : 0) + (sum >> 1) + b);
    }
    PutLe(set, 2, sum, 2);
    // The checksum sits in bytes 2 and 3, so writing back the first four bytes is enough; the
    // others are unchanged.
    PokeBytes(image, setByte, Bytes(set.begin(), set.begin() + 4));
}

// Searches the first cluster of the root folder and no further; an entry beyond it ends in the
// throw.
std::uint32_t RawExfat::BitmapCluster() const {
    const Bytes root = PeekBytes(image, ClusterByte(rootCluster), static_cast<std::size_t>(clusterBytes));
    for (std::size_t i = 0; i + 32 <= root.size(); i += 32)
        if (root[i] == 0x81) return static_cast<std::uint32_t>(Le(root, i + 20, 4));
    throw std::runtime_error("no allocation bitmap entry in the root");
}

// Bit 0 stands for cluster 2, the first of the heap, so cluster must be at least 2. Cluster 13 is
// bit 11: byte 1, mask 0x08. The bitmap is taken to be consecutive on disk, and the FAT is left
// alone.
void RawExfat::SetAllocated(std::uint32_t cluster, bool allocated) const {
    const std::uint64_t at = ClusterByte(BitmapCluster()) + (cluster - 2) / 8;
    Bytes b = PeekBytes(image, at, 1);
    const std::uint8_t bit = std::uint8_t(1u << ((cluster - 2) % 8));
    b[0] = allocated ? b[0] | bit : b[0] & ~bit;
    PokeBytes(image, at, b);
}

RawStream ReadStream(const std::string& image, std::uint64_t setByte) {
    // The stream entry is the second of the set, 32 bytes after the file entry.
    const Bytes s = PeekBytes(image, setByte + 32, 32);
    RawStream r;
    r.flags = s[1];
    r.validDataLength = Le(s, 8, 8);
    r.firstCluster = static_cast<std::uint32_t>(Le(s, 20, 4));
    r.dataLength = Le(s, 24, 8);
    return r;
}

// Reads the entry first so that the bytes not held in RawStream, such as the name length, survive.
// The set's checksum is stale afterwards until FixSetChecksum runs.
void WriteStream(const std::string& image, std::uint64_t setByte, const RawStream& r) {
    Bytes s = PeekBytes(image, setByte + 32, 32);
    s[1] = r.flags;
    PutLe(s, 8, r.validDataLength, 8);
    PutLe(s, 20, r.firstCluster, 4);
    PutLe(s, 24, r.dataLength, 8);
    PokeBytes(image, setByte + 32, s);
}

// ---------------------------------------------------------------- exfat-tree

std::string ExfatTreeFiles::LongName() { return std::string(251, 'N') + ".bin"; }
// 204 characters, which is less than LongName(): that one has 255, the longest exFAT allows, and
// fills 17 name entries against 14 here.
std::string ExfatTreeFiles::LongerName() { return std::string(200, 'L') + ".txt"; }

namespace {

// The steps of filling the tree volume, in order: allocation follows them.
struct TreeStep {
    // bytes and seed matter to Write and Append alone.
    enum Kind { Mkdir, Write, Append, Remove } kind;
    std::string path;
    std::size_t bytes = 0;
    std::uint32_t seed = 0;
};

// Both MakeExfatTree and ExfatTreeContent walk this list, so disk and expectation change together.
// Sizes are chosen against 4096-byte clusters: frag.bin's first 10000 bytes take 3 clusters with
// 2288 bytes to spare, so appending 20000 needs new clusters, which spacer1.bin keeps from being
// adjacent.
std::vector<TreeStep> TreeSteps() {
    using S = TreeStep;
    const std::string longName = ExfatTreeFiles::LongName(), longerName = ExfatTreeFiles::LongerName();
    return {
        {S::Mkdir, "DCIM/100CANON"}, {S::Mkdir, "Documents"}, {S::Mkdir, "a/b/c/d/e"}, {S::Mkdir, "gone/sub"},
        {S::Write, "DCIM/100CANON/IMG_0001.JPG", 300000, 1}, {S::Write, "DCIM/100CANON/IMG_0002.JPG", 120000, 2},
        {S::Write, "DCIM/100CANON/IMG_0003.JPG", 200000, 3}, {S::Write, "Documents/Résumé été.doc", 7000, 4},
        {S::Write, "Documents/日本語のファイル.txt", 1000, 5}, {S::Write, "Documents/😀 smile.txt", 100, 6},
        {S::Write, longerName, 5000, 7}, {S::Write, longName, 600, 8}, {S::Write, "a/b/c/d/e/deep.txt", 50, 9},
        {S::Write, "empty.txt", 0, 10},
        // A file in three pieces around two others.
        {S::Write, "frag.bin", 10000, 11}, {S::Write, "spacer1.bin", 10000, 12}, {S::Append, "frag.bin", 20000, 13},
        {S::Write, "spacer2.bin", 5000, 14}, {S::Append, "frag.bin", 30000, 15},
        // To be deleted at the end: whole ones, and a chained one around a live file.
        {S::Write, "del.txt", 3000, 16}, {S::Write, "delchain.bin", 9000, 17}, {S::Write, "spacer3.bin", 8192, 18},
        {S::Append, "delchain.bin", 9000, 19}, {S::Write, "gone/g1.txt", 700, 20}, {S::Write, "gone/sub/g2.txt", 1500, 21},
        // Deleted, then its cluster taken by a new file. The new ones go into
        // other folders: the driver reuses a deleted set's slots.
        {S::Write, "ow.bin", 5000, 22}, {S::Remove, "ow.bin"}, {S::Write, "Documents/over.bin", 12000, 23},
        // Deleted, then its first half taken by a file deleted in turn and its second half by a live one.
        {S::Write, "Documents/partly.bin", 16384, 24}, {S::Remove, "Documents/partly.bin"}, {S::Write, "a/n1.bin", 8192, 25},
        {S::Write, "a/n2.bin", 8192, 26}, {S::Remove, "a/n1.bin"},
        {S::Remove, "del.txt"}, {S::Remove, "delchain.bin"}, {S::Remove, "gone"},
    };
}

// Fills a bare volume first, then copies it behind an MBR, so that the tree is also a test of
// finding a volume inside a partition.
void MakeExfatTree(const std::string& folder) {
    using F = ExfatTreeFiles;
    TempDir scratch;
    const std::string volume = scratch / "volume.img";
    MakeExfat(volume, F::kVolumeBytes, 4096, "CARD");
    {
        ExfatMount m(volume, scratch / "mnt");
        for (const TreeStep& s : TreeSteps()) {
            switch (s.kind) {
                case TreeStep::Mkdir: MkdirMounted(m, s.path); break;
                case TreeStep::Write: WriteMounted(m / s.path, RandomBytes(s.bytes, s.seed)); break;
                case TreeStep::Append: WriteMounted(m / s.path, RandomBytes(s.bytes, s.seed), true); break;
                case TreeStep::Remove: RemoveMounted(m, s.path); break;
            }
        }
        MustRun("sync");
        // Unmounted explicitly because the volume must be complete before CopyInto reads it, and
        // because the destructor would swallow an error.
        m.Unmount();
    }
    const std::string image = folder + "/tree.img";
    // Leaves 1 MiB behind the end of the partition.
    CreateSparseFile(image, std::uint64_t(F::kStart) * 512 + F::kVolumeBytes + (1 << 20));
    WriteMbr(image, {{0x07, F::kStart, static_cast<std::uint32_t>(F::kVolumeBytes / 512)}});
    CopyInto(image, std::uint64_t(F::kStart) * 512, volume);
}

}  // namespace

// Replays the steps in memory, without an image: appended bytes are joined to the file's earlier
// ones, and the last state of each path is sorted into live or deleted.
ExfatTreeFiles ExfatTreeContent() {
    ExfatTreeFiles f;
    std::map<std::string, Bytes> all;
    std::vector<std::string> folders;
    for (const TreeStep& s : TreeSteps()) {
        if (s.kind == TreeStep::Write) all[s.path] = RandomBytes(s.bytes, s.seed);
        if (s.kind == TreeStep::Append) {
            const Bytes more = RandomBytes(s.bytes, s.seed);
            all[s.path].insert(all[s.path].end(), more.begin(), more.end());
        }
        if (s.kind == TreeStep::Mkdir)
            for (fs::path p = s.path; !p.empty(); p = p.parent_path())
                if (std::find(folders.begin(), folders.end(), p.string()) == folders.end()) folders.push_back(p.string());
    }
    // Kept by hand: a new Remove step in TreeSteps needs its files added here, as "gone" has its
    // two, or they are expected live.
    const std::vector<std::string> removed = {"ow.bin", "Documents/partly.bin", "a/n1.bin", "del.txt", "delchain.bin",
                                              "gone/g1.txt", "gone/sub/g2.txt"};
    for (auto& [path, bytes] : all) {
        if (std::find(removed.begin(), removed.end(), path) != removed.end()) f.deleted[path] = bytes;
        else f.live[path] = bytes;
    }
    // Goes by the prefix, so any folder whose path begins with "gone" counts as deleted.
    for (const std::string& d : folders) (d.rfind("gone", 0) == 0 ? f.deletedFolders : f.liveFolders).push_back(d);
    return f;
}

// ------------------------------------------------------------ exfat-clusters

std::string ExfatClusterImageName(std::uint64_t clusterBytes) {
    return "clusters-" + std::to_string(clusterBytes) + ".img";
}

// The seeds start from the cluster size, so images of different sizes get different bytes. File
// sizes follow cb as well: a.jpg needs four clusters and b.jpg half of one.
ExfatClusterFiles ExfatClusterContent(std::uint64_t cb) {
    const std::uint32_t seed = static_cast<std::uint32_t>(cb);
    ExfatClusterFiles f;
    f.live["notes.txt"] = RandomBytes(1000, seed + 1);
    f.live["photos/a.jpg"] = RandomBytes(3 * cb + 100, seed + 2);
    f.live["photos/b.jpg"] = RandomBytes(cb / 2, seed + 3);
    Bytes frag = RandomBytes(cb + 1, seed + 4);
    const Bytes more = RandomBytes(cb, seed + 5);
    frag.insert(frag.end(), more.begin(), more.end());
    f.live["photos/frag.bin"] = frag;
    f.live["photos/spacer.bin"] = RandomBytes(cb, seed + 6);
    f.deleted["old.jpg"] = RandomBytes(2 * cb + 7, seed + 7);
    return f;
}

namespace {

// The files of ExfatClusterContent(cb), written so that frag.bin lies in two pieces.
void FillClusterVolume(const ExfatMount& m, std::uint64_t cb) {
    const ExfatClusterFiles f = ExfatClusterContent(cb);
    const std::uint32_t seed = static_cast<std::uint32_t>(cb);
    MkdirMounted(m, "photos");
    WriteMounted(m / "old.jpg", f.deleted.at("old.jpg"));
    WriteMounted(m / "notes.txt", f.live.at("notes.txt"));
    WriteMounted(m / "photos/a.jpg", f.live.at("photos/a.jpg"));
    WriteMounted(m / "photos/b.jpg", f.live.at("photos/b.jpg"));
    // The two parts use the seeds that ExfatClusterContent joins, so they must change together.
    // With cb = 4096, 4097 bytes take 2 clusters; the later 4096 fill the 4095 left and put 1 byte
    // in a third, past spacer.bin.
    WriteMounted(m / "photos/frag.bin", RandomBytes(cb + 1, seed + 4));
    WriteMounted(m / "photos/spacer.bin", f.live.at("photos/spacer.bin"));
    WriteMounted(m / "photos/frag.bin", RandomBytes(cb, seed + 5), true);
    // Removed last, so that no later write can take its clusters or its directory slots.
    RemoveMounted(m, "old.jpg");
    MustRun("sync");
}

void MakeExfatClusters(const std::string& folder) {
    TempDir scratch;
    for (std::uint64_t cb : kExfatClusterSizes) {
        const std::string image = folder + "/" + ExfatClusterImageName(cb);
        MakeExfat(image, 64ull << 20, cb, "C" + std::to_string(cb));
        ExfatMount m(image, scratch / ("mnt" + std::to_string(cb)));
        FillClusterVolume(m, cb);
        m.Unmount();
    }
    // The same files once more on 4096-byte sectors; with 32768-byte clusters the expected content
    // is ExfatClusterContent(32768).
    const std::string image = folder + "/" + kExfatLargeSectorImage;
    MakeExfat(image, 64ull << 20, 32768, "S4096", 4096);
    ExfatMount m(image, scratch / "mnt4096", 4096);
    FillClusterVolume(m, 32768);
    m.Unmount();
}

// ---------------------------------------------------------------- exfat-huge

void MakeExfatHuge(const std::string& folder) {
    using H = ExfatHugeFile;
    const H h = ExfatHugeContent();
    TempDir scratch;
    const std::string image = folder + "/huge.img";
    MakeExfat(image, std::uint64_t(6) << 30, 128 << 10, "HUGE");
    {
        ExfatMount m(image, scratch / "mnt");
        WriteMounted(m / "small.txt", h.small);
        // Written last, and just its head, so that the clusters behind it are still free to be
        // claimed below.
        WriteMounted(m / "huge.bin", h.head);
        MustRun("sync");
        m.Unmount();
    }
    // Writing 5 GiB through the driver would cost minutes: the file is grown
    // in place instead, its clusters consecutive and claimed in the bitmap.
    RawExfat raw(image);
    const std::uint64_t set = raw.FindSet("huge.bin");
    RawStream s = ReadStream(image, set);
    // Bit 0 says that clusters may be allocated, bit 1 that they are consecutive and the FAT is
    // not to be followed, so no FAT entries need writing.
    s.flags |= 0x03;
    // Bytes past the valid length read as zeros whatever is on disk, so it has to grow too, or
    // middle and tail would not show.
    s.dataLength = s.validDataLength = H::kHugeSize;
    WriteStream(image, set, s);
    raw.FixSetChecksum(set);
    // Rounds up so that a partly filled last cluster is claimed too: with 128 KiB clusters, 131073
    // bytes need 2.
    const std::uint64_t clusters = (H::kHugeSize + raw.clusterBytes - 1) / raw.clusterBytes;
    const std::uint64_t bitmap = raw.ClusterByte(raw.BitmapCluster());
    Bytes bits = PeekBytes(image, bitmap, (raw.clusterCount + 7) / 8);
    for (std::uint64_t c = s.firstCluster; c < s.firstCluster + clusters; ++c) bits[(c - 2) / 8] |= 1u << ((c - 2) % 8);
    PokeBytes(image, bitmap, bits);
    const std::uint64_t data = raw.ClusterByte(s.firstCluster);
    PokeBytes(image, data + H::kMiddleAt, h.middle);
    // Placed so that its last byte is the last byte of the file.
    PokeBytes(image, data + H::kHugeSize - h.tail.size(), h.tail);
}

}  // namespace

// Gives the written pieces, not the whole file; a reader of huge.bin compares them at offset 0, at
// kMiddleAt and at the end.
ExfatHugeFile ExfatHugeContent() {
    ExfatHugeFile h;
    h.head = RandomBytes(256 << 10, 31);
    h.middle = RandomBytes(64 << 10, 32);
    h.tail = RandomBytes(1 << 20, 33);
    h.small = RandomBytes(1000, 34);
    return h;
}

void MakeExfatImageSet(const std::string& name, const std::string& folder) {
    if (name == "exfat-tree") return MakeExfatTree(folder);
    if (name == "exfat-clusters") return MakeExfatClusters(folder);
    if (name == "exfat-huge") return MakeExfatHuge(folder);
    throw std::runtime_error("no image set named " + name);
}

}  // namespace salvora::testing
