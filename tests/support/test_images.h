#pragma once
// Disk images that many test processes read unchanged. ctest makes each set
// once per run (the salvora_test_images program, run by a fixture's setup
// test) and names the folder of the sets in SALVORA_TEST_IMAGES; a test
// program started by hand makes the set it needs itself.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tests/support/image_tools.h"

namespace salvora::testing {

// The folder holding image set `name`: the one made for this ctest run, or
// one made now inside `scratch` when no run prepared the sets. Tests read the
// images and copy them before any change.
std::string ImageSet(const std::string& name, const TempDir& scratch);

// Makes the files of image set `name` in `folder` (an existing, empty folder).
// Throws on an unknown name or a failing tool.
void MakeImageSet(const std::string& name, const std::string& folder);

// "media": one small file of every carved picture, video, audio and document
// type, made by tests/raw/make-media.sh (ImageMagick, ffmpeg, Python).

// "ntfs-walk": walk.img, a 64 MiB NTFS volume at sector 0 filled by
// PopulateVolume.

// "ntfs-scan": one.img, an MBR disk with a filled NTFS volume at kFirst;
// two.img, the same volume and a second one of 2 KiB clusters at kSecond.
struct NtfsScanDisks {
    static constexpr std::uint32_t kVolumeSectors = (48u << 20) / 512;
    static constexpr std::uint32_t kFirst = 2048;
    static constexpr std::uint32_t kSecond = kFirst + kVolumeSectors;
    static constexpr std::uint32_t kImageSectors = kSecond + kVolumeSectors + 2048;
};

// "ntfs-save": ntfs.img, a 64 MiB NTFS volume at sector 0 holding these
// files, a fragmented file cut into the holes of deleted ones, a sparse file,
// a deleted file, and names rewritten in the image to climb out of a folder
// ("PPPPPPPPPP" -> "../../evil", "QQ" -> "..", "RRRRR" -> "../..").
struct NtfsSaveFiles {
    std::map<std::string, std::vector<std::uint8_t>> first;  // written first, by path
    std::vector<std::vector<std::uint8_t>> holes;            // h0..h11; the odd ones are deleted
    std::vector<std::uint8_t> frag;                          // frag.bin, written into the holes
    std::vector<std::uint8_t> sparseMiddle;                  // sparse.bin's data, 512 KiB into 1 MiB
    std::vector<std::uint8_t> deleted;                       // del.bin, deleted
    // Every file left on the volume by its path, with its whole content.
    std::map<std::string, std::vector<std::uint8_t>> Kept() const;
};
NtfsSaveFiles NtfsSaveContent();

// "ntfs-kinds": kinds.img, a 64 MiB NTFS volume at sector 0 (mounted with
// compression) holding the files that need more than one record's plain
// reading: a sparse file over 4 GiB, a compressed folder, hard links (two
// names in two folders; forty names, most in extension records), and a
// folder of 2117 files whose record needed an attribute list, and a file
// in 1200 pieces whose runs need extension records.
struct NtfsKindsFiles {
    static constexpr std::uint64_t kHugeSize = 5ull << 30;  // huge.bin
    static constexpr int kBigFolderFiles = 2117;            // big/
    static constexpr int kManyLinks = 40;                   // links/
    static constexpr std::uint32_t kSectors = 131072;       // the volume, from sector 0
    std::vector<std::uint8_t> hugeHead, hugeTail;  // at 0 and at kHugeSize - hugeTail.size()
    // Every plain file by its path (huge.bin and the folder big/ aside).
    std::map<std::string, std::vector<std::uint8_t>> files;
    static std::string BigFolderName(int i);  // i from 1
    static std::string LinkName(int i);       // i from 0
    static std::vector<std::uint8_t> BigFolderContent(int i);
};
NtfsKindsFiles NtfsKindsContent();

// "ntfs-deleted": deleted.img, an NTFS volume at sector 0 whose folder pic2
// (18 files and a subfolder of 2) was deleted with everything in it, beside a
// folder pic1 of 3 files that stays, as in the well-known forensics sample.
struct NtfsDeletedDisk {
    static constexpr std::uint32_t kSectors = (32u << 20) / 512;
};

// "volume-params": disk.img, one MBR disk with FAT16 (4 sectors per cluster),
// FAT32 (1 sector per cluster) and NTFS (8 sectors per cluster) volumes.
struct VolumeParamsDisk {
    static constexpr std::uint32_t kFat16Start = 2048, kFat16Sectors = 65536;
    static constexpr std::uint32_t kFat32Start = 67584, kFat32Sectors = 262144;
    static constexpr std::uint32_t kNtfsStart = 329728, kNtfsSectors = 65536;
    static constexpr std::uint32_t kDiskSectors = 395264;
};

// "search-volumes": three MBR disks of one volume each at kStart, for the
// professional search. ntfs.img: small folders (index root only), a folder
// with index blocks holding a small one, a deleted folder with its files, and
// a folder whose FILE record is wiped ("lostparent": its child folder and
// file have no parent left). fat16.img: a FAT16 volume of 20 MiB (16-bit
// sector count) with folders. fat32.img: a FAT32 volume with files in the
// root only. Names include 8.3 entries with the lower-case flags.
struct SearchVolumeDisks {
    static constexpr std::uint32_t kStart = 2048;
    static constexpr std::uint32_t kNtfsSectors = (32u << 20) / 512;
    static constexpr std::uint32_t kFat16Sectors = (20u << 20) / 512;
    static constexpr std::uint32_t kFat32Sectors = (40u << 20) / 512;
};

}  // namespace salvora::testing
