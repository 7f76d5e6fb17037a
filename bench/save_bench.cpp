// Saving one large file from a FAT32 image: MB/s of the save engine against
// `cat` of the same bytes into a file on the same destination.
// Usage: bench_save [megabytes] (default 400)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "save/save_engine.h"
#include "save/save_run.h"
#include "save/selection_count.h"
#include "tests/fat/fat_fixture.h"
#include "tests/save/save_fixture.h"

using namespace salvora;
using namespace salvora::testing;

int main(int argc, char** argv) {
    const long mb = argc > 1 ? std::atol(argv[1]) : 400;
    TempDir dir;
    const std::string image = dir / "disk.img";
    const std::uint32_t start = 2048;
    const std::uint32_t sectors = static_cast<std::uint32_t>((mb + 200) * 2048);
    CreateSparseFile(image, std::uint64_t(start + sectors) * 512);
    MakeFat(image, start, sectors, 32, "-s 8");
    const std::string src = dir / "big.bin";
    MustRun("head -c " + std::to_string(mb) + "M /dev/urandom > " + ShellQuote(src));
    MustRun("mcopy -i " + ShellQuote(MtoolsTarget(image, start)) + " " + ShellQuote(src) + " ::/BIG.BIN");
    MustRun("cat " + ShellQuote(image) + " > /dev/null");  // both runs read from the page cache

    TestSession ts(image);
    Session& s = ts.session;
    BrowseFat(s, ReadBpb(image, start), start, sectors);
    const std::string dest = dir / "out";
    std::filesystem::create_directories(dest);
    s.save.SaveDestination = dest;
    ShowFolder(s, 0);
    s.save.CountSource = kCountFileList;
    s.save.Options.SaveMode = kSaveAll;

    using Clock = std::chrono::steady_clock;
    auto a = Clock::now();
    const SaveRunResult r = RunSave(s);
    MustRun("sync");
    auto b = Clock::now();
    MustRun("cat " + ShellQuote(src) + " > " + ShellQuote(dir / "cat.out") + " && sync");
    auto c = Clock::now();
    const bool same = ReadFileBytes(dest + "/BIG.BIN") == ReadFileBytes(src);
    const double save = std::chrono::duration<double>(b - a).count();
    const double cat = std::chrono::duration<double>(c - b).count();
    std::printf("file %ld MB  save %.2f s (%.0f MB/s)  cat %.2f s (%.0f MB/s)  ratio %.2f  %s%s\n", mb, save,
                mb / save, cat, mb / cat, save / cat, r == SaveRunResult::Finished ? "finished" : "NOT finished",
                same ? ", identical" : ", DIFFERENT");
    return same ? 0 : 1;
}
