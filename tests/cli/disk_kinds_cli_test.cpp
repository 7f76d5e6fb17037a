// The disks people have, end to end: GUID partition tables, wiped tables of
// 1 MiB-aligned partitions, volumes the program cannot read, floppy images,
// images of odd sizes, and paths that are no disk at all.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "tests/cli/cli_runner.h"

namespace salvora::testing {
namespace {

namespace fs = std::filesystem;
constexpr const char* kBasicData = "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7";
constexpr const char* kLinuxData = "0FC63DAF-8483-4772-8E79-3D69D8477DE4";

std::vector<std::uint8_t> Random(std::size_t n, unsigned seed) { return RandomBytes(n, seed); }

// Formats a file of `sectors` with `mkfs` and copies it to sector `start`.
void FormatAt(const TempDir& dir, const std::string& image, std::uint64_t start, std::uint64_t sectors,
              const std::string& mkfs) {
    const std::string part = dir / "part.img";
    CreateSparseFile(part, sectors * 512);
    MustRun(mkfs + " " + ShellQuote(part) + " >/dev/null");
    CopyInto(image, start * 512, part);
    fs::remove(part);
}

// FAT32 with a file, NTFS with a file, ext4 and exFAT: a disk partitioned
// with `label` ("gpt" or "dos"), partitions on 1 MiB boundaries.
std::string FourVolumeDisk(const TempDir& dir, const std::string& label) {
    const std::string image = dir / (label + ".img");
    CreateSparseFile(image, 104ull << 20);
    const bool gpt = label == "gpt";
    auto type = [&](const char* guid, const char* code) { return std::string(gpt ? guid : code); };
    MustRun("printf 'label: " + label + "\\nunit: sectors\\n" +
            "start=2048,size=163840,type=" + type(kBasicData, "c") + (gpt ? ",name=\"Photos\"" : "") + "\\n" +
            "start=165888,size=16384,type=" + type(kBasicData, "7") + "\\n" +
            "start=182272,size=8192,type=" + type(kLinuxData, "83") + "\\n" +
            "start=190464,size=16384,type=" + type(kBasicData, "7") + "\\n" + "' | sfdisk -q " + ShellQuote(image));
    MakeFat(image, 2048, 163840, 32, "-s 1");
    WriteFileBytes(dir / "photo.src", Random(30000, 7));
    MustRun("mmd -i " + ShellQuote(MtoolsTarget(image, 2048)) + " ::/Trip");
    MustRun("mcopy -i " + ShellQuote(MtoolsTarget(image, 2048)) + " " + ShellQuote(dir / "photo.src") +
            " ::/Trip/BEACH.JPG");
    // NTFS with one file, put there by ntfscp.
    const std::string ntfs = dir / "ntfs.part";
    CreateSparseFile(ntfs, 16384ull * 512);
    MustRun("mkntfs -q -F -p 165888 -H 255 -S 63 " + ShellQuote(ntfs) + " >/dev/null");
    WriteFileBytes(dir / "report.src", Random(5000, 8));
    MustRun("ntfscp -q -f " + ShellQuote(ntfs) + " " + ShellQuote(dir / "report.src") + " report.txt");
    CopyInto(image, 165888ull * 512, ntfs);
    fs::remove(ntfs);
    FormatAt(dir, image, 182272, 8192, "mkfs.ext4 -q -F");
    FormatAt(dir, image, 190464, 16384, "mkfs.exfat");
    return image;
}

const char* kFourPartitions =
    "Partition - 1 ( FAT32 )%s\tstart 2048\tend 165888\t80 MB\n"
    "Partition - 2 ( NTFS )\tstart 165888\tend 182272\t8 MB\n"
    "Partition - 3 ( ext4 )\tstart 182272\tend 190464\t4 MB\n"
    "Partition - 4 ( exFAT )\tstart 190464\tend 206848\t8 MB\n";

std::string Listing(const char* label) {
    char buf[512];
    std::snprintf(buf, sizeof buf, kFourPartitions, label);
    return buf;
}

// A GUID-partitioned disk lists and scans as an MBR disk does; its primary
// header may be damaged; the volumes no scan reads are refused by name.
TEST(DiskKindsCli, GptDiskListsAndScansLikeAnMbrDisk) {
    TempDir dir;
    CliRunner cli(dir);
    const std::string image = FourVolumeDisk(dir, "gpt");
    CliResult parts = cli.Run({"partitions", image});
    ASSERT_EQ(parts.status, 0) << parts.err;
    EXPECT_EQ(parts.out, Listing(" Photos"));
    CliResult json = cli.Run({"partitions", image, "--json"});
    EXPECT_NE(json.out.find("{\"number\":1,\"fileSystem\":\"FAT32\",\"readable\":true,\"label\":\"Photos\","
                            "\"start\":2048,\"end\":165888}"),
              std::string::npos)
        << json.out;
    EXPECT_NE(json.out.find("\"fileSystem\":\"ext4\",\"readable\":false"), std::string::npos) << json.out;

    for (const char* mode : {"standard", "professional"}) {
        CliResult fat = cli.Run({"scan", image, "--partition", "1", "--mode", mode, "--files"});
        ASSERT_EQ(fat.status, 0) << mode << fat.err;
        EXPECT_NE(fat.out.find("  Trip/\n    BEACH.JPG  30000 bytes"), std::string::npos) << mode << fat.out;
        CliResult ntfs = cli.Run({"scan", image, "--partition", "2", "--mode", mode, "--files"});
        ASSERT_EQ(ntfs.status, 0) << mode << ntfs.err;
        EXPECT_NE(ntfs.out.find("report.txt  5000 bytes"), std::string::npos) << mode << ntfs.out;
    }
    const std::string out = dir / "out";
    CliResult saved = cli.Run({"save", image, "--partition", "2", "--mode", "standard", "--to", out});
    ASSERT_EQ(saved.status, 0) << saved.err;
    EXPECT_EQ(ReadFileBytes(out + "/report.txt"), Random(5000, 8));

    // A damaged primary header: the backup in the last sector holds the same.
    PokeBytes(image, 512 + 30, {0x55});
    parts = cli.Run({"partitions", image});
    ASSERT_EQ(parts.status, 0) << parts.err;
    EXPECT_EQ(parts.out, Listing(" Photos"));
    CliResult fat = cli.Run({"scan", image, "--partition", "1", "--mode", "standard", "--files"});
    EXPECT_NE(fat.out.find("BEACH.JPG  30000 bytes"), std::string::npos) << fat.out << fat.err;
}

// Every volume the program cannot read is refused with a message that names
// it and a failing status: never an empty tree with success.
TEST(DiskKindsCli, UnreadableVolumesAreNamedAndFail) {
    TempDir dir;
    CliRunner cli(dir);
    const std::string image = FourVolumeDisk(dir, "dos");
    // exFAT shares the type code 0x07 with NTFS; it is named by its boot sector.
    CliResult parts = cli.Run({"partitions", image});
    EXPECT_EQ(parts.out, Listing(""));

    const std::string whole = dir / "card.img";
    CreateSparseFile(whole, 16 << 20);
    MustRun("mkfs.exfat " + ShellQuote(whole) + " >/dev/null");
    const std::string big = dir / "big-sectors.img";
    CreateSparseFile(big, (64ull << 20) + 2048 * 512);
    WriteMbr(big, {{0x0E, 2048, 131072}});
    FormatAt(dir, big, 2048, 131072, "mkfs.fat -F 16 -S 4096");

    struct Case {
        std::vector<std::string> args;
        const char* err;
    };
    const std::string out = dir / "out";
    const Case cases[] = {
        {{"scan", image, "--partition", "3"}, "partition 3 ( ext4 ): This volume holds ext4, which cannot be read"},
        // Forced with --fs, the standard scan still will not read it.
        {{"scan", image, "--partition", "3", "--fs", "FAT32", "--mode", "standard"},
         "This volume holds ext4, which cannot be read"},
        // The professional search finds nothing it can use.
        {{"scan", image, "--partition", "4", "--fs", "FAT32"}, "No file system could be identified"},
    };
    for (const Case& c : cases) {
        CliResult r = cli.Run(c.args);
        EXPECT_EQ(r.status, 1) << c.args.back() << "\n" << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "") << r.out;
    }
    EXPECT_FALSE(fs::exists(out));
    EXPECT_EQ(cli.Run({"partitions", whole}).out, "no partitions: the whole disk is one exFAT volume\n");
    // exFAT is read, as a partition and as a whole card, in both modes.
    for (const char* mode : {"standard", "professional"}) {
        EXPECT_EQ(cli.Run({"scan", image, "--partition", "4", "--mode", mode}).out, "Root/\n") << mode;
        EXPECT_EQ(cli.Run({"scan", whole, "--mode", mode}).out, "Root/\n") << mode;
    }
    // A volume of 4096-byte sectors is read like any other.
    EXPECT_EQ(cli.Run({"partitions", big}).out, "Partition - 1 ( FAT16 )\tstart 2048\tend 133120\t64 MB\n");
    EXPECT_EQ(cli.Run({"scan", big, "--mode", "standard"}).status, 0);
}

// A table wiped from a disk partitioned by today's tools: the search finds
// the volumes on their 1 MiB boundaries, and they scan as listed ones do.
TEST(DiskKindsCli, WipedAlignedTableIsFoundAndScanned) {
    TempDir dir;
    CliRunner cli(dir);
    const std::string image = FourVolumeDisk(dir, "dos");
    PokeZeros(image, 0, 512);
    EXPECT_EQ(cli.Run({"partitions", image}).out, "no partitions found\n");
    CliResult found = cli.Run({"partitions", image, "--search"});
    ASSERT_EQ(found.status, 0) << found.err;
    // Sizes come from the volumes: NTFS keeps its backup boot sector out of its count.
    EXPECT_EQ(found.out,
              "Partition - 1 ( FAT32 )\tstart 2048\tend 165888\t80 MB\n"
              "Partition - 2 ( NTFS )\tstart 165888\tend 182271\t7 MB\n"
              "Partition - 3 ( ext4 )\tstart 182272\tend 190464\t4 MB\n"
              "Partition - 4 ( exFAT )\tstart 190464\tend 206848\t8 MB\n");
    CliResult fat = cli.Run({"scan", image, "--search", "--partition", "1", "--mode", "standard", "--files"});
    ASSERT_EQ(fat.status, 0) << fat.err;
    EXPECT_NE(fat.out.find("BEACH.JPG  30000 bytes"), std::string::npos) << fat.out;
    CliResult ntfs = cli.Run({"scan", image, "--search", "--partition", "2", "--files"});
    ASSERT_EQ(ntfs.status, 0) << ntfs.err;
    EXPECT_NE(ntfs.out.find("report.txt  5000 bytes"), std::string::npos) << ntfs.out;
}

// A 1.44 MB floppy image is read through the floppy path: listed, scanned and
// saved; its last sector may even be cut short, and reads padded with zeros.
TEST(DiskKindsCli, FloppyImageListsScansAndSaves) {
    TempDir dir;
    CliRunner cli(dir);
    const std::string image = dir / "floppy.img";
    MustRun("mkfs.fat -F 12 -C " + ShellQuote(image) + " 1440 >/dev/null");
    const std::string t = ShellQuote(image);
    const auto letter = Random(3000, 3);
    WriteFileBytes(dir / "letter.src", letter);
    MustRun("mmd -i " + t + " ::/LETTERS");
    MustRun("mcopy -i " + t + " " + ShellQuote(dir / "letter.src") + " ::/LETTERS/MAY.TXT");
    // A file over every free cluster: its last sector is the image's last.
    const std::uint64_t freeBytes = std::stoull(MustRun("mdir -i " + t + " ::/ | awk '/bytes free/ {gsub(/ /,\"\",$0); print $0}' | tr -dc 0-9"));
    std::vector<std::uint8_t> fill = Random(freeBytes, 4);
    std::fill(fill.end() - 412, fill.end(), 0);  // what the cut takes away
    WriteFileBytes(dir / "fill.src", fill);
    MustRun("mcopy -i " + t + " " + ShellQuote(dir / "fill.src") + " ::/FILL.BIN");
    fs::resize_file(image, 1474560 - 412);

    EXPECT_EQ(cli.Run({"partitions", image}).out, "no partitions: the whole disk is one FAT12 volume (a floppy disk)\n");
    CliResult disks = cli.Run({"disks", image, "--json"});
    EXPECT_NE(disks.out.find("\"sizeBytes\":1474560"), std::string::npos) << disks.out;
    CliResult scan = cli.Run({"scan", image, "--files"});
    ASSERT_EQ(scan.status, 0) << scan.err;
    EXPECT_NE(scan.out.find("  LETTERS/\n    MAY.TXT  3000 bytes"), std::string::npos) << scan.out;
    const std::string out = dir / "out";
    CliResult saved = cli.Run({"save", image, "--to", out});
    ASSERT_EQ(saved.status, 0) << saved.err;
    EXPECT_EQ(ReadFileBytes(out + "/LETTERS/MAY.TXT"), letter);
    EXPECT_EQ(ReadFileBytes(out + "/FILL.BIN"), fill);
    // Options that do not apply to a floppy are named, and the scan goes on.
    CliResult forced = cli.Run({"scan", image, "--mode", "professional"});
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_NE(forced.err.find("is a floppy disk: its FAT12 volume is scanned whole, in standard mode"),
              std::string::npos)
        << forced.err;
}

// A standard scan whose volume could not be read fails; an empty volume
// with a valid boot record is a success.
TEST(DiskKindsCli, StandardScanOfAnUnreadableVolumeFails) {
    TempDir dir;
    CliRunner cli(dir);
    const std::string empty = dir / "empty-fat.img", broken = dir / "broken-fat.img";
    MakeMbrFatDisk(empty, 2048, 32768, 16, "-s 4");
    MakeMbrFatDisk(broken, 2048, 32768, 16, "-s 4");
    PokeZeros(broken, 2048 * 512, 512);
    CliResult ok = cli.Run({"scan", empty, "--mode", "standard"});
    EXPECT_EQ(ok.status, 0) << ok.err;
    EXPECT_EQ(ok.out, "Root/\n  Lost/\n");
    // NTFS without either copy of its boot sector.
    const std::string ntfs = dir / "broken-ntfs.img";
    CreateSparseFile(ntfs, (2048ull + 16384) * 512);
    WriteMbr(ntfs, {{0x07, 2048, 16384}});
    MakeNtfs(ntfs, 2048, 16384);
    PokeZeros(ntfs, 2048ull * 512, 512);
    PokeZeros(ntfs, (2048ull + 16383) * 512, 512);
    struct Case {
        std::vector<std::string> args;
        const char* box;
        const char* err;
    };
    const Case cases[] = {
        {{"scan", broken, "--mode", "standard"}, "Unable to calculate partition parameters",
         "the volume could not be read as FAT16"},
        {{"save", broken, "--mode", "standard", "--to", dir / "out"}, "Unable to calculate partition parameters",
         "the volume could not be read as FAT16"},
        {{"scan", ntfs, "--mode", "standard"}, "Recovery is not possible in Standard Search use Professional Search",
         "the volume could not be read as NTFS"},
    };
    for (const Case& c : cases) {
        CliResult r = cli.Run(c.args);
        EXPECT_EQ(r.status, 1) << c.args[0] << r.err;
        EXPECT_NE(r.err.find(c.box), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
    EXPECT_FALSE(fs::exists(dir / "out"));
}

// What is no disk is refused at once, with a message and a failing status:
// a FIFO is never opened (it would wait for a writer forever).
TEST(DiskKindsCli, PathsThatAreNoDiskAreRefused) {
    TempDir dir;
    CliRunner cli(dir);
    const std::string fifo = dir / "fifo", folder = dir / "folder", empty = dir / "empty.img";
    const std::string sock = dir / "sock";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directory(folder);
    CreateSparseFile(empty, 0);
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", sock.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);

    struct Case {
        std::string command, path;
        int status;
        std::string err;
    };
    const Case cases[] = {
        {"scan", folder, 1, "salvora: " + folder + " is a folder, not a disk or a disk image\n"},
        {"scan", fifo, 1, "salvora: " + fifo + " is a named pipe (FIFO), not a disk or a disk image\n"},
        {"partitions", fifo, 1, "salvora: " + fifo + " is a named pipe (FIFO), not a disk or a disk image\n"},
        {"scan", sock, 1, "salvora: " + sock + " is a socket, not a disk or a disk image\n"},
        {"details", "/dev/null", 1, "salvora: /dev/null is a character device, not a disk or a disk image\n"},
        {"scan", empty, 1, "salvora: " + empty + " is empty: it holds no sector to read\n"},
        {"disks", empty, 1, "salvora: " + empty + " is empty: it holds no sector to read\n"},
        {"scan", dir / "missing.img", 1, "salvora: no such disk or image: " + dir / "missing.img" + "\n"},
    };
    for (const Case& c : cases) {
        CliResult r = cli.Run({c.command, c.path});
        EXPECT_EQ(r.status, c.status) << c.command << " " << c.path;
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
    }
    ::close(fd);
}

}  // namespace
}  // namespace salvora::testing
