/*
 * Builds disk images by driving real tools: mkntfs, ntfs-3g mounts, mtools and dd. ImageSet either
 * finds a prepared folder or has MakeImageSet, which picks the maker by set name, fill one inside
 * the caller's scratch folder. Files are put on NTFS through a mount; what a mount cannot produce,
 * such as a wiped record or a name with a slash in it, is patched into the image file afterwards.
 * NtfsSaveContent and NtfsKindsContent describe file contents apart from the making, so a change
 * in those makers has to be matched there, and in Kept() for the save set.
 */
#include "tests/support/test_images.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <sys/xattr.h>

#include "tests/exfat/exfat_fixture.h"
#include "tests/ntfs/ntfs_fixtures.h"

namespace salvora::testing {

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Zeroes the FILE record of MFT number `number` in the volume at `start`.
void WipeMftRecord(const std::string& image, std::uint32_t start, std::uint32_t sectors, std::uint32_t number) {
    // The copy covers the volume alone, so offsets in it count from the volume's start and `start`
    // * 512 is added back when writing.
    const Bytes volume = PeekBytes(image, std::uint64_t(start) * 512, std::size_t(sectors) * 512);
    int wiped = 0;
    // Steps by sector, not by record, so a record is found on any sector boundary. The bound keeps
    // both the number's bytes and the 1024 bytes to wipe inside the volume.
    for (std::size_t at = 0; at + 1024 <= volume.size(); at += 512) {
        if (volume[at] != 'F' || volume[at + 1] != 'I' || volume[at + 2] != 'L' || volume[at + 3] != 'E') continue;
        // The record's own number, little-endian at offset 44: bytes 40 00 00 00 (hex) give 64.
        // The top byte is widened first, since shifting it as an int could reach the sign bit.
        const std::uint32_t own = volume[at + 44] | volume[at + 45] << 8 | volume[at + 46] << 16 |
                                  std::uint32_t(volume[at + 47]) << 24;
        if (own != number) continue;
        PokeZeros(image, std::uint64_t(start) * 512 + at, 1024);
        ++wiped;
    }
    // Two hits are an error as well as none: NTFS mirrors its first records, so a low number is
    // found twice. The zeros are already written when this throws.
    if (wiped != 1) throw std::runtime_error("FILE record to wipe not found once");
}

// The NTFS disk is filled through a mount, the two FAT disks with mtools and no mount.
void MakeSearchVolumes(const std::string& folder) {
    using D = SearchVolumeDisks;
    TempDir scratch;
    const std::string ntfs = folder + "/ntfs.img";
    MakeMbrNtfsDisk(scratch, "ntfs.img", D::kStart, D::kNtfsSectors, [](const NtfsMount& m) {
        // The sync before `rm -r gone` puts the folder's records and data on the volume first, so
        // that the deletion leaves something to find. The 60 long names make big/ outgrow the
        // index root in its record.
        MustRun("cd " + ShellQuote(m / "") + " && mkdir -p small/inner big/tiny gone/sub lostparent/child"
                " && printf a > small/a.txt && printf b > small/b.txt && printf deep > small/inner/deep.txt"
                " && for i in $(seq 1 60); do printf $i > big/file_with_a_long_name_$i.txt; done"
                " && printf t > big/tiny/t.txt && printf g1 > gone/g1.txt && printf g2 > gone/sub/g2.txt"
                " && printf k > keep.txt && printf c > lostparent/child/c.txt && printf f > lostparent/f.txt"
                " && sync && rm -r gone && sync");
    });
    // A rename does not copy, so `folder` has to be on the same file system as the scratch folder.
    fs::rename(scratch / "ntfs.img", ntfs);
    std::uint32_t lostParent = 0;
    // The record number is chosen by the file system, so it is read back from a listing. If the
    // folder is not listed, 0 stays, and record 0 also exists in the mirror, so the wipe throws.
    for (const NtfsFlsEntry& e : RunFls(ntfs, D::kStart))
        if (e.path == "lostparent") lostParent = e.inode;
    // Only the folder's record goes. Its children keep their records, which still name it as their
    // parent.
    WipeMftRecord(ntfs, D::kStart, D::kNtfsSectors, lostParent);

    const std::string fat16 = folder + "/fat16.img";
    // 40960 sectors at 4 per cluster give about 10000 clusters, within the range of FAT16 (4085 to
    // 65524).
    MakeMbrFatDisk(fat16, D::kStart, D::kFat16Sectors, 16, "-s 4");
    const std::string t16 = ShellQuote(MtoolsTarget(fat16, D::kStart));
    const std::string src = scratch / "src.bin";
    // One source serves all nine FAT files, so they differ by name and place but not by content.
    // 3000 bytes take two clusters on the FAT16 volume and six on the FAT32 one.
    WriteFileBytes(src, RandomBytes(3000, 40));
    // A parent has to come before its subfolder in this list.
    MustRun("mmd -i " + t16 + " ::/Docs ::/Docs/Sub ::/lowdir");
    for (const char* name : {"::/notes.txt", "::/README.md", "::/Docs/Letter to Anna.doc", "::/Docs/Sub/DATA.BIN",
                             "::/lowdir/x.txt"})
        MustRun("mcopy -i " + t16 + " " + ShellQuote(src) + " " + ShellQuote(name));

    const std::string fat32 = folder + "/fat32.img";
    // FAT32 needs at least 65525 clusters; 81920 sectors reach that only with one sector per
    // cluster.
    MakeMbrFatDisk(fat32, D::kStart, D::kFat32Sectors, 32, "-s 1");
    const std::string t32 = ShellQuote(MtoolsTarget(fat32, D::kStart));
    for (const char* name : {"::/notes.txt", "::/REPORT.DOC", "::/Long name of a file.txt", "::/data.BIN"})
        MustRun("mcopy -i " + t32 + " " + ShellQuote(src) + " " + ShellQuote(name));
}

void MakeNtfsWalk(const std::string& folder) {
    TempDir scratch;
    const std::string image = folder + "/walk.img";
    CreateSparseFile(image, 64ull << 20);
    MakeNtfs(image, 0, (64u << 20) / 512);
    // Declared after `scratch` and so destroyed before it: the mount goes before the folder that
    // holds its mount point.
    NtfsMount mount(image, scratch / "mnt");
    PopulateVolume(scratch / "mnt");
}

// Makes an NTFS volume at `start` of `image`, filled through a mount of its own file.
void MakeFilledVolume(const TempDir& dir, const std::string& image, std::uint32_t start, const std::string& args) {
    // The start sector in the names keeps the parts and mount points of several volumes apart in
    // one `dir`.
    const std::string part = dir / ("part" + std::to_string(start) + ".img");
    CreateSparseFile(part, std::uint64_t(NtfsScanDisks::kVolumeSectors) * 512);
    // mkntfs cannot learn the partition start or the disk geometry from a plain file, so they are
    // given. The start has to be the sector the part is copied to below.
    MustRun("mkntfs -q -F -p " + std::to_string(start) + " -H 255 -S 63 " + args + " " + ShellQuote(part) +
            " >/dev/null 2>&1");
    {
        // The inner block ends the mount before the part is copied into the image.
        NtfsMount mount(part, dir / ("mnt" + std::to_string(start)));
        PopulateVolume(dir / ("mnt" + std::to_string(start)));
    }
    CopyInto(image, std::uint64_t(start) * 512, part);
}

// The first volume takes sectors 2048 to 100351 and the second starts right behind it at 100352,
// with no gap. Both images leave 2048 sectors free at the end.
void MakeNtfsScan(const std::string& folder) {
    using D = NtfsScanDisks;
    TempDir scratch;
    const std::string one = folder + "/one.img", two = folder + "/two.img";
    CreateSparseFile(one, std::uint64_t(D::kFirst + D::kVolumeSectors + 2048) * 512);
    WriteMbr(one, {{0x07, D::kFirst, D::kVolumeSectors}});
    MakeFilledVolume(scratch, one, D::kFirst, "");
    CreateSparseFile(two, std::uint64_t(D::kImageSectors) * 512);
    WriteMbr(two, {{0x07, D::kFirst, D::kVolumeSectors}, {0x07, D::kSecond, D::kVolumeSectors}});
    // Copied, not made again, so that the first volume has the same bytes in both images.
    // `notrunc` keeps the size of two.img, and `sparse` skips blocks of zeros, which is right only
    // because the target is new and reads as zeros there.
    MustRun("dd if=" + one + " of=" + two + " bs=512 skip=" + std::to_string(D::kFirst) + " seek=" +
            std::to_string(D::kFirst) + " count=" + std::to_string(D::kVolumeSectors) + " conv=notrunc,sparse status=none");
    MakeFilledVolume(scratch, two, D::kSecond, "-c 2048");
}

// Replaces every UTF-16LE occurrence of `from` in the image by `to` (same length).
void RenameInImage(const std::string& image, const std::u16string& from, const std::u16string& to) {
    // The whole image is held in memory and written back only after at least one hit.
    Bytes img = ReadFileBytes(image);
    // Low byte first: "QQ" becomes 51 00 51 00 (hex).
    auto utf16 = [](const std::u16string& s) {
        Bytes b;
        for (char16_t c : s) {
            b.push_back(static_cast<std::uint8_t>(c));
            b.push_back(static_cast<std::uint8_t>(c >> 8));
        }
        return b;
    };
    const Bytes f = utf16(from), t = utf16(to);
    int hits = 0;
    // Goes on one byte after each hit, so matches at odd offsets are found too and the search ends
    // even if `to` contains `from`.
    for (auto it = std::search(img.begin(), img.end(), f.begin(), f.end()); it != img.end();
         it = std::search(it + 1, img.end(), f.begin(), f.end())) {
        // Nothing checks the lengths: a longer `to` would run over the bytes behind the name.
        std::copy(t.begin(), t.end(), it);
        ++hits;
    }
    // More than one hit is normal, as NTFS keeps a name in the file's record and in its folder's
    // index.
    if (hits == 0) throw std::runtime_error("name not found in the image");
    WriteFileBytes(image, img);
}

// Names that climb out of a folder cannot be created through a mount, so files get placeholder
// names of equal length, which are replaced in the raw image at the end.
void MakeNtfsSave(const std::string& folder) {
    TempDir scratch;
    const std::string image = folder + "/ntfs.img";
    const NtfsSaveFiles files = NtfsSaveContent();
    CreateSparseFile(image, 64ull << 20);
    MakeNtfs(image, 0, (64u << 20) / 512);
    {
        NtfsMount mount(image, scratch / "mnt");
        const std::string m = scratch / "mnt";
        // The parents of a/b/deep.bin and RRRRR/SSSSSS.txt have to exist before the files are
        // written.
        fs::create_directories(m + "/a/b");
        fs::create_directories(m + "/RRRRR");
        for (const auto& [path, bytes] : files.first) WriteFileBytes(m + "/" + path, bytes);
        // Holes of 64 KiB between kept files and no other free space: the
        // next file has to be cut into pieces.
        for (int i = 0; i < 12; ++i) WriteFileBytes(m + "/h" + std::to_string(i), files.holes[i]);
        // dd writes until the volume is full and then fails, which is intended: hence the `;`
        // instead of `&&` and the hidden messages. Removing the six odd files then frees 6 * 64
        // KiB.
        MustRun("dd if=/dev/zero of=" + ShellQuote(m + "/filler") + " bs=1M status=none 2>/dev/null; sync; "
                "cd " + ShellQuote(m) + " && rm h1 h3 h5 h7 h9 h11 && sync");
        // 300000 bytes do not fit in four holes of 65536, so the file needs at least five pieces.
        // It has to be written while the filler still takes the rest of the volume.
        WriteFileBytes(m + "/frag.bin", files.frag);
        MustRun("rm " + ShellQuote(m + "/filler") + " && sync");
        // A sparse file: a hole, 4096 bytes of data, a hole.
        WriteFileBytes(scratch / "mid.src", files.sparseMiddle);
        // The data goes to 512 * 1024 = 524288. Without `notrunc` dd would cut the file behind the
        // data and the second hole would be lost.
        MustRun("truncate -s 1M " + ShellQuote(m + "/sparse.bin") + " && dd if=" + ShellQuote(scratch / "mid.src") +
                " of=" + ShellQuote(m + "/sparse.bin") + " bs=1024 seek=512 conv=notrunc status=none");
        WriteFileBytes(m + "/del.bin", files.deleted);
        // The first sync writes the file out before it is deleted, so its content is there to
        // recover.
        MustRun("sync && rm " + ShellQuote(m + "/del.bin") + " && sync");
    }
    // Works on the image file itself, so the mount above must have ended.
    RenameInImage(image, u"PPPPPPPPPP", u"../../evil");
    RenameInImage(image, u"QQ", u"..");
    RenameInImage(image, u"RRRRR", u"../..");
}

// Creates the file if it is missing. It is closed before either result is judged, so a failed
// write does not leak the handle and an error on the final flush is noticed.
void AppendFileBytes(const std::string& path, const Bytes& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "ab");
    if (!f) throw std::runtime_error("cannot open " + path);
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (std::fclose(f) != 0 || !ok) throw std::runtime_error("cannot append to " + path);
}

