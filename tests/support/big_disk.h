#pragma once
// Disks of today: a sparse 3 TiB GPT disk with volumes past sector 2^32
// and across 2^31, and disks and volumes of 4096-byte sectors.
#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "partition/gpt.h"
#include "tests/ntfs/ntfs_fixtures.h"
#include "tests/support/image_tools.h"
#include "tests/support/test_images.h"

namespace salvora::testing {

struct BigGptDisk {
    static constexpr std::uint64_t kBytes = 3ull << 40;
    static constexpr std::uint64_t kVolumeSectors = 131072;  // 64 MiB each
    static constexpr std::uint64_t kFatStart = (1ull << 32) + 2048;
    static constexpr std::uint64_t kNtfsStart = kFatStart + kVolumeSectors + 2048;
    static constexpr std::uint64_t kStraddleStart = (1ull << 31) - 65536;
};

// The FAT32 volume: nested folders, long names, a deleted file.
inline std::string MakeBigDiskFatVolume(const TempDir& dir) {
    const std::string vol = dir / "fat.vol";
    CreateSparseFile(vol, BigGptDisk::kVolumeSectors * 512);
    MustRun("mkfs.fat -F 32 -s 1 " + ShellQuote(vol) + " >/dev/null");
    const std::string t = ShellQuote(vol);
    const std::string src = dir / "src.bin";
    WriteFileBytes(src, RandomBytes(70000, 7));
    MustRun("mmd -i " + t + " ::/Photos ::/Photos/2026 ::/Letters");
    for (const char* name : {"::/Photos/2026/Beach at noon.jpg", "::/Letters/to Anna.txt", "::/gone.bin", "::/top.dat"})
        MustRun("mcopy -i " + t + " " + ShellQuote(src) + " " + ShellQuote(name));
    MustRun("mdel -i " + t + " ::/gone.bin");
    return vol;
}

// Makes the disk in `dir` (the NTFS volumes are the "ntfs-walk" set's);
// returns its path.
inline std::string MakeBigGptDisk(const TempDir& dir) {
    using D = BigGptDisk;
    const std::string image = dir / "3tb.img";
    CreateSparseFile(image, D::kBytes);
    auto part = [](int n, std::uint64_t start) {
        return " -n " + std::to_string(n) + ":" + std::to_string(start) + ":" +
               std::to_string(start + D::kVolumeSectors - 1) + " -t " + std::to_string(n) + ":0700";
    };
    MustRun("sgdisk" + part(1, D::kFatStart) + part(2, D::kNtfsStart) + part(3, D::kStraddleStart) + " " +
            ShellQuote(image) + " >/dev/null");
    CopyInto(image, D::kFatStart * 512, MakeBigDiskFatVolume(dir));
    const std::string ntfs = ImageSet("ntfs-walk", dir) + "/walk.img";
    CopyInto(image, D::kNtfsStart * 512, ntfs);
    CopyInto(image, D::kStraddleStart * 512, ntfs);
    return image;
}

}  // namespace salvora::testing

