#include "tests/support/test_images.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "tests/ntfs/ntfs_fixtures.h"

namespace salvora::testing {

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

void MakeNtfsWalk(const std::string& folder) {
    TempDir scratch;
    const std::string image = folder + "/walk.img";
    CreateSparseFile(image, 64ull << 20);
    MakeNtfs(image, 0, (64u << 20) / 512);
    NtfsMount mount(image, scratch / "mnt");
    PopulateVolume(scratch / "mnt");
}

// Makes an NTFS volume at `start` of `image`, filled through a mount of its own file.
void MakeFilledVolume(const TempDir& dir, const std::string& image, std::uint32_t start, const std::string& args) {
    const std::string part = dir / ("part" + std::to_string(start) + ".img");
    CreateSparseFile(part, std::uint64_t(NtfsScanDisks::kVolumeSectors) * 512);
    MustRun("mkntfs -q -F -p " + std::to_string(start) + " -H 255 -S 63 " + args + " " + ShellQuote(part) +
            " >/dev/null 2>&1");
    {
        NtfsMount mount(part, dir / ("mnt" + std::to_string(start)));
        PopulateVolume(dir / ("mnt" + std::to_string(start)));
    }
    CopyInto(image, std::uint64_t(start) * 512, part);
}

void MakeNtfsScan(const std::string& folder) {
    using D = NtfsScanDisks;
    TempDir scratch;
    const std::string one = folder + "/one.img", two = folder + "/two.img";
    CreateSparseFile(one, std::uint64_t(D::kFirst + D::kVolumeSectors + 2048) * 512);
    WriteMbr(one, {{0x07, D::kFirst, D::kVolumeSectors}});
    MakeFilledVolume(scratch, one, D::kFirst, "");
    CreateSparseFile(two, std::uint64_t(D::kImageSectors) * 512);
    WriteMbr(two, {{0x07, D::kFirst, D::kVolumeSectors}, {0x07, D::kSecond, D::kVolumeSectors}});
    MustRun("dd if=" + one + " of=" + two + " bs=512 skip=" + std::to_string(D::kFirst) + " seek=" +
            std::to_string(D::kFirst) + " count=" + std::to_string(D::kVolumeSectors) + " conv=notrunc,sparse status=none");
    MakeFilledVolume(scratch, two, D::kSecond, "-c 2048");
}

// Replaces every UTF-16LE occurrence of `from` in the image by `to` (same length).
void RenameInImage(const std::string& image, const std::u16string& from, const std::u16string& to) {
    Bytes img = ReadFileBytes(image);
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
    for (auto it = std::search(img.begin(), img.end(), f.begin(), f.end()); it != img.end();
         it = std::search(it + 1, img.end(), f.begin(), f.end())) {
        std::copy(t.begin(), t.end(), it);
        ++hits;
    }
    if (hits == 0) throw std::runtime_error("name not found in the image");
    WriteFileBytes(image, img);
}

void MakeNtfsSave(const std::string& folder) {
    TempDir scratch;
    const std::string image = folder + "/ntfs.img";
    const NtfsSaveFiles files = NtfsSaveContent();
    CreateSparseFile(image, 64ull << 20);
    MakeNtfs(image, 0, (64u << 20) / 512);
    {
        NtfsMount mount(image, scratch / "mnt");
        const std::string m = scratch / "mnt";
        fs::create_directories(m + "/a/b");
        fs::create_directories(m + "/RRRRR");
        for (const auto& [path, bytes] : files.first) WriteFileBytes(m + "/" + path, bytes);
        // Holes of 64 KiB between kept files and no other free space: the
        // next file has to be cut into pieces.
        for (int i = 0; i < 12; ++i) WriteFileBytes(m + "/h" + std::to_string(i), files.holes[i]);
        MustRun("dd if=/dev/zero of=" + ShellQuote(m + "/filler") + " bs=1M status=none 2>/dev/null; sync; "
                "cd " + ShellQuote(m) + " && rm h1 h3 h5 h7 h9 h11 && sync");
        WriteFileBytes(m + "/frag.bin", files.frag);
        MustRun("rm " + ShellQuote(m + "/filler") + " && sync");
        // A sparse file: a hole, 4096 bytes of data, a hole.
        WriteFileBytes(scratch / "mid.src", files.sparseMiddle);
        MustRun("truncate -s 1M " + ShellQuote(m + "/sparse.bin") + " && dd if=" + ShellQuote(scratch / "mid.src") +
                " of=" + ShellQuote(m + "/sparse.bin") + " bs=1024 seek=512 conv=notrunc status=none");
        WriteFileBytes(m + "/del.bin", files.deleted);
        MustRun("sync && rm " + ShellQuote(m + "/del.bin") + " && sync");
    }
    RenameInImage(image, u"PPPPPPPPPP", u"../../evil");
    RenameInImage(image, u"QQ", u"..");
    RenameInImage(image, u"RRRRR", u"../..");
}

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
    for (std::uint32_t i = 0; i < 12; ++i) f.holes.push_back(RandomBytes(65536, 20 + i));
    f.frag = RandomBytes(300000, 10);
    f.sparseMiddle = RandomBytes(4096, 12);
    f.deleted = RandomBytes(50000, 13);
    return f;
}

std::map<std::string, Bytes> NtfsSaveFiles::Kept() const {
    std::map<std::string, Bytes> kept = first;
    kept["frag.bin"] = frag;
    for (std::size_t i = 0; i < holes.size(); i += 2) kept["h" + std::to_string(i)] = holes[i];
    Bytes sparse(1 << 20, 0);
    std::copy(sparseMiddle.begin(), sparseMiddle.end(), sparse.begin() + (512 << 10));
    kept["sparse.bin"] = sparse;
    return kept;
}

void MakeImageSet(const std::string& name, const std::string& folder) {
    if (name == "ntfs-walk") return MakeNtfsWalk(folder);
    if (name == "ntfs-scan") return MakeNtfsScan(folder);
    if (name == "ntfs-save") return MakeNtfsSave(folder);
    if (name == "volume-params") return MakeVolumeParams(folder);
    throw std::runtime_error("no image set named " + name);
}

std::string ImageSet(const std::string& name, const TempDir& scratch) {
    const char* prepared = std::getenv("SALVORA_TEST_IMAGES");
    if (prepared && *prepared) {
        const std::string folder = std::string(prepared) + "/" + name;
        if (!fs::is_directory(folder))
            throw std::runtime_error("image set " + name + " was not prepared in " + prepared +
                                     " (its setup test did not run)");
        return folder;
    }
    const std::string folder = scratch / ("images-" + name);
    fs::create_directories(folder);
    MakeImageSet(name, folder);
    return folder;
}

}  // namespace salvora::testing