void MakeNtfsKinds(const std::string& folder) {
    using K = NtfsKindsFiles;
    TempDir scratch;
    const std::string image = folder + "/kinds.img";
    const NtfsKindsFiles content = NtfsKindsContent();
    CreateSparseFile(image, std::uint64_t(K::kSectors) * 512);
    MakeNtfs(image, 0, K::kSectors);
    // The compression option is needed for the folder attribute set below to have an effect on new
    // files.
    NtfsMount mount(image, scratch / "mnt", 0, "compression");
    const std::string m = scratch / "mnt";
    for (const char* d : {"comp", "dir1", "dir2", "links", "big", "fill"}) fs::create_directory(m + "/" + d);
    // The compressed attribute on the folder: its new files are compressed.
    std::uint8_t attrib[4];
    if (::getxattr((m + "/comp").c_str(), "system.ntfs_attrib_be", attrib, 4) != 4)
        throw std::runtime_error("ntfs-3g gives no attributes");
    // Big-endian, 0x800 is 00 00 08 00, so the bit is in the third byte. The other attributes stay
    // as read.
    attrib[2] |= 0x08;  // 0x800, big-endian
    if (::setxattr((m + "/comp").c_str(), "system.ntfs_attrib_be", attrib, 4, 0) != 0)
        throw std::runtime_error("cannot mark the folder compressed");
    // The three files left out are made below by other means: as a sparse file, as a hard link and
    // piece by piece.
    for (const auto& [path, bytes] : content.files)
        if (path.rfind("comp/sparse", 0) != 0 && path != "dir2/link.bin" && path != "dir1/frag.bin")
            WriteFileBytes(m + "/" + path, bytes);
    // Compressed and sparse: a hole, a few bytes, a hole.
    {
        const auto& sp = content.files.at("comp/sparse.bin");
        MustRun("truncate -s " + std::to_string(sp.size()) + " " + ShellQuote(m + "/comp/sparse.bin"));
        // Only the four bytes at 150000 are written, so the rest stays a hole. Any other nonzero
        // data in the described content would not reach the volume.
        PokeBytes(m + "/comp/sparse.bin", 150000, std::vector<std::uint8_t>(sp.begin() + 150000, sp.begin() + 150004));
    }
    fs::create_hard_link(m + "/dir1/r.bin", m + "/dir2/link.bin");
    // With its own name in dir1, small.txt ends up with 41 names.
    for (int i = 0; i < K::kManyLinks; ++i) fs::create_hard_link(m + "/dir1/small.txt", m + "/links/" + K::LinkName(i));
    // Index blocks of big/ between other files' clusters: its allocation
    // takes more runs than its record holds.
    for (int i = 1; i <= K::kBigFolderFiles; ++i) {
        WriteFileBytes(m + "/big/" + K::BigFolderName(i), K::BigFolderContent(i));
        if (i % 10 == 0) WriteFileBytes(m + "/fill/f" + std::to_string(i), std::vector<std::uint8_t>(3000, 'f'));
    }
    // A file in 1200 pieces with other files' clusters between them: its runs
    // fill more than one record.
    {
        const Bytes& frag = content.files.at("dir1/frag.bin");
        // The slices are taken 4096 bytes at a time without a check at the end, so the content's
        // size has to be a multiple of 4096.
        for (std::size_t at = 0, i = 0; at < frag.size(); at += 4096, ++i) {
            AppendFileBytes(m + "/dir1/frag.bin", Bytes(frag.begin() + static_cast<std::ptrdiff_t>(at),
                                                         frag.begin() + static_cast<std::ptrdiff_t>(at + 4096)));
            WriteFileBytes(m + "/fill/g" + std::to_string(i), Bytes(4096, 'g'));
        }
    }
    MustRun("truncate -s " + std::to_string(K::kHugeSize) + " " + ShellQuote(m + "/huge.bin"));
    PokeBytes(m + "/huge.bin", 0, content.hugeHead);
    // The tail starts at 5368709120 - 100, an offset that does not fit in 32 bits. The space
    // between head and tail is never written, which lets 5 GiB fit in a 64 MiB volume.
    PokeBytes(m + "/huge.bin", K::kHugeSize - content.hugeTail.size(), content.hugeTail);
    mount.Unmount();
}

