/*
 * Checks the volume geometry that ValidateVolume and CalculateFatParams leave in a session's
 * ComputedParams, on images formatted by real tools and on one laid out by hand. A test picks a
 * sector range with Select, runs one of the two, and reads the result through Computed. Expected
 * values come from fsstat, from a boot sector decoded in the test, from an earlier run on the
 * intact volume, or from plain arithmetic. Computed keeps old values until a run overwrites them,
 * so several tests reset it between runs. FloppyParams is checked without an image.
 */
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <sstream>

#include "base/le_view.h"
#include "partition/volume_params.h"
#include "tests/support/image_tools.h"
#include "tests/support/test_images.h"
#include "window/control_ids.h"

namespace salvora::testing {
namespace {

// One MBR disk: FAT16 (4 sectors per cluster), FAT32 (1 sector per cluster)
// and NTFS (8 sectors per cluster), formatted by the real tools.
using Disk = VolumeParamsDisk;
constexpr std::uint32_t kFat16Start = Disk::kFat16Start, kFat16Sectors = Disk::kFat16Sectors;
constexpr std::uint32_t kFat32Start = Disk::kFat32Start, kFat32Sectors = Disk::kFat32Sectors;
constexpr std::uint32_t kNtfsStart = Disk::kNtfsStart, kNtfsSectors = Disk::kNtfsSectors;

// Byte offset of a position in a sector, so At(63, 64) is 63 * 512 + 64 = 32320. The arguments are
// 64-bit because one test places a volume past sector 2^32.
std::uint64_t At(std::uint64_t sector, std::uint64_t byte = 0) { return sector * 512 + byte; }

// Stores v lowest byte first, the order of boot sector fields: 1234, or 0x4D2, becomes D2 04 00
// 00.
void Put32(const std::string& image, std::uint64_t offset, std::uint32_t v) {
    PokeBytes(image, offset,
              {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)});
}

// Numbers on the first line of `fsstat` output that begins with label.
std::vector<std::uint64_t> FsstatNumbers(const std::string& out, const std::string& label) {
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        // rfind with position 0 is a prefix test. It tells "Root Directory:" from "** Root
        // Directory:", and the colon in the label keeps "First Cluster of MFT:" from matching the
        // mirror's line.
        if (line.rfind(label, 0) != 0) continue;
        std::vector<std::uint64_t> nums;
        // Cut the label off first, as labels such as "* FAT 0:" hold digits of their own. A
        // remainder of " 4 - 67" gives {4, 67}.
        std::string rest = line.substr(label.size());
        for (std::size_t i = 0; i < rest.size();) {
            if (rest[i] >= '0' && rest[i] <= '9') {
                std::size_t n = 0;
                // n receives the count of digits consumed, at least one here, so the loop steps
                // past the whole number.
                nums.push_back(std::stoull(rest.substr(i), &n));
                i += n;
            } else {
                ++i;
            }
        }
        return nums;
    }
    // A missing label throws with the full output, so a change in the tool's wording is not
    // mistaken for a wrong geometry.
    throw std::runtime_error("fsstat has no line " + label + ":\n" + out);
}

// Gives a test a private copy of one formatted disk, so damage done by one test can't reach the
// next. The parameterised fixtures below derive from it and share its static members; the suite
// set-up runs again for each of those suites.
class VolumeParamsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        shared_ = std::make_unique<TempDir>();
        sharedImage_ = ImageSet("volume-params", *shared_) + "/disk.img";
    }
    static void TearDownTestSuite() { shared_.reset(); }

    void SetUp() override {
        // The copy must exist before Attach. Runs of zeros become holes, so they take no space in
        // it.
        MustRun("cp --sparse=always " + ShellQuote(sharedImage_) + " " + ShellQuote(image));
        t.Attach(image);
    }

    // EndSector is inclusive: start 2048 with 100 sectors ends at 2147. Call this before
    // ValidateVolume or CalculateFatParams, which get nothing but the session.
    void Select(const std::string& fs, std::uint64_t start, std::uint64_t sectors) {
        auto& sel = t.session.state.Selection;
        sel.FileSystem = fs;
        sel.StartSector = start;
        sel.EndSector = start + sectors - 1;
    }
    // A reference to the live result: a later run changes what a caller sees through it. Tests
    // that compare two runs copy the first into a plain FsParams.
    FsParams& Computed() { return t.session.state.ComputedParams; }

    static inline std::unique_ptr<TempDir> shared_;
    static inline std::string sharedImage_;
    // The order of these members matters: image is initialised from dir, and t, declared last, is
    // destroyed before the directory goes.
    TempDir dir;
    std::string image = dir / "disk.img";
    TestSession t;
};

