// Choosing and scanning the disks people have: floppy images through the
// floppy path, volumes no scan can read refused by name, and standard scans
// that found no geometry marked as such.
#include <gtest/gtest.h>

#include "disk/inventory_store.h"
#include "fat/dir_walk.h"
#include "scan/disk_choice.h"
#include "scan/partition_page.h"
#include "scan/scan_drivers.h"
#include "tests/support/image_tools.h"
#include "window/control_ids.h"

namespace salvora::testing {
namespace {

struct KindsFixture {
    TempDir dir;
    InventoryStore store{dir / "registry"};
    TestSession t;

    // Chooses disk 1 (the image) as a click in the disk tree does and presses
    // Next with these boxes.
    bool Next(const std::string& image, int mode, const std::string& type, std::uint64_t start, std::uint64_t end) {
        t.Attach(image, 1);
        InstallFolderExpansion(t.session);
        ChooseDisk(t.session, store, 1);
        t.session.state.SearchMode = static_cast<std::int16_t>(mode);
        t.window.SetText(ctl::kPartitionType, type);
        t.window.SetText(ctl::kStartSector, std::to_string(start));
        t.window.SetText(ctl::kEndSector, std::to_string(end));
        t.window.SetText(ctl::kModeText, mode == kModeStandard ? "Standard " : "Professional");
        return NextOnPartitionPage(t.session, store);
    }
    void Scan() { StartScan(t.session).join(); }
    // The names in the root's file list.
    std::string RootFiles() {
        SetFileListColumns(t.session);
        ListFatFiles(t.session, 0, 0, false);
        std::string names;
        for (int r = 0; r < t.session.tables.ResultList.RowCount(); ++r)
            names += t.session.tables.ResultList.Cell(r, 0) + ";";
        return names;
    }
};

struct FloppyCase {
    const char* name;
    const char* mkfs;
    int kib;
};

class FloppyImage : public ::testing::TestWithParam<FloppyCase> {};

// The FAT12 engine is reached through the floppy drive: a floppy image
// chosen as a disk becomes that drive, with its own geometry.
TEST_P(FloppyImage, IsScannedThroughTheFloppyPath) {
    const FloppyCase& c = GetParam();
    KindsFixture f;
    const std::string image = f.dir / "floppy.img";
    MustRun(std::string(c.mkfs) + " -C " + ShellQuote(image) + " " + std::to_string(c.kib) + " >/dev/null");
    const std::string target = ShellQuote(image);
    MustRun("printf 'floppy text' > " + ShellQuote(f.dir / "a.txt"));
    MustRun("mmd -i " + target + " ::/LETTERS ::/LETTERS/OLD");
    MustRun("mcopy -i " + target + " " + ShellQuote(f.dir / "a.txt") + " ::/README.TXT");
    MustRun("mcopy -i " + target + " " + ShellQuote(f.dir / "a.txt") + " ::/LETTERS/OLD/NOTE.TXT");

    ASSERT_TRUE(f.Next(image, kModeStandard, "", 0, std::uint64_t(c.kib) * 2));
    EXPECT_TRUE(f.t.session.state.FloppySelected());
    EXPECT_EQ(f.t.session.state.Partitions[1].count, 0);
    EXPECT_EQ(f.t.session.state.Selection.FileSystem, "FAT12");
    f.Scan();
    EXPECT_FALSE(f.t.session.state.VolumeNotRead);
    EXPECT_EQ(f.t.session.state.VolumeParams.FileSystem, "FAT12");
    EXPECT_EQ(f.t.window.DumpTree(TreeId::Folder), "Root\n  Lost\n  LETTERS\n    OLD\n");
    EXPECT_EQ(f.RootFiles(), "README.TXT;");
}

INSTANTIATE_TEST_SUITE_P(Sizes, FloppyImage,
                         ::testing::Values(FloppyCase{"Floppy144", "mkfs.fat -F 12", 1440},
                                           FloppyCase{"Floppy720", "mkfs.fat -F 12", 720}),
                         [](const auto& info) { return std::string(info.param.name); });

// A standard scan reads a volume by its own structures: a volume it cannot
// read is refused on Next, by name; the professional search may still sweep it.
TEST(DiskKinds, StandardNextRefusesWhatCannotBeRead) {
    struct Case {
        const char* mkfs;
        const char* type;
        const char* message;
    };
    const Case cases[] = {
        {"mkfs.ext4 -q -F", "FAT32", "This volume holds ext4, which cannot be read: only FAT16, FAT32, NTFS and exFAT volumes can"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mkfs);
        KindsFixture f;
        const std::string image = f.dir / "disk.img", part = f.dir / "part.img";
        CreateSparseFile(image, (64ull << 20) + 2048 * 512);
        CreateSparseFile(part, 64ull << 20);
        MustRun(std::string(c.mkfs) + " " + ShellQuote(part) + " >/dev/null");
        CopyInto(image, 2048 * 512, part);
        WriteMbr(image, {{0x07, 2048, 131072}});

        EXPECT_FALSE(f.Next(image, kModeStandard, c.type, 2048, 2048 + 131072));
        ASSERT_EQ(f.t.window.Messages().size(), 1u);
        EXPECT_EQ(f.t.window.Messages()[0].text, c.message);
        EXPECT_EQ(f.t.window.Messages()[0].caption, "SalvoraDataRetriever");
        EXPECT_NE(f.t.session.state.WizardStep, kStepAnalysis);
        EXPECT_TRUE(f.Next(image, kModeProfessional, c.type, 2048, 2048 + 131072));
    }
}

// An exFAT volume in a partition of type 0x07, which the type box shows as
// NTFS, is scanned as exFAT by the standard search.
TEST(DiskKinds, StandardNextTakesExfatByItsBootSector) {
    KindsFixture f;
    const std::string image = f.dir / "disk.img", part = f.dir / "part.img";
    CreateSparseFile(image, (64ull << 20) + 2048 * 512);
    CreateSparseFile(part, 64ull << 20);
    MustRun("mkfs.exfat -L CARD " + ShellQuote(part) + " >/dev/null");
    CopyInto(image, 2048 * 512, part);
    WriteMbr(image, {{0x07, 2048, 131072}});
    ASSERT_TRUE(f.Next(image, kModeStandard, "NTFS", 2048, 2048 + 131072));
    EXPECT_EQ(f.t.session.state.Selection.FileSystem, "exFAT");
    f.Scan();
    EXPECT_FALSE(f.t.session.state.VolumeNotRead);
    EXPECT_EQ(f.t.session.state.VolumeParams.FileSystem, "exFAT");
    EXPECT_EQ(f.t.session.exfat.volume.label, "CARD");
}

// A standard scan that finds no geometry says so in the state the front ends
// read; an empty volume with a valid boot record is read as it is.
TEST(DiskKinds, StandardScanMarksAVolumeItCouldNotRead) {
    for (bool damaged : {false, true}) {
        SCOPED_TRACE(damaged);
        KindsFixture f;
        const std::string image = f.dir / "disk.img";
        MakeMbrFatDisk(image, 2048, 32768, 16, "-s 4");
        if (damaged) PokeZeros(image, 2048 * 512, 512);
        ASSERT_TRUE(f.Next(image, kModeStandard, "FAT16", 2048, 2048 + 32768));
        f.Scan();
        EXPECT_EQ(f.t.session.state.VolumeNotRead, damaged);
        const auto messages = f.t.window.Messages();
        EXPECT_EQ(!messages.empty() && messages.back().text == "Unable to calculate partition parameters", damaged);
    }
}

}  // namespace
}  // namespace salvora::testing