// The volumes adjoin: 2048 + 65536 = 67584, + 262144 = 329728, + 65536 = 395264, the disk's end.
// The partition table and the three format calls have to use the same numbers.
void MakeVolumeParams(const std::string& folder) {
    using D = VolumeParamsDisk;
    const std::string img = folder + "/disk.img";
    CreateSparseFile(img, std::uint64_t(D::kDiskSectors) * 512);
    WriteMbr(img, {{0x06, D::kFat16Start, D::kFat16Sectors},
                   {0x0C, D::kFat32Start, D::kFat32Sectors},
                   {0x07, D::kNtfsStart, D::kNtfsSectors}});
    MakeFat(img, D::kFat16Start, D::kFat16Sectors, 16, "-s 4");
    MakeFat(img, D::kFat32Start, D::kFat32Sectors, 32, "-s 1");
    MakeNtfs(img, D::kNtfsStart, D::kNtfsSectors, "-c 4096");
}

}  // namespace

NtfsSaveFiles NtfsSaveContent() {
    NtfsSaveFiles f;
    f.first["tiny.txt"] = RandomBytes(10, 1);
    f.first["empty.txt"] = {};
    f.first["r700.bin"] = RandomBytes(700, 2);
    f.first["n5000.bin"] = RandomBytes(5000, 3);
    f.first["k3.bin"] = RandomBytes(4096 * 3, 4);
    f.first["big.bin"] = RandomBytes(3 << 20, 5);
    f.first["a/b/deep.bin"] = RandomBytes(100000, 6);
    f.first["PPPPPPPPPP"] = RandomBytes(333, 7);
    f.first["QQ"] = RandomBytes(444, 8);
    f.first["RRRRR/SSSSSS.txt"] = RandomBytes(555, 9);
    // Each is 16 clusters of 4096 bytes, the 64 KiB that a deleted one leaves free.
    for (std::uint32_t i = 0; i < 12; ++i) f.holes.push_back(RandomBytes(65536, 20 + i));
    f.frag = RandomBytes(300000, 10);
    f.sparseMiddle = RandomBytes(4096, 12);
    f.deleted = RandomBytes(50000, 13);
    return f;
}

