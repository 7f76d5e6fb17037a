// A dying disk: a FAT32 volume holding one large file, read through a source
// that fails a few sectors and makes every request cost time (a failed one
// much more, as a drive's retries do). Counts the requests per bad sector and
// times a save of the file and the lost-folder search over the volume.
// Usage: bench_bad_sectors [megabytes] [bad sectors] [µs per read] [µs per failed read]
// (defaults 64, 4, 100, 20000)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "bench/fat_big_file.h"
#include "fat/lost_directories.h"
#include "save/save_engine.h"
#include "save/save_run.h"
#include "save/selection_count.h"
#include "tests/fat/fat_fixture.h"
#include "tests/save/save_fixture.h"

using namespace salvora;
using namespace salvora::testing;

int main(int argc, char** argv) {
    const long mb = argc > 1 ? std::atol(argv[1]) : 64;
    const int badCount = argc > 2 ? std::atoi(argv[2]) : 4;
    const auto perRead = static_cast<std::uint32_t>(argc > 3 ? std::atol(argv[3]) : 100);
    const auto perFailure = static_cast<std::uint32_t>(argc > 4 ? std::atol(argv[4]) : 20000);
    TempDir dir;
    // FAT32 of 4 KiB clusters needs 256 MiB at least.
    const FatBigFile volume(dir, mb, 300);
    const std::string& image = volume.image;
    const std::uint32_t start = FatBigFile::kStart, sectors = volume.sectors;
    const FsParams p = ReadBpb(image, start);
    std::uint64_t first = 0;
    for (const FlsEntry& e : Fls(image, start))
        if (e.path == "BIG.BIN") first = p.Cluster0Start + std::uint64_t(p.SPC) * IstatFirstCluster(image, start, e.inode, p);
    // Spread through the file, away from the first sector of a cluster so the
    // lost-folder search (which reads only those) meets them only through
    // read-ahead.
    std::set<std::uint64_t> bad;
    const std::uint64_t fileSectors = std::uint64_t(mb) << 11;
    for (int i = 0; i < badCount; ++i) bad.insert(first + fileSectors * (2 * i + 1) / (2 * badCount) / 8 * 8 + 3);

    using Clock = std::chrono::steady_clock;
    auto report = [&](const char* what, FaultySourceProvider& f, double seconds) {
        std::printf("%-22s %7d requests  %5d failed (%3d over 16 sectors)  %6.1f failed / bad sector  %7.2f s\n", what,
                    f.reads(), f.failedReads(), f.failedLongerThan(16), double(f.failedReads()) / badCount, seconds);
    };

    // The disk fails from here on; every bad sector is salvaged sector by sector.
    auto failing = [&](Session& s) {
        auto faulty = std::make_shared<FaultySourceProvider>(bad, perRead, perFailure);
        s.disk.SetProvider(faulty);
        s.disk.BadSectorPolicy = static_cast<int>(BadSectorAnswer::RetryAll);
        return faulty;
    };

    {
        TestSession ts(image);
        Session& s = ts.session;
        BrowseFat(s, p, start, sectors);
        auto faulty = failing(s);
        const std::string dest = dir / "out";
        std::filesystem::create_directories(dest);
        s.save.SaveDestination = dest;
        ShowFolder(s, 0);
        s.save.CountSource = kCountFileList;
        s.save.Options.SaveMode = kSaveAll;
        const auto a = Clock::now();
        RunSave(s);
        report("save of the file", *faulty, std::chrono::duration<double>(Clock::now() - a).count());
    }
    {
        TestSession ts(image);
        Session& s = ts.session;
        s.state.Selection.FileSystem = p.FileSystem;
        s.state.Selection.StartSector = start;
        s.state.Selection.EndSector = start + sectors - 1;
        s.state.ComputedParams = p;
        auto faulty = failing(s);
        const auto a = Clock::now();
        FindFatDirectories(s);
        report("lost-folder search", *faulty, std::chrono::duration<double>(Clock::now() - a).count());
    }
    {
        TestSession ts(image);
        Session& s = ts.session;
        s.state.Selection.StartSector = start;
        s.state.Selection.EndSector = start + sectors - 1;
        auto faulty = failing(s);
        const auto a = Clock::now();
        SweepBootSectorsAndDirectories(s);
        report("professional FAT sweep", *faulty, std::chrono::duration<double>(Clock::now() - a).count());
    }
    return 0;
}