TEST_F(VolumeParamsTest, Fat16GeometryMatchesFsstat) {
    Select("FAT16", kFat16Start, kFat16Sectors);
    ASSERT_TRUE(ValidateVolume(t.session));
    // The -o option takes the volume's start sector, and the sector numbers fsstat prints count
    // from there, which is why kFat16Start is added to them below.
    const std::string fs = MustRun("fsstat -o " + std::to_string(kFat16Start) + " " + ShellQuote(image));
    const FsParams& p = Computed();
    EXPECT_EQ(p.FileSystem, "FAT16");
    EXPECT_EQ(p.SPC, FsstatNumbers(fs, "Cluster Size:")[0] / 512);
    // The line gives an inclusive range, so "0 - 3" means 3 + 1 = 4 reserved sectors.
    EXPECT_EQ(p.ReserveSectors, FsstatNumbers(fs, "* Reserved:")[1] + 1);
    EXPECT_EQ(p.firstFAT, kFat16Start + FsstatNumbers(fs, "* FAT 0:")[0]);
    EXPECT_EQ(p.secondFAT, kFat16Start + FsstatNumbers(fs, "* FAT 1:")[0]);
    EXPECT_EQ(p.SPF, p.secondFAT - p.firstFAT);
    auto root = FsstatNumbers(fs, "** Root Directory:");
    EXPECT_EQ(p.RootStart, kFat16Start + root[0]);
    EXPECT_EQ(p.RootSectors, root[1] - root[0] + 1);
    // Cluster0Start is where a cluster 0 would lie, but the data area begins with cluster 2. With
    // 4 sectors per cluster and data from sector 600, it is 592.
    EXPECT_EQ(p.Cluster0Start + 2 * p.SPC, kFat16Start + FsstatNumbers(fs, "** Cluster Area:")[0]);
}

TEST_F(VolumeParamsTest, Fat32GeometryMatchesFsstat) {
    Select("FAT32", kFat32Start, kFat32Sectors);
    ASSERT_TRUE(ValidateVolume(t.session));
    const std::string fs = MustRun("fsstat -o " + std::to_string(kFat32Start) + " " + ShellQuote(image));
    const FsParams& p = Computed();
    EXPECT_EQ(p.FileSystem, "FAT32");
    EXPECT_EQ(p.SPC, 1u);
    // A FAT32 root directory is an ordinary cluster chain, so no fixed sectors are set aside for
    // it.
    EXPECT_EQ(p.RootSectors, 0u);
    EXPECT_EQ(p.RootStart, FsstatNumbers(fs, "Root Directory:")[0]);  // a cluster number
    EXPECT_EQ(p.ReserveSectors, FsstatNumbers(fs, "* Reserved:")[1] + 1);
    EXPECT_EQ(p.firstFAT, kFat32Start + FsstatNumbers(fs, "* FAT 0:")[0]);
    EXPECT_EQ(p.secondFAT, kFat32Start + FsstatNumbers(fs, "* FAT 1:")[0]);
    EXPECT_EQ(p.Cluster0Start + 2 * p.SPC, kFat32Start + FsstatNumbers(fs, "** Cluster Area:")[0]);
}

TEST_F(VolumeParamsTest, NtfsGeometryMatchesFsstat) {
    Select("NTFS", kNtfsStart, kNtfsSectors);
    ASSERT_TRUE(ValidateVolume(t.session));
    const std::string fs = MustRun("fsstat -o " + std::to_string(kNtfsStart) + " " + ShellQuote(image));
    const FsParams& p = Computed();
    const auto spc = FsstatNumbers(fs, "Cluster Size:")[0] / 512;
    EXPECT_EQ(p.FileSystem, "NTFS");
    EXPECT_EQ(p.SPC, spc);
    EXPECT_EQ(p.Cluster0Start, kNtfsStart);
    // fsstat gives a cluster number here: cluster 4 at 8 sectors per cluster lies 32 sectors into
    // the volume. NTFS counts clusters from its first sector, so no two-cluster shift is needed.
    EXPECT_EQ(p.MftStart, kNtfsStart + FsstatNumbers(fs, "First Cluster of MFT:")[0] * spc);
    EXPECT_EQ(p.MftMirrorStart, kNtfsStart + FsstatNumbers(fs, "First Cluster of MFT Mirror:")[0] * spc);
    EXPECT_EQ(p.MftRecordSectors, FsstatNumbers(fs, "Size of MFT Entries:")[0] / 512);
    EXPECT_EQ(p.IndexRecordSectors, FsstatNumbers(fs, "Size of Index Records:")[0] / 512);
}