std::string NtfsKindsFiles::BigFolderName(int i) {
    return "a_file_name_long_enough_to_fill_index_blocks_soon_" + std::to_string(i) + ".txt";
}
std::string NtfsKindsFiles::LinkName(int i) {
    return "another_fairly_long_name_of_the_same_small_file_" + std::to_string(i);
}
Bytes NtfsKindsFiles::BigFolderContent(int i) {
    // Past what a record holds: each file has a cluster of its own.
    std::string s = "file " + std::to_string(i) + "\n";
    // Whole copies of the line are added, so the size may pass 1000: file 7 has 143 lines of 7
    // bytes, 1001 in all.
    Bytes b;
    while (b.size() < 1000) b.insert(b.end(), s.begin(), s.end());
    return b;
}

NtfsKindsFiles NtfsKindsContent() {
    NtfsKindsFiles k;
    // Only the ends of huge.bin are described, so the 5 GiB between them are never held in memory.
    k.hugeHead = RandomBytes(4096, 40);
    k.hugeTail = RandomBytes(100, 41);
    std::string text;
    for (int i = 0; i < 20000; ++i) text += "line " + std::to_string(i) + " of a text that compresses well\n";
    k.files["comp/text.txt"] = Bytes(text.begin(), text.end());
    k.files["comp/random.bin"] = RandomBytes(200000, 42);
    // 100000 bytes of text, 150000 random ones and 300000 of text. The borders fall inside 64 KiB
    // compression units, so one file has units that compress well, units that do not, and mixed
    // ones.
    Bytes mixed = k.files["comp/text.txt"];
    mixed.resize(100000);
    const Bytes r = RandomBytes(150000, 43);
    mixed.insert(mixed.end(), r.begin(), r.end());
    mixed.insert(mixed.end(), text.begin(), text.begin() + 300000);
    k.files["comp/mixed.bin"] = mixed;
    Bytes sparse(300000, 0);
    std::copy_n(RandomBytes(4, 44).begin(), 4, sparse.begin() + 150000);
    k.files["comp/sparse.bin"] = sparse;
    k.files["dir1/r.bin"] = RandomBytes(300000, 45);
    k.files["dir2/link.bin"] = k.files["dir1/r.bin"];
    k.files["dir1/small.txt"] = {'s', 'm', 'a', 'l', 'l'};
    k.files["dir1/frag.bin"] = RandomBytes(1200 * 4096, 46);
    return k;
}

