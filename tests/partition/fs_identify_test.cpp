// What a volume is, from volumes made by the real tools where Debian has
// them, and from hand-built heads where it does not (Btrfs, XFS, LUKS,
// BitLocker).
#include <gtest/gtest.h>

#include "partition/fs_identify.h"
#include "partition/volume_params.h"
#include "tests/support/image_tools.h"

namespace salvora::testing {
namespace {

struct ToolCase {
    const char* name;
    std::uint64_t bytes;  // size of the volume
    const char* command;  // formats the file $V
    const char* expected;
    bool readable;
};

const ToolCase kToolCases[] = {
    {"Fat16", 16 << 20, "mkfs.fat -F 16 $V", "FAT16", true},
    {"Fat32", 40 << 20, "mkfs.fat -F 32 $V", "FAT32", true},
    {"Fat12", 1474560, "mkfs.fat -F 12 $V", "FAT12", false},
    {"Fat12Of4096ByteSectors", 16 << 20, "mkfs.fat -S 4096 $V", "FAT12, 4096-byte sectors", false},
    {"Fat16Of4096ByteSectors", 64 << 20, "mkfs.fat -F 16 -S 4096 $V", "FAT16", true},
    {"Fat32Of4096ByteSectors", 300 << 20, "mkfs.fat -F 32 -S 4096 $V", "FAT32", true},
    {"Ntfs", 16 << 20, "mkntfs -q -F $V", "NTFS", true},
    {"NtfsOf4096ByteSectors", 16 << 20, "mkntfs -q -F -s 4096 $V", "NTFS", true},
    {"ExFat", 16 << 20, "mkfs.exfat $V", "exFAT", true},
    {"Ext2", 8 << 20, "mkfs.ext2 -q -F $V", "ext2", false},
    {"Ext3", 8 << 20, "mkfs.ext3 -q -F $V", "ext3", false},
    {"Ext4", 8 << 20, "mkfs.ext4 -q -F $V", "ext4", false},
    {"Ext4With4KBlocks", 64 << 20, "mkfs.ext4 -q -F -b 4096 $V", "ext4", false},
    {"Swap", 8 << 20, "mkswap $V", "swap", false},
};

class ToolMadeVolume : public ::testing::TestWithParam<ToolCase> {};

TEST_P(ToolMadeVolume, IsNamedAndSizedFromItsHead) {
    const ToolCase& c = GetParam();
    TempDir dir;
    const std::string vol = dir / "vol.img";
    CreateSparseFile(vol, c.bytes);
    std::string command = c.command;
    command.replace(command.find("$V"), 2, ShellQuote(vol));
    MustRun(command + " >/dev/null 2>&1");

    // Read through the sector reader at an offset, as a partition would be.
    const std::string disk = dir / "disk.img";
    CreateSparseFile(disk, c.bytes + 2048 * 512);
    CopyInto(disk, 2048 * 512, vol);
    TestSession t(disk);
    const VolumeIdentity id = IdentifyVolume(t.session, 2048);
    EXPECT_EQ(id.Name(), c.expected);
    EXPECT_EQ(id.Readable(), c.readable);
    EXPECT_EQ(IsReadableName(id.Name()), c.readable);
    EXPECT_EQ(UnreadableVolumeText(id.Name()).empty(), c.readable);
    // The size the volume records never exceeds what it was made on; swap
    // and NTFS keep a page or a sector back.
    EXPECT_LE(id.sectors, c.bytes / 512);
    EXPECT_GE(id.sectors, c.bytes / 512 - 8) << id.sectors;
}

INSTANTIATE_TEST_SUITE_P(Tools, ToolMadeVolume, ::testing::ValuesIn(kToolCases),
                         [](const auto& info) { return std::string(info.param.name); });

std::vector<std::uint8_t> Head() { return std::vector<std::uint8_t>(kVolumeHeadBytes, 0); }
void Put(std::vector<std::uint8_t>& b, std::size_t at, const std::string& bytes) {
    std::copy(bytes.begin(), bytes.end(), b.begin() + static_cast<long>(at));
}
void PutLe(std::vector<std::uint8_t>& b, std::size_t at, std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void PutBe(std::vector<std::uint8_t>& b, std::size_t at, std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * (n - 1 - i)));
}

TEST(FsIdentify, HandBuiltHeads) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> head;
        const char* expected;
        std::uint64_t sectors;
    };
    std::vector<Case> cases;
    {
        auto h = Head();
        Put(h, 0, "LUKS\xBA\xBE");
        cases.push_back({"LUKS", h, "LUKS", 0});
    }
    {
        auto h = Head();
        Put(h, 0, "XFSB");
        PutBe(h, 4, 4096, 4);
        PutBe(h, 8, 1000, 8);
        cases.push_back({"XFS", h, "XFS", 8000});
    }
    {
        auto h = Head();
        Put(h, 0, "\xEB\x58\x90-FVE-FS-");
        PutLe(h, 11, 512, 2);
        h[510] = 0x55, h[511] = 0xAA;
        cases.push_back({"BitLocker", h, "BitLocker", 0});
    }
    {
        // An exFAT volume of 4096-byte sectors is still just exFAT.
        auto h = Head();
        Put(h, 3, "EXFAT   ");
        PutLe(h, 72, 100, 8);
        h[108] = 12;
        cases.push_back({"exFAT", h, "exFAT", 800});
    }
    {
        // A superblock copy (group 3) is no volume of its own.
        auto h = Head();
        PutLe(h, 1024 + 0x38, 0xEF53, 2);
        PutLe(h, 1024 + 0x5A, 3, 2);
        cases.push_back({"ext backup superblock", h, "unknown", 0});
    }
    {
        auto h = Head();
        PutLe(h, 1024 + 0x38, 0xEF53, 2);
        PutLe(h, 1024 + 0x18, 9, 4);  // 512 KiB blocks: not ext
        cases.push_back({"ext with no block size", h, "unknown", 0});
    }
    {
        // The labels of the tables name a volume even without its signature.
        auto h = Head();
        Put(h, 82, "FAT32   ");
        cases.push_back({"label alone", h, "FAT32", 0});
    }
    {
        auto h = Head();
        h[510] = 0x55, h[511] = 0xAA;
        cases.push_back({"a bare signature", h, "unknown", 0});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const VolumeIdentity id = IdentifyVolumeHead(LeView(c.head.data(), c.head.size()));
        EXPECT_EQ(id.Name(), c.expected);
        EXPECT_EQ(id.sectors, c.sectors);
        EXPECT_EQ(id.Readable(), id.Name() == "FAT32" || id.Name() == "exFAT");
    }
    // A view shorter than the head finds what lies inside it, never more.
    auto h = Head();
    PutLe(h, 1024 + 0x38, 0xEF53, 2);
    EXPECT_EQ(IdentifyVolumeHead(LeView(h.data(), 1024 + 0x38)).Name(), "unknown");
    EXPECT_EQ(IdentifyVolumeHead(LeView(h.data(), h.size())).Name(), "ext2");
}