// A name that ValidateVolume refuses still has visible effects: three entry tables are emptied and
// the captions are set, while FileSystemTable and the computed cluster size stay as they were.
TEST_F(VolumeParamsTest, ReportsAndEmptiesTablesFirstAndRefusesOtherNames) {
    t.session.tables.FatEntryTable.AppendRow("x");
    t.session.tables.LostDirTable.AppendRow("x");
    t.session.tables.NtfsEntryTable.AppendRow("x");
    t.session.tables.FileSystemTable.AppendRow("kept");
    // An arbitrary marker; finding 77 afterwards shows that the refused call wrote no cluster
    // size.
    Computed().SPC = 77;
    Select("FAT12", 0, 2880);
    EXPECT_FALSE(ValidateVolume(t.session));
    EXPECT_EQ(Computed().SPC, 77u);
    EXPECT_EQ(t.session.tables.FatEntryTable.RowCount(), 0);
    EXPECT_EQ(t.session.tables.LostDirTable.RowCount(), 0);
    EXPECT_EQ(t.session.tables.NtfsEntryTable.RowCount(), 0);
    EXPECT_EQ(t.session.tables.FileSystemTable.RowCount(), 1);
    EXPECT_EQ(t.window.GetText(ctl::kStatusLine), "Validating Partition . Please Wait...");
    EXPECT_EQ(t.window.GetText(ctl::kProgressCaption), "Validating Partition ...");
}

// Damage to the primary boot sector and the FATs: which copies rescue the volume.
struct DamageCase {
    // Ends the generated test's name, so it must be unique in the table and a valid gtest name,
    // without spaces or dashes.
    const char* name;
    const char* fs;
    // A plain function pointer, so the lambdas in the table can't capture; they receive the path
    // of the test's own copy.
    void (*damage)(const std::string& image);
    bool valid;
};

// Byte offsets are within the boot sector: 36 holds FAT32's sectors per FAT, 13 the sectors per
// cluster. FAT16 has no backup boot sector, so both of its cases expect failure.
const std::array<DamageCase, 7> kDamageCases = {{
    {"Fat32PrimaryWiped", "FAT32", [](const std::string& img) { PokeZeros(img, At(kFat32Start), 512); }, true},
    // A wrong FAT size in the primary misses the second FAT; the backup's is right.
    {"Fat32PrimaryFatSizeWrong", "FAT32", [](const std::string& img) { Put32(img, At(kFat32Start, 36), 5); }, true},
    {"Fat32BothCopiesWiped", "FAT32",
     [](const std::string& img) {
         PokeZeros(img, At(kFat32Start), 512);
         // FAT32 keeps its backup boot sector at sector 6 of the volume; wiping it too leaves no
         // copy to read.
         PokeZeros(img, At(kFat32Start + 6), 512);
     },
     false},
    {"NtfsPrimaryWiped", "NTFS", [](const std::string& img) { PokeZeros(img, At(kNtfsStart), 512); }, true},
    {"NtfsBothCopiesWiped", "NTFS",
     [](const std::string& img) {
         PokeZeros(img, At(kNtfsStart), 512);
         // The NTFS backup is the last sector of the volume, hence the - 1. It lies inside the
         // range because EndSector is inclusive.
         PokeZeros(img, At(kNtfsStart + kNtfsSectors - 1), 512);
     },
     false},
    {"Fat16PrimaryWiped", "FAT16", [](const std::string& img) { PokeZeros(img, At(kFat16Start), 512); }, false},
    // Clusters of no sectors would put every cluster on one sector.
    {"Fat16ClusterSizeZero", "FAT16", [](const std::string& img) { PokeZeros(img, At(kFat16Start, 13), 1); }, false},
}};

class DamagedVolumeTest : public VolumeParamsTest, public ::testing::WithParamInterface<DamageCase> {};

