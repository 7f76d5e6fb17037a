// salvora demo: the whole road on a sample disk made on the spot.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "cli/cli_context.h"
#include "disk/disk_listing.h"
#include "fat/dir_walk.h"

namespace salvora::cli {
namespace {

// Builds a sample disk image with outside tools and, unless only the image was asked for, scans it
// and saves what the scan found. Demo picks the places, MakeSampleDisk writes the partition table
// and starts the FAT tools through Run, which turns an exit status into a bool so that the steps
// chain with && and end at the first failure. Run calls front(), so its vector must hold at least
// the program. The scan is started by name from the command table and leaves its tree in the
// session, where SaveScannedTree picks it up; image, scan and save must therefore keep this order.
bool Run(CliContext& ctx, const std::vector<std::string>& argv) {
    int status = RunProgramAndWait(argv.front(), std::vector<std::string>(argv.begin() + 1, argv.end()));
    if (status != 0) ctx.err << "salvora demo: " << argv.front() << " failed (is it installed?)\n";
    return status == 0;
}

// Tries a fixed list of folders in order, not PATH, because an ordinary user's PATH may lack the
// sbin folders where mkfs.fat often lives. With no match the bare name comes back and the later
// Run has to deal with it.
std::string Which(const std::string& tool) {
    for (const char* dir : {"/usr/sbin", "/sbin", "/usr/bin", "/bin", "/usr/local/bin", "/usr/local/sbin"}) {
        std::string p = std::string(dir) + "/" + tool;
        if (::access(p.c_str(), X_OK) == 0) return p;
    }
    return tool;
}

// The temporary stream is closed at the end of the statement, so the text has left the buffer
// before mcopy reads the file.
void WriteText(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// An MBR disk of 96 MiB with a FAT32 volume at sector 2048: nested folders,
// long and accented names, and a file and a folder deleted afterwards.
bool MakeSampleDisk(CliContext& ctx, const std::string& dir, const std::string& image) {
    {
        // The enclosing block closes this stream before mkfs.fat opens the same image; otherwise
        // buffered bytes could land after the format.
        std::ofstream f(image, std::ios::binary | std::ios::trunc);
        std::vector<char> mbr(512, 0);
        // One MiB is 2048 sectors of 512 bytes: 196608 for the disk, less the 2048 before the
        // volume, leaves 194560.
        const std::uint32_t start = 2048, sectors = 96 * 2048 - 2048;
        // The first of the four partition entries starts at byte 446 and has its type at offset 4;
        // 0x0C means FAT32 with LBA addressing.
        mbr[446 + 4] = 0x0C;
        for (int i = 0; i < 4; ++i) {
            // Both numbers are stored with the lowest byte first: 2048 (0x800) becomes 00 08 00
            // 00, and 194560 (0x2F800) becomes 00 F8 02 00.
            mbr[446 + 8 + i] = static_cast<char>((start >> (8 * i)) & 0xFF);
            mbr[446 + 12 + i] = static_cast<char>((sectors >> (8 * i)) & 0xFF);
        }
        mbr[510] = 0x55;
        mbr[511] = static_cast<char>(0xAA);
        f.write(mbr.data(), 512);
        // Writing just the last byte gives the file its full length of 100663296 bytes; the gap
        // reads as zeros.
        f.seekp(96 * 1024 * 1024 - 1);
        f.put('\0');
    }
    const std::string mkfs = Which("mkfs.fat"), mmd = Which("mmd"), mcopy = Which("mcopy"), mdel = Which("mdel"),
                      mdeltree = Which("mdeltree");
    // mtools takes the volume's place as a byte offset after @@, here 1048576, while mkfs.fat
    // below takes the same place as sector 2048.
    const std::string vol = image + "@@" + std::to_string(2048 * 512);
    WriteText(dir + "/letter.txt", "Dear reader,\nthis file survived.\n");
    WriteText(dir + "/budget.csv", "month,amount\njanuary,1200\nfebruary,1350\n");
    WriteText(dir + "/draft.txt", "a draft that was deleted\n");
    // At one sector per cluster these 300000 bytes need 586 clusters, so the sample also has a
    // file with a long chain.
    std::string big(300000, 'x');
    WriteText(dir + "/photo.jpg", big);
    ::setenv("MTOOLS_SKIP_CHECK", "1", 1);
    // mtools encodes names by the locale: under C "Zoë" would be stored as
    // two characters of Latin-1.
    ::setenv("LC_ALL", "C.UTF-8", 1);
    // The size given to mkfs.fat is in 1024-byte blocks: 194560 sectors / 2 = 97280. One sector
    // per cluster keeps the volume well above the 65525 clusters FAT32 needs. Folders come before
    // the copies into them, and deletions come last so that no later copy can reuse the freed
    // entries and clusters.
    return Run(ctx, {mkfs, "-F", "32", "-s", "1", "-n", "SAMPLE", "--offset", "2048", image, "97280"}) &&
           Run(ctx, {mmd, "-i", vol, "::/Documents", "::/Documents/Letters", "::/Photos", "::/Photos/Holiday 2026",
                     "::/Old projects", "::/Old projects/Notes"}) &&
           Run(ctx, {mcopy, "-i", vol, dir + "/letter.txt", "::/Documents/Letters/Letter to Zoë.txt"}) &&
           Run(ctx, {mcopy, "-i", vol, dir + "/budget.csv", "::/Documents/Household budget 2026.csv"}) &&
           Run(ctx, {mcopy, "-i", vol, dir + "/photo.jpg", "::/Photos/Holiday 2026/Beach at sunset.jpg"}) &&
           Run(ctx, {mcopy, "-i", vol, dir + "/draft.txt", "::/Documents/Draft.txt"}) &&
           Run(ctx, {mcopy, "-i", vol, dir + "/draft.txt", "::/Old projects/Notes/ideas.txt"}) &&
           Run(ctx, {mdel, "-i", vol, "::/Documents/Draft.txt"}) &&
           Run(ctx, {mdeltree, "-i", vol, "::/Old projects"});
}

// Passes on the command's own exit status; a name that is not in the table gives kExitFailure.
int RunCommand(CliContext& ctx, const std::string& name, const std::vector<std::string>& args) {
    for (const CliCommand& c : Commands())
        if (name == c.name) return c.run(ctx, args);
    return kExitFailure;
}

int Demo(CliContext& ctx, const std::vector<std::string>& argv) {
    Args args(argv, {"image", "make-image"}, {"json", "help"});
    if (!args.ok() || !args.Positional().empty()) {
        ctx.err << "salvora demo: " << (args.ok() ? "takes no disk" : args.error()) << "\n";
        return kExitUsage;
    }
    if (auto only = args.Value("make-image")) {
        // Only the sample disk, for the desktop program and the screenshots;
        // the files put on it are made in a scratch folder.
        std::string scratch = (std::filesystem::temp_directory_path() / "salvora-sample-XXXXXX").string();
        // mkdtemp replaces the X's inside the string's own buffer, so scratch holds the real
        // folder name afterwards.
        if (!::mkdtemp(scratch.data())) {
            ctx.err << "salvora demo: cannot make a temporary folder\n";
            return kExitFailure;
        }
        const bool made = MakeSampleDisk(ctx, scratch, *only);
        std::error_code ignored;
        // Runs before the result is looked at, so the scratch folder goes after a failure too; the
        // error_code form keeps a failed removal from throwing.
        std::filesystem::remove_all(scratch, ignored);
        if (!made) return kExitFailure;
        ctx.out << *only << "\n";
        return kExitOk;
    }
    std::string image = args.Value("image").value_or("");
    std::string dir;
    if (image.empty()) {
        // Unlike the scratch folder above, this one is left in place, since it holds the image and
        // the recovered files the user is told about.
        std::string tmpl = (std::filesystem::temp_directory_path() / "salvora-demo-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) {
            ctx.err << "salvora demo: cannot make a temporary folder\n";
            return kExitFailure;
        }
        dir = tmpl;
        image = dir + "/sample-disk.img";
    } else {
        // A bare name such as disk.img has an empty parent path, and "." keeps the joined paths
        // below from starting at "/".
        dir = std::filesystem::path(image).parent_path().string();
        if (dir.empty()) dir = ".";
    }
    ctx.err << "salvora demo: making a sample disk " << image << "\n";
    if (!MakeSampleDisk(ctx, dir, image)) return kExitFailure;
    ctx.err << "salvora demo: professional search of its FAT32 volume\n";
    std::vector<std::string> scan = {image, "--mode", "professional", "--files"};
    if (args.Flag("json")) scan.push_back("--json");
    int status = RunCommand(ctx, "scan", scan);
    if (status != kExitOk) return status;
    // The tree just printed is the one saved: no second search.
    const std::string to = dir + "/recovered";
    ctx.err << "salvora demo: saving every file found into " << to << "\n";
    // With no folder or file named, the whole tree is chosen. The overwrite answer lets a second
    // run with the same --image replace its earlier results without a question.
    status = SaveScannedTree(ctx, {"--to", to, "--conflict", "overwrite"});
    if (status == kExitOk) ctx.err << "salvora demo: the recovered files are in " << to << "\n";
    return status;
}

CommandRegistrar demo{{"demo", "make a sample disk image and recover its files",
                       "usage: salvora demo [--image PATH] [--json]\n"
                       "       salvora demo --make-image PATH\n"
                       "Makes a 96 MiB sample disk (a FAT32 volume with folders, long names and deleted\n"
                       "files; needs mkfs.fat and mtools), scans it professionally once, prints the tree\n"
                       "and saves every file found into the folder recovered/ beside the image.\n"
                       "  --image PATH         make the sample disk here (recovered/ goes beside it)\n"
                       "  --make-image PATH    only make the sample disk at PATH, and print PATH\n"
                       "  --json               print the tree as JSON\n"
                       "With --make-image it only makes the sample disk at PATH.\n",
                       Demo}};

}  // namespace
}  // namespace salvora::cli