TEST(FsIdentify, BtrfsSaysSoSixtyFourKibibytesIn) {
    TempDir dir;
    const std::string disk = dir / "btrfs.img";
    CreateSparseFile(disk, 4 << 20);
    PokeBytes(disk, 65536 + 64, {'_', 'B', 'H', 'R', 'f', 'S', '_', 'M'});
    PokeBytes(disk, 65536 + 0x70, {0, 0, 0x40, 0, 0, 0, 0, 0});  // 4 MiB
    TestSession t(disk);
    const VolumeIdentity id = IdentifyVolume(t.session, 0);
    EXPECT_EQ(id.Name(), "Btrfs");
    EXPECT_EQ(id.sectors, 8192u);
}

TEST(FsIdentify, MessagesNameWhatCannotBeRead) {
    const std::pair<const char*, const char*> cases[] = {
        {"ext4", "This volume holds ext4, which cannot be read: only FAT16, FAT32, NTFS and exFAT volumes can"},
        {"FAT12, 4096-byte sectors",
         "This FAT12 volume has 4096-byte sectors: a FAT12 volume is read only as a floppy disk of 512-byte sectors"},
        {"LUKS", "This volume is encrypted with LUKS and cannot be read"},
        {"BitLocker", "This volume is encrypted with BitLocker and cannot be read"},
        {"swap", "This volume is swap space and holds no files"},
        {"unknown", "No file system could be identified on this volume"},
        {"NTFS", ""},
        {"exFAT", ""},
    };
    for (const auto& [name, text] : cases) EXPECT_EQ(UnreadableVolumeText(name), text) << name;
}

// A floppy image is a FAT12 volume of at most 2,880 sectors at sector 0; its
// geometry comes from its boot sector, the fixed one when that is damaged.
TEST(FsIdentify, FloppyImagesAndTheirGeometry) {
    struct Case {
        const char* name;
        const char* mkfs;  // empty: no volume
        std::uint64_t kib;
        bool floppy;
        std::uint32_t spf, spc, rootSectors, cluster0;
    };
    const Case cases[] = {
        {"1.44 MB", "mkfs.fat -F 12", 1440, true, 9, 1, 14, 31},
        {"720 KB", "mkfs.fat -F 12 -f 2 -r 112 -s 2", 720, true, 3, 2, 7, 10},
        {"too big for a floppy", "mkfs.fat -F 12", 2880, false, 9, 1, 14, 31},
        {"FAT12 of 4096-byte sectors", "mkfs.fat -F 12 -S 4096", 1440, false, 9, 1, 14, 31},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string image = dir / "floppy.img";
        MustRun(std::string(c.mkfs) + " -C " + ShellQuote(image) + " " + std::to_string(c.kib) + " >/dev/null");
        TestSession t(image);
        EXPECT_EQ(IsFloppyVolume(t.session), c.floppy);
        if (!c.floppy) continue;
        const FsParams p = FloppyVolumeParams(t.session);
        EXPECT_EQ(p.FileSystem, "FAT12");
        EXPECT_EQ(p.SPF, c.spf);
        EXPECT_EQ(p.SPC, c.spc);
        EXPECT_EQ(p.RootSectors, c.rootSectors);
        EXPECT_EQ(p.Cluster0Start, c.cluster0);
        EXPECT_EQ(p.RootStart, 1 + 2 * c.spf);
        EXPECT_EQ(p.secondFAT, 1 + c.spf);
        // Without its boot sector a floppy is taken for a 1.44 MB one.
        PokeZeros(image, 0, 512);
        const FsParams fixed = FloppyVolumeParams(t.session);
        EXPECT_EQ(fixed.Cluster0Start, FloppyParams().Cluster0Start);
        EXPECT_EQ(fixed.SPF, 9u);
    }
}

}  // namespace
}  // namespace salvora::testing
