// salvora carve end to end: documents and archives among noise carved byte
// for byte, the file list as text and JSON, the type and range options, the
// checks of the raw page, Ctrl-C, and a destination inside the image refused.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <random>

#include "output/destination.h"
#include "tests/cli/cli_runner.h"
#include "tests/ntfs/ntfs_fixtures.h"

namespace salvora::testing {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// The tests compare whole listings and folder contents, so the noise must not happen to hold a
// header that is carved as a file of its own. Keep that in mind when changing a size or a seed.
Bytes Noise(std::size_t n, unsigned seed) { return RandomBytes(n, seed); }

// The fixture folder comes from a macro set by the build, so the tests don't depend on the working
// directory.
Bytes Fixture(const std::string& name) { return ReadFileBytes(std::string(SALVORA_RAW_FIXTURES) + "/" + name); }

// A disk of 8000 noise sectors with four files planted at sectors 100, 600, 2000 and 3000. The
// originals stay in members so that tests can compare carved files with them. dir comes first
// because the image path is built from it.
struct CarveImage {
    TempDir dir;
    std::string image = dir / "disk.img";
    Bytes doc = Fixture("letter.doc"), xls = Fixture("sheet.xls"), docx = Fixture("letter.docx"), zip;

    CarveImage() {
        WriteFileBytes(dir / "member.bin", Noise(40000, 3));
        // -0 stores the member without compression, which gives the archive a version-1.0 header.
        // The default carve run accepts this one and passes over the version-2.0 header of the
        // .docx. -X leaves out extra file attributes.
        MustRun("cd " + ShellQuote(dir.path()) + " && zip -0 -q -X a.zip member.bin");
        zip = ReadFileBytes(dir / "a.zip");
        Bytes img = Noise(8000 * 512, 1);
        // Copies without a bounds check, and a later file overwrites an earlier one that reaches
        // it. The document at sector 100 has 500 sectors, or 256000 bytes, before the sheet at 600
        // begins.
        auto place = [&](std::uint64_t sector, const Bytes& b) {
            std::copy(b.begin(), b.end(), img.begin() + static_cast<std::ptrdiff_t>(sector * 512));
        };
        place(100, doc);
        place(600, xls);
        place(2000, zip);
        place(3000, docx);
        WriteFileBytes(image, img);
    }
};

TEST(CarveCli, CarvesWholeFilesListsThemAndFollowsTheOptions) {
    CarveImage img;
    CliRunner cli(img.dir);
    const std::string out = img.dir / "out";
    CliResult r = cli.Run({"carve", img.image, "--to", out});
    ASSERT_EQ(r.status, 0) << r.err;
    // One counter runs through all types in disk order, hence DOC1, XLS2 and ZIP3 and not a 1 for
    // each type.
    EXPECT_EQ(ReadFileBytes(out + "/DOC1.DOC"), img.doc);
    EXPECT_EQ(ReadFileBytes(out + "/XLS2.XLS"), img.xls);
    EXPECT_EQ(ReadFileBytes(out + "/ZIP3.ZIP"), img.zip);
    EXPECT_FALSE(fs::exists(out + "/ZIP4.ZIP"));  // a .docx starts at a version-2.0 header
    // The whole of standard output is compared, so it may hold nothing but the list. Progress and
    // the summary go to standard error.
    EXPECT_EQ(r.out, "DOC1.DOC  Word  sector 100  " + std::to_string(img.doc.size()) + " bytes\n" +
                         "XLS2.XLS  Excel  sector 600  " + std::to_string(img.xls.size()) + " bytes\n" +
                         "ZIP3.ZIP  Zip  sector 2000  " + std::to_string(img.zip.size()) + " bytes\n");
    EXPECT_NE(r.err.find("Progress: 100% Completed"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Carved 3 files: Word 1 Excel 1 PowerPoint 0 Zip 1"), std::string::npos) << r.err;

    // JSON, and archives of any version: the .docx is named by its content.
    const std::string all = img.dir / "all";
    // --any-zip lets the .docx in as the fourth find. In the JSON its type is still "zip", and
    // only the name shows what the content is.
    r = cli.Run({"carve", img.image, "--to", all, "--any-zip", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFileBytes(all + "/DOCX4.DOCX"), img.docx);
    // The offset is in bytes: sector 100 * 512 = 51200.
    EXPECT_NE(r.out.find("{\"name\":\"DOC1.DOC\",\"type\":\"doc\",\"startSector\":100,\"offset\":51200,\"length\":" +
                         std::to_string(img.doc.size()) + ",\"exact\":true,\"validation\":\"whole\",\"short\":false}"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\"name\":\"DOCX4.DOCX\",\"type\":\"zip\",\"startSector\":3000"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"stopped\":false"), std::string::npos);

    // Only Word files: the others still use their numbers.
    const std::string words = img.dir / "words";
    r = cli.Run({"carve", img.image, "--to", words, "--types", "doc"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(words)) names.push_back(e.path().filename().string());
    // Comparing the full list of names also proves that no sheet or archive was left in the
    // folder.
    EXPECT_EQ(names, std::vector<std::string>{"DOC1.DOC"});

    // A range, into a folder whose parents do not exist yet: numbering starts at 1 in it.
    const std::string part = img.dir / "new/deeper/part";
    // The range starts after the document at 100 and ends just before the archive at 2000, so the
    // sheet at 600 is the only find and gets number 1.
    r = cli.Run({"carve", img.image, "--to", part, "--start", "500", "--end", "1999"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFileBytes(part + "/XLS1.XLS"), img.xls);
    EXPECT_FALSE(fs::exists(part + "/DOC1.DOC"));
    // A second run into the same folder numbers on and replaces nothing.
    WriteFileBytes(part + "/XLS1.XLS", Bytes(5, 9));
    // Number 1 is taken by the file already there, so this run starts at 2: the document becomes
    // DOC2 and the sheet XLS3. The five bytes written into XLS1.XLS beforehand would be gone if
    // the run had replaced it.
    r = cli.Run({"carve", img.image, "--to", part, "--start", "0", "--end", "1999"});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(fs::exists(part + "/DOC2.DOC")) << r.out << r.err;
    EXPECT_EQ(ReadFileBytes(part + "/XLS1.XLS"), Bytes(5, 9));
    EXPECT_EQ(ReadFileBytes(part + "/DOC2.DOC"), img.doc);
    EXPECT_EQ(ReadFileBytes(part + "/XLS3.XLS"), img.xls);
}

// Families on the command line: pictures, audio and documents among noise,
// each whole and named by its type; a damaged picture kept or dropped.
TEST(CarveCli, FamiliesDamagedFilesAndTheirCounts) {
    TempDir dir;
    // Needs convert and ffmpeg on the machine. The fixed seed makes the picture's noise
    // repeatable.
    MustRun("convert -size 200x150 -seed 3 gradient:red-blue +noise Gaussian " + ShellQuote(dir / "p.jpg") +
            " && convert -size 120x90 gradient:red-blue " + ShellQuote(dir / "p.png") +
            " && ffmpeg -nostdin -loglevel error -f lavfi -i sine=duration=1 " + ShellQuote(dir / "s.wav"));
    const Bytes jpg = ReadFileBytes(dir / "p.jpg"), png = ReadFileBytes(dir / "p.png"), wav = ReadFileBytes(dir / "s.wav");
    Bytes img = Noise(3000 * 512, 4);
    // Unlike the helper in CarveImage, this one takes a length, so that a file can be planted with
    // its tail missing.
    auto place = [&](std::uint64_t sector, const Bytes& b, std::size_t n) {
        std::copy(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n), img.begin() + static_cast<std::ptrdiff_t>(sector * 512));
    };
    place(100, jpg, jpg.size());
    place(400, png, png.size());
    place(900, wav, wav.size());
    place(1500, jpg, jpg.size() / 2);  // cut short among noise
    const std::string image = dir / "card.img";
    WriteFileBytes(image, img);
    CliRunner cli(dir);

    const std::string out = dir / "out";
    CliResult r = cli.Run({"carve", image, "--to", out, "--types", "pictures,audio", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The cut picture shares its header with the whole one at sector 100, so both are found as
    // JPEG and differ only in how they validate.
    EXPECT_EQ(ReadFileBytes(out + "/JPG1.JPG"), jpg);
    EXPECT_EQ(ReadFileBytes(out + "/PNG2.PNG"), png);
    EXPECT_EQ(ReadFileBytes(out + "/WAV3.WAV"), wav);
    // A damaged file takes its number in the same sequence and is marked in its name.
    EXPECT_TRUE(fs::exists(out + "/JPG4-damaged.JPG"));
    // The 4 files include the damaged one: two JPEG, one PNG and one WAV.
    EXPECT_NE(r.err.find("Carved 4 files: JPEG 2 (1 damaged) PNG 1"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("{\"name\":\"PNG2.PNG\",\"type\":\"png\",\"startSector\":400,\"offset\":204800,\"length\":" +
                         std::to_string(png.size()) + ",\"exact\":true,\"validation\":\"whole\""),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\"name\":\"JPG4-damaged.JPG\",\"type\":\"jpg\",\"startSector\":1500"), std::string::npos);
    EXPECT_NE(r.out.find("\"validation\":\"damaged\""), std::string::npos);

    // Dropped: counted, not kept; only the types asked for.
    const std::string dropped = dir / "dropped";
    // With --drop-damaged the total counts kept files only, and the dropped one is named in
    // brackets: 1 file, 1 damaged dropped.
    r = cli.Run({"carve", image, "--to", dropped, "--types", "jpg", "--drop-damaged"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(dropped)) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"JPG1.JPG"});
    EXPECT_NE(r.err.find("Carved 1 files: JPEG 1 (1 damaged dropped)"), std::string::npos) << r.err;
}

TEST(CarveCli, ChecksOfTheRawPageAndUsageErrors) {
    CarveImage img;
    CliRunner cli(img.dir);
    const std::string out = img.dir / "out";
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* message;
    };
    // Status 1 is for sector values that fail the checks of the range, status 2 for options that
    // are wrong in themselves. The start must be below the end, so 700 to 700 is refused, and 8001
    // is one more than the image's 8000 sectors.
    const Case cases[] = {
        {{"--start", "700", "--end", "700"}, 1, "Start sector should be less than End sector"},
        {{"--start", "0", "--end", "8001"}, 1, "Invalid End Sector"},
        {{"--start", "x1", "--end", "100"}, 1, "Invalid Start Sector"},
        {{"--types", "doc,exe"}, 2, "; not exe"},
        {{"--start", "5"}, 2, "--start and --end go together"},
        {{"--entire-disk", "--start", "0", "--end", "10"}, 2, "not both"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"carve", img.image, "--to", out};
        args.insert(args.end(), c.args.begin(), c.args.end());
        CliResult r = cli.Run(args);
        EXPECT_EQ(r.status, c.status) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    // All the refusals above must come before the destination folder is created.
    EXPECT_FALSE(fs::exists(out));
    CliResult r = cli.Run({"carve", img.image});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("--to DIR"), std::string::npos);
    // A file where the folder should be.
    WriteFileBytes(img.dir / "plain", Bytes(3, 1));
    // The path exists but is a plain file, which is a failure to make the folder (status 1) and
    // not a usage error.
    r = cli.Run({"carve", img.image, "--to", img.dir / "plain"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Unable to create folder/directory"), std::string::npos) << r.err;
}

// Ctrl-C stops the run; the files written stay, whole.
TEST(CarveCli, InterruptKeepsWhatWasWritten) {
    TempDir dir;
    const std::string image = dir / "big.img";
    // Four GiB give the run enough length to be interrupted midway, and the sparse file costs
    // almost no disk space.
    CreateSparseFile(image, std::uint64_t(4) << 30);
    const Bytes doc = Fixture("letter.doc");
    PokeBytes(image, 100 * 512, doc);
    CliRunner cli(dir);
    const std::string out = dir / "out";
    // The signal is tied to the 10% line, about 410 MiB into the image. The document begins at
    // byte 51200, so it has long been passed and written by then.
    CliResult r = cli.Run({"carve", image, "--to", out}, "Progress: 10% Completed", SIGINT);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("(stopped)"), std::string::npos) << r.err;
    // Together with "(stopped)" this shows that the run really ended early and did not just finish
    // before the signal came.
    EXPECT_EQ(r.err.find("Progress: 100% Completed"), std::string::npos) << r.err;
    EXPECT_EQ(ReadFileBytes(out + "/DOC1.DOC"), doc);
    // The list is printed after a stop too, so the user still learns what was saved.
    EXPECT_EQ(r.out, "DOC1.DOC  Word  sector 100  " + std::to_string(doc.size()) + " bytes\n");
}

// Documents in a real NTFS volume are found raw; a destination inside a
// mount of that image is refused before anything is written there.
TEST(CarveCli, DocumentsOfAVolumeAndADestinationInsideItsMount) {
    TempDir dir;
    const std::string image = dir / "ntfs.img";
    CreateSparseFile(image, std::uint64_t(64) << 20);
    // -F is needed because the target is a regular file and not a block device.
    MustRun("mkntfs -q -F " + ShellQuote(image));
    const Bytes doc = Fixture("letter.doc"), xls = Fixture("sheet.xls");
    CliRunner cli(dir);
    {
        // The mount lives only in this inner block. It has to be gone before the second run, which
        // reads the image raw and needs the two files to be in it.
        NtfsMount mount(image, dir / "mnt");
        WriteFileBytes(mount / "letter.doc", doc);
        WriteFileBytes(mount / "sheet.xls", xls);
        // The destination does not exist yet, so the refusal must be worked out from the mount
        // above it. The check below that no folder appeared shows that nothing was created first.
        CliResult r = cli.Run({"carve", image, "--to", mount / "carved"});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(std::string(kDestinationOnMountOfImage) + (mount / "carved")), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(mount / "carved"));
    }
    const std::string out = dir / "out";
    // The same image with a destination outside the mount goes through, so the refusal above was
    // due to the place alone.
    CliResult r = cli.Run({"carve", image, "--to", out, "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<Bytes> got;
    for (auto& e : fs::directory_iterator(out)) got.push_back(ReadFileBytes(e.path().string()));
    ASSERT_EQ(got.size(), 2u) << r.out;
    // Neither the order of a directory listing nor the place the file system gives each file is
    // fixed, so both orders are accepted.
    EXPECT_TRUE((got[0] == doc && got[1] == xls) || (got[0] == xls && got[1] == doc));
}

}  // namespace
}  // namespace salvora::testing