// Leaves out the odd h files, del.bin and the filler. Paths are those used on the mount, so the
// renamed files still appear under their placeholder names.
std::map<std::string, Bytes> NtfsSaveFiles::Kept() const {
    std::map<std::string, Bytes> kept = first;
    kept["frag.bin"] = frag;
    for (std::size_t i = 0; i < holes.size(); i += 2) kept["h" + std::to_string(i)] = holes[i];
    Bytes sparse(1 << 20, 0);
    // 512 << 10 is 524288, the offset that MakeNtfsSave gives dd.
    std::copy(sparseMiddle.begin(), sparseMiddle.end(), sparse.begin() + (512 << 10));
    kept["sparse.bin"] = sparse;
    return kept;
}

// The pictures in pic2 grow from 1700 * 1 - 1400 = 300 bytes to 1700 * 18 - 1400 = 29200.
void MakeNtfsDeleted(const std::string& folder) {
    TempDir scratch;
    const std::string image = folder + "/deleted.img";
    CreateSparseFile(image, std::uint64_t(NtfsDeletedDisk::kSectors) * 512);
    MakeNtfs(image, 0, NtfsDeletedDisk::kSectors);
    NtfsMount mount(image, scratch / "mnt");
    const std::string m = scratch / "mnt";
    fs::create_directories(m + "/pic1");
    fs::create_directories(m + "/pic2/sub");
    for (int i = 1; i <= 3; ++i) WriteFileBytes(m + "/pic1/a" + std::to_string(i) + ".jpg", RandomBytes(5000, 300 + i));
    // Sizes from a few hundred bytes (resident) to tens of kilobytes.
    for (int i = 1; i <= 18; ++i)
        WriteFileBytes(m + "/pic2/img" + std::to_string(i) + ".jpg", RandomBytes(1700 * i - 1400, 320 + i));
    for (int i = 1; i <= 2; ++i) WriteFileBytes(m + "/pic2/sub/s" + std::to_string(i) + ".txt", RandomBytes(900 * i, 340 + i));
    fs::remove_all(m + "/pic2");
}

