// Saving one large file from a FAT32 image: MB/s of the save engine against
// `cat` of the same bytes into a file on the same destination.
// Usage: bench_save [megabytes] (default 400)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/fat_big_file.h"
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
    const FatBigFile volume(dir, mb, 200);
    const std::string& image = volume.image;
    const std::string& src = volume.source;
    const std::uint32_t start = FatBigFile::kStart, sectors = volume.sectors;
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