namespace salvora::testing {

// Volumes of 4096-byte sectors, as 4Kn drives and several USB enclosures
// present them: a FAT32 volume (300 MiB: FAT32 needs 65525 clusters) and an
// NTFS one (64 MiB, 4096-byte records).
struct FourKVolumes {
    static constexpr std::uint64_t kFatBytes = 300ull << 20;
    static constexpr std::uint64_t kNtfsBytes = 64ull << 20;
};

inline std::string MakeFourKFatVolume(const TempDir& dir) {
    const std::string vol = dir / "fat4k.img";
    CreateSparseFile(vol, FourKVolumes::kFatBytes);
    MustRun("mkfs.fat -F 32 -S 4096 -s 1 " + ShellQuote(vol) + " >/dev/null");
    const std::string t = ShellQuote(vol);
    const std::string src = dir / "src4k.bin";
    WriteFileBytes(src, RandomBytes(123457, 11));
    MustRun("mmd -i " + t + " ::/DCIM ::/DCIM/100CANON ::/Notes");
    for (const char* name : {"::/DCIM/100CANON/IMG_0001.JPG", "::/DCIM/100CANON/IMG_0002.JPG",
                             "::/Notes/a long name.txt", "::/old.bin"})
        MustRun("mcopy -i " + t + " " + ShellQuote(src) + " " + ShellQuote(name));
    MustRun("mdel -i " + t + " ::/old.bin");
    return vol;
}

inline std::string MakeFourKNtfsVolume(const TempDir& dir) {
    const std::string vol = dir / "ntfs4k.img";
    CreateSparseFile(vol, FourKVolumes::kNtfsBytes);
    MustRun("mkntfs -q -F -s 4096 " + ShellQuote(vol) + " >/dev/null 2>&1");
    NtfsMount mount(vol, dir / "mnt4k");
    PopulateVolume(dir / "mnt4k");
    return vol;
}

// One partition of a table written by hand, in the table's own sector size.
struct UnitPartition {
    std::uint64_t start = 0;
    std::uint64_t sectors = 0;
    std::uint8_t mbrType = 0x07;
};

// A GUID partition table counted in `unit`-byte sectors (a 4Kn drive's own),
// primary and backup, with a protective MBR.
inline void WriteGptInUnits(const std::string& image, std::uint64_t diskBytes, std::uint32_t unit,
                            const std::vector<UnitPartition>& parts) {
    const std::uint64_t units = diskBytes / unit;
    std::vector<std::uint8_t> mbr(512, 0);
    auto put = [](std::vector<std::uint8_t>& b, std::size_t at, std::uint64_t v, int n) {
        for (int i = 0; i < n; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    mbr[446 + 4] = 0xEE;
    put(mbr, 446 + 8, 1, 4);
    put(mbr, 446 + 12, std::min<std::uint64_t>(units - 1, 0xFFFFFFFF), 4);
    mbr[510] = 0x55;
    mbr[511] = 0xAA;
    PokeBytes(image, 0, mbr);
    // 128 entries of 128 bytes: 16 KiB, four 4096-byte sectors.
    std::vector<std::uint8_t> entries(128 * 128, 0);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::size_t e = i * 128;
        const std::uint8_t basicData[16] = {0xA2, 0xA0, 0xD0, 0xEB, 0xE5, 0xB9, 0x33, 0x44,
                                            0x87, 0xC0, 0x68, 0xB6, 0xB7, 0x26, 0x99, 0xC7};
        std::copy(std::begin(basicData), std::end(basicData), entries.begin() + e);
        entries[e + 16] = static_cast<std::uint8_t>(i + 1);  // a unique partition GUID
        put(entries, e + 32, parts[i].start, 8);
        put(entries, e + 40, parts[i].start + parts[i].sectors - 1, 8);
    }
    const std::uint64_t arrayUnits = (entries.size() + unit - 1) / unit;
    auto header = [&](std::uint64_t my, std::uint64_t alternate, std::uint64_t array) {
        std::vector<std::uint8_t> h(512, 0);
        const char sig[] = "EFI PART";
        std::copy(sig, sig + 8, h.begin());
        put(h, 8, 0x00010000, 4);
        put(h, 12, 92, 4);
        put(h, 24, my, 8);
        put(h, 32, alternate, 8);
        put(h, 40, 2 + arrayUnits, 8);
        put(h, 48, units - 2 - arrayUnits, 8);
        put(h, 72, array, 8);
        put(h, 80, 128, 4);
        put(h, 84, 128, 4);
        put(h, 88, GptCrc32(entries), 4);
        put(h, 16, GptCrc32(std::span<const std::uint8_t>(h.data(), 92)), 4);
        return h;
    };
    PokeBytes(image, std::uint64_t(unit), header(1, units - 1, 2));
    PokeBytes(image, 2ull * unit, entries);
    PokeBytes(image, (units - 1 - arrayUnits) * unit, entries);
    PokeBytes(image, (units - 1) * unit, header(units - 1, 1, units - 1 - arrayUnits));
}

// A disk of 4096-byte sectors: the 4Kn FAT32 volume at 1 MiB and the NTFS
// one after it, behind a GPT (gpt = true) or an MBR counted in those sectors.
inline std::string MakeFourKDisk(const TempDir& dir, bool gpt) {
    const std::string fat = MakeFourKFatVolume(dir), ntfs = MakeFourKNtfsVolume(dir);
    const std::string image = dir / (gpt ? "gpt4k.img" : "mbr4k.img");
    const std::uint64_t fatUnits = FourKVolumes::kFatBytes / 4096, ntfsUnits = FourKVolumes::kNtfsBytes / 4096;
    const std::uint64_t diskBytes = (1ull << 20) + FourKVolumes::kFatBytes + FourKVolumes::kNtfsBytes + (2ull << 20);
    CreateSparseFile(image, diskBytes);
    const std::vector<UnitPartition> parts = {{256, fatUnits, 0x0C}, {256 + fatUnits, ntfsUnits, 0x07}};
    if (gpt) {
        WriteGptInUnits(image, diskBytes, 4096, parts);
    } else {
        std::vector<MbrPartition> entries;
        for (const UnitPartition& p : parts)
            entries.push_back({p.mbrType, static_cast<std::uint32_t>(p.start), static_cast<std::uint32_t>(p.sectors)});
        WriteMbr(image, entries);
    }
    CopyInto(image, 256ull * 4096, fat);
    CopyInto(image, (256 + fatUnits) * 4096, ntfs);
    return image;
}

}  // namespace salvora::testing