// Names are matched exactly, apart from the "exfat-" prefix, which hands the whole name on to the
// exFAT maker.
void MakeImageSet(const std::string& name, const std::string& folder) {
    if (name == "search-volumes") return MakeSearchVolumes(folder);
    if (name == "ntfs-walk") return MakeNtfsWalk(folder);
    if (name == "ntfs-scan") return MakeNtfsScan(folder);
    if (name == "ntfs-save") return MakeNtfsSave(folder);
    if (name == "ntfs-kinds") return MakeNtfsKinds(folder);
    if (name == "volume-params") return MakeVolumeParams(folder);
    if (name == "ntfs-deleted") return MakeNtfsDeleted(folder);
    if (name == "media") {
        MustRun(std::string(SALVORA_SOURCE_DIR) + "/tests/raw/make-media.sh " + ShellQuote(folder));
        return;
    }
    if (name.rfind("exfat-", 0) == 0) return MakeExfatImageSet(name, folder);
    throw std::runtime_error("no image set named " + name);
}

std::string ImageSet(const std::string& name, const TempDir& scratch) {
    // A variable that is set but empty counts as not set.
    const char* prepared = std::getenv("SALVORA_TEST_IMAGES");
    if (prepared && *prepared) {
        const std::string folder = std::string(prepared) + "/" + name;
        // A missing folder is an error and not a reason to make the set here, so a failed setup
        // shows up in the tests that depend on it.
        if (!fs::is_directory(folder))
            throw std::runtime_error("image set " + name + " was not prepared in " + prepared +
                                     " (its setup test did not run)");
        return folder;
    }
    // Each call without prepared images makes the set again, so a test should keep the returned
    // path. The files lie inside `scratch` and last no longer than it does.
    const std::string folder = scratch / ("images-" + name);
    fs::create_directories(folder);
    MakeImageSet(name, folder);
    return folder;
}

}  // namespace salvora::testing