// Validates twice: the run on the intact volume supplies the expected values, and the run after
// the damage must reach the same ones from the remaining copy or write nothing.
TEST_P(DamagedVolumeTest, ValidatesFromTheCopiesLeft) {
    const DamageCase& c = GetParam();
    const std::string fs = c.fs;
    const std::uint32_t start = fs == "FAT16" ? kFat16Start : fs == "FAT32" ? kFat32Start : kNtfsStart;
    const std::uint32_t sectors = fs == "FAT16" ? kFat16Sectors : fs == "FAT32" ? kFat32Sectors : kNtfsSectors;
    Select(fs, start, sectors);
    ASSERT_TRUE(ValidateVolume(t.session));  // the intact volume first
    const FsParams intact = Computed();
    // Without this reset, a second run that wrote nothing would still match intact, and the zero
    // checks for the failing cases would see the first run's values.
    Computed() = FsParams{};

    c.damage(image);
    ASSERT_EQ(ValidateVolume(t.session), c.valid);
    const FsParams& p = Computed();
    if (c.valid) {
        EXPECT_EQ(p.SPC, intact.SPC);
        EXPECT_EQ(p.SPF, intact.SPF);
        EXPECT_EQ(p.firstFAT, intact.firstFAT);
        EXPECT_EQ(p.secondFAT, intact.secondFAT);
        EXPECT_EQ(p.RootStart, intact.RootStart);
        EXPECT_EQ(p.Cluster0Start, intact.Cluster0Start);
        EXPECT_EQ(p.MftStart, intact.MftStart);
        EXPECT_EQ(p.MftMirrorStart, intact.MftMirrorStart);
        EXPECT_EQ(p.MftRecordSectors, intact.MftRecordSectors);
    } else {
        EXPECT_EQ(p.SPC, 0u);  // nothing written
        EXPECT_EQ(p.Cluster0Start, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Damage, DamagedVolumeTest, ::testing::ValuesIn(kDamageCases),
                         [](const auto& info) { return std::string(info.param.name); });

// mkfs.fat puts the media byte given by -M at the start of both FATs, so with 0xF0 an otherwise
// undamaged volume is refused.
TEST_F(VolumeParamsTest, Fat16SecondFatMustStartWithF8) {
    TempDir d;
    const std::string img = d / "f0.img";
    CreateSparseFile(img, At(kFat16Start + kFat16Sectors));
    MakeFat(img, kFat16Start, kFat16Sectors, 16, "-M 0xF0");
    t.Attach(img);
    Select("FAT16", kFat16Start, kFat16Sectors);
    EXPECT_FALSE(ValidateVolume(t.session));
    EXPECT_EQ(Computed().SPC, 0u);
}

// Both boot sector copies lead to the same second FAT, so zeroing its first byte makes both fail.
// The two different root clusters then tell which copy was read last.
TEST_F(VolumeParamsTest, Fat32FailureStillLeavesTheRootClusterItRead) {
    Select("FAT32", kFat32Start, kFat32Sectors);
    ASSERT_TRUE(ValidateVolume(t.session));
    // Take this before the reset below, which clears it.
    const std::uint32_t secondFat = Computed().secondFAT;
    Computed() = FsParams{};
    PokeZeros(image, At(secondFat), 1);
    Put32(image, At(kFat32Start, 44), 1234);
    Put32(image, At(kFat32Start + 6, 44), 5678);
    EXPECT_FALSE(ValidateVolume(t.session));
    EXPECT_EQ(Computed().RootStart, 5678u);  // from the backup, read last
    EXPECT_EQ(Computed().SPC, 0u);
}

TEST_F(VolumeParamsTest, NtfsLostMftStillValidatesFromTheMirror) {
    Select("NTFS", kNtfsStart, kNtfsSectors);
    ASSERT_TRUE(ValidateVolume(t.session));
    const FsParams intact = Computed();
    PokeZeros(image, At(intact.MftStart), 512);
    ASSERT_TRUE(ValidateVolume(t.session));
    // The result is not reset before this run, so the zero shows that validation itself cleared
    // MftStart.
    EXPECT_EQ(Computed().MftStart, 0u);
    EXPECT_EQ(Computed().MftMirrorStart, intact.MftMirrorStart);
    PokeZeros(image, At(intact.MftMirrorStart), 512);
    Computed() = FsParams{};
    EXPECT_FALSE(ValidateVolume(t.session));
    EXPECT_EQ(Computed().SPC, 0u);
}

// Clusters per MFT record at offset 64, compared as a whole 32-bit value.
struct RecordSizeCase {
    const char* name;
    const char* clusterBytes;  // mkntfs -c
    std::uint32_t primary;     // 0: as mkntfs wrote it
    std::uint32_t backup;
    std::uint32_t expected;    // MftRecordSectors; 0: validation fails
};

// A byte from 0x80 up is negative and gives a power of two in bytes: 0xF6 is -10, so 2^10 = 1024
// bytes or 2 sectors, whatever the cluster size. A small positive value counts clusters: 1 at 8
// sectors per cluster gives 8. At 16 sectors per cluster the same 1 is refused, and the other copy
// decides.
const std::array<RecordSizeCase, 7> kRecordSizeCases = {{
    {"F6WithSpc8", "4096", 0xF6, 0, 2},
    {"F6WithSpc1", "512", 0xF6, 0, 2},
    {"OneWithSpc8", "4096", 1, 0, 8},
    {"OneWithSpc16FallsBackToTheOtherCopy", "8192", 1, 0, 2},
    {"OneWithSpc16InBothCopiesFails", "8192", 1, 1, 0},
    // The size is one signed byte: what follows it in the field is unused.
    {"F6WithHighBytesIsTheByte", "4096", 0x1F6, 0x1F6, 2},
    // 2^12 bytes: the 4096-byte records of volumes made for 4K drives.
    {"F4IsFourKiBRecords", "4096", 0xF4, 0, 8},
}};

// Formats a new image per case, as the cluster size is fixed at format time. The inherited set-up
// still attaches the shared disk first; the later Attach replaces it.
class RecordSizeTest : public VolumeParamsTest, public ::testing::WithParamInterface<RecordSizeCase> {};

TEST_P(RecordSizeTest, DecidesMftRecordSectors) {
    const RecordSizeCase& c = GetParam();
    TempDir d;
    const std::string img = d / "ntfs.img";
    const std::uint32_t start = 63, sectors = 32768;
    CreateSparseFile(img, At(start + sectors + 8));
    WriteMbr(img, {{0x07, start, sectors}});
    MakeNtfs(img, start, sectors, std::string("-c ") + c.clusterBytes);
    // Zero leaves the field as mkntfs wrote it, so a case that changes only the primary can still
    // validate from the backup.
    if (c.primary) Put32(img, At(start, 64), c.primary);
    if (c.backup) Put32(img, At(start + sectors - 1, 64), c.backup);
    t.Attach(img);
    Select("NTFS", start, sectors);
    ASSERT_EQ(ValidateVolume(t.session), c.expected != 0);
    if (c.expected) EXPECT_EQ(Computed().MftRecordSectors, c.expected);
    else EXPECT_EQ(Computed().MftRecordSectors, 0u);
}

INSTANTIATE_TEST_SUITE_P(RecordSize, RecordSizeTest, ::testing::ValuesIn(kRecordSizeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// CalculateFatParams on real volumes with two subdirectories must find what
// the boot sector says.
struct CalcCase {
    const char* name;
    int fatBits;
    const char* mkfsArgs;
    std::uint32_t sectors;  // mtools wants a FAT32 volume of at least 65525 clusters
};

class CalculateFromDirectoriesTest : public VolumeParamsTest, public ::testing::WithParamInterface<CalcCase> {};

TEST_P(CalculateFromDirectoriesTest, AgreesWithTheBootSector) {
    const CalcCase& c = GetParam();
    TempDir d;
    const std::string img = d / "fat.img";
    const std::uint32_t start = 2048, sectors = c.sectors;
    CreateSparseFile(img, At(start + sectors));
    WriteMbr(img, {{std::uint8_t(c.fatBits == 16 ? 0x06 : 0x0C), start, sectors}});
    MakeFat(img, start, sectors, c.fatBits, c.mkfsArgs);
    // ONE and TWO in the root and THREE inside ONE give the scan several "." entries whose
    // distances reveal the cluster size.
    MustRun("mmd -i " + ShellQuote(MtoolsTarget(img, start)) + " ::/ONE ::/TWO ::/ONE/THREE");

    // What mkfs.fat wrote, decoded here on its own.
    const auto bootBytes = PeekBytes(img, At(start), 512);
    const LeView boot(bootBytes.data(), bootBytes.size());
    const std::uint32_t spc = boot.u8(13), reserved = boot.u16(14);
    const std::uint32_t spf = c.fatBits == 16 ? boot.u16(22) : boot.u32(36);
    // A root entry takes 32 bytes, 16 to a sector, so 512 entries fill 32 sectors.
    const std::uint32_t rootSectors = c.fatBits == 16 ? boot.u16(17) / 16 : 0;
    ASSERT_EQ(rootSectors, c.fatBits == 16 ? 32u : 0u);

    t.Attach(img);
    Select(c.fatBits == 16 ? "FAT16" : "FAT32", start, sectors);
    ASSERT_TRUE(CalculateFatParams(t.session));
    const FsParams& p = Computed();
    EXPECT_EQ(p.SPC, spc);
    EXPECT_EQ(p.ReserveSectors, reserved);
    EXPECT_EQ(p.SPF, spf);
    EXPECT_EQ(p.firstFAT, start + reserved);
    EXPECT_EQ(p.secondFAT, start + reserved + spf);
    // The reserved sectors, two FATs and the fixed root lead up to cluster 2; stepping back two
    // clusters gives Cluster0Start.
    EXPECT_EQ(p.Cluster0Start, start + reserved + 2 * spf + rootSectors - 2 * spc);
    EXPECT_EQ(p.RootSectors, rootSectors);
    // RootStart is a sector on FAT16 but a cluster number on FAT32.
    EXPECT_EQ(p.RootStart, c.fatBits == 16 ? start + reserved + 2 * spf : 2u);
    EXPECT_EQ(t.window.GetText(ctl::kStatusLine), "Calculating Partition Params. Please Wait...");
    EXPECT_EQ(t.window.GetText(ctl::kProgressCaption), "Calculating Partition Params...");
    EXPECT_TRUE(t.window.IsShown(ctl::kProgress));

    // The boot record's own answer is the same geometry.
    const FsParams calculated = p;
    // p refers to the live result, so from here it shows ValidateVolume's values, while calculated
    // keeps the earlier ones.
    ASSERT_TRUE(ValidateVolume(t.session));
    EXPECT_EQ(p.SPC, calculated.SPC);
    EXPECT_EQ(p.Cluster0Start, calculated.Cluster0Start);
    EXPECT_EQ(p.SPF, calculated.SPF);
}

// The sizes keep the cluster counts on the right side of 65525: 131072 / 4 = 32768 for FAT16, and
// 540672 / 8 = 67584 for FAT32, with room left for the FATs.
const std::array<CalcCase, 3> kCalcCases = {{
    {"Fat16Spc4", 16, "-s 4", 131072},
    {"Fat32Spc8", 32, "-s 8", 540672},
    {"Fat32Spc1", 32, "-s 1", 139264},
}};
INSTANTIATE_TEST_SUITE_P(Calc, CalculateFromDirectoriesTest, ::testing::ValuesIn(kCalcCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The opening sector of a subdirectory: "." then "..", "." naming its cluster.
std::vector<std::uint8_t> DirSector(std::uint32_t cluster) {
    std::vector<std::uint8_t> s(512, 0);
    // Names are 11 bytes padded with spaces. The dots overwrite the padding, so they must be set
    // after both fills.
    std::fill(s.begin(), s.begin() + 11, ' ');
    std::fill(s.begin() + 32, s.begin() + 43, ' ');
    s[0] = '.';
    s[32] = s[33] = '.';
    s[11] = s[43] = 0x10;
    // The cluster number is split: low half at 26, high half at 20. Cluster 0x12345 gives 45 23
    // there and 01 00 here. The ".." entry keeps cluster 0.
    s[26] = std::uint8_t(cluster);
    s[27] = std::uint8_t(cluster >> 8);
    s[20] = std::uint8_t(cluster >> 16);
    s[21] = std::uint8_t(cluster >> 24);
    return s;
}

// At the start of a disk and past sector 2^32 alike.
TEST_F(VolumeParamsTest, CalculatesFromHandBuiltDirectoriesSkippingUnusableOnes) {
    for (const std::uint64_t base : {std::uint64_t(0), std::uint64_t(1) << 32}) {
        SCOPED_TRACE(base);
        TempDir d;
        const std::string img = d / "hand.img";
        const std::uint64_t start = base + 100, end = base + 3000, dir3 = base + 1000;
        // The file has to be sparse: in the second round it is over 2 TiB long.
        CreateSparseFile(img, At(end + 1));
        PokeBytes(img, At(start + 32), {0xF8, 0xFF, 0xFF, 0x0F});  // first FAT after 32 reserved sectors
        PokeBytes(img, At(base + 400), DirSector(0));    // cluster 0 cannot be the reference
        PokeBytes(img, At(dir3), DirSector(3));          // the reference
        // 9 / 3 = 3 is not a power of two, so this pair must be passed over.
        PokeBytes(img, At(dir3 + 9), DirSector(6));      // 9 sectors over 3 clusters: no cluster size
        // 32 / 4 = 8 sectors per cluster, which puts cluster 0 at 3 * 8 = 24 sectors before dir3.
        PokeBytes(img, At(dir3 + 4 * 8), DirSector(7));  // 32 sectors over 4 clusters
        t.Attach(img);
        Select("FAT32", start, end - start + 1);
        ASSERT_TRUE(CalculateFatParams(t.session));
        const FsParams& p = Computed();
        EXPECT_EQ(p.SPC, 8u);
        EXPECT_EQ(p.Cluster0Start, dir3 - 24);
        EXPECT_EQ(p.ReserveSectors, 32u);
        EXPECT_EQ(p.RootStart, 2u);
        // The two FATs share the space between the reserved sectors and cluster 2. With base 0,
        // cluster 2 is at 976 + 16 = 992; less 132 that leaves 860, or 430 per FAT.
        EXPECT_EQ(p.SPF, (dir3 - 24 + 16 - 32 - start) / 2);
        EXPECT_EQ(p.firstFAT, start + 32);
        EXPECT_EQ(p.secondFAT, start + 32 + p.SPF);
    }
}

TEST_F(VolumeParamsTest, CalculateFailsWithoutSubdirectoriesAfterScanningTheRange) {
    Select("FAT16", kFat16Start, kFat16Sectors);
    Computed().RootStart = 99;
    EXPECT_FALSE(CalculateFatParams(t.session));
    // Written before the scan, kept on failure.
    EXPECT_EQ(Computed().ReserveSectors, 4u);
    EXPECT_EQ(Computed().RootSectors, 32u);
    EXPECT_EQ(Computed().RootStart, 99u);
    EXPECT_EQ(Computed().SPC, 0u);
    // Every 500 sectors the bar moves; the last step lies just before the end.
    const std::uint32_t end = kFat16Start + kFat16Sectors - 1;
    // For 1800 sectors this is 1799 / 500 * 500 - 1 = 1499 sectors past the start; the integer
    // division drops the partial step.
    const std::uint32_t last = kFat16Start + (kFat16Sectors - 1) / 500 * 500 - 1;
    EXPECT_EQ(t.window.ProgressText(ctl::kProgress), std::to_string(last));
    // Widened before the multiplication, which would overflow 32 bits from 42949673 sectors on.
    EXPECT_EQ(t.window.Progress(ctl::kProgress), int(std::uint64_t(last - kFat16Start) * 100 / (end - kFat16Start)));
}

TEST_F(VolumeParamsTest, CalculateRefusesOtherNames) {
    Select("NTFS", kNtfsStart, kNtfsSectors);
    EXPECT_FALSE(CalculateFatParams(t.session));
    // Unlike ValidateVolume, this refuses the name before it writes any status text.
    EXPECT_TRUE(t.window.TextHistory(ctl::kStatusLine).empty());
}

TEST_F(VolumeParamsTest, CalculateStopsWhenAsked) {
    Select("FAT16", kFat16Start, kFat16Sectors);
    // A stop requested before the call must still count, so the calculation may not clear it on
    // entry.
    t.session.RequestStop();
    EXPECT_FALSE(CalculateFatParams(t.session));
    EXPECT_EQ(t.window.Progress(ctl::kProgress), 0);
}

// Checks how the fields relate, not their absolute values: first FAT, second FAT, root directory
// and cluster 2 must follow one another without gaps.
TEST(FloppyParamsTest, FixedFat12Geometry) {
    const FsParams p = FloppyParams();
    EXPECT_EQ(p.FileSystem, "FAT12");
    EXPECT_EQ(p.Cluster0Start, p.RootStart + p.RootSectors - 2 * p.SPC);
    EXPECT_EQ(p.secondFAT, p.firstFAT + p.SPF);
    EXPECT_EQ(p.RootStart, p.secondFAT + p.SPF);
}

}  // namespace
}  // namespace salvora::testing
