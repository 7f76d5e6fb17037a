// Writes the recovery log of an NTFS browse page with 1,000,000 folders and
// 1,000,000 files, reads it back, loads it into a fresh session (tables and
// folder tree), and prints the time of each step and the peak memory.
#include <sys/resource.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/text.h"
#include "log/recovery_log.h"
#include "session/fat_state.h"
#include "session/session.h"
#include "tests/support/image_tools.h"
#include "tests/support/recording_window.h"

using namespace salvora;

namespace {
double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}
// CPU time of the process: on a loaded machine it tells more than the wall clock.
double CpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}
}  // namespace

int main(int argc, char** argv) {
    const std::uint32_t count = argc > 1 ? static_cast<std::uint32_t>(std::atoi(argv[1])) : 1000000;
    testing::TempDir dir;
    const std::string path = dir / "BENCH.WNF";
    {
        testing::RecordingWindow window;
        Session session(window);
        session.state.DiskModel = "bench";
        session.state.VolumeParams.FileSystem = "NTFS";
        // A wide root of 1,000 folders, each holding the next ones.
        for (std::uint32_t i = 0; i < count; ++i) {
            FolderNode node;
            node.name = "Folder number " + std::to_string(i);
            node.self = 64 + i;
            node.parent = i < 1000 ? 5 : 64 + (i - 1000) / 1000;
            node.date = 133000000000000000LL + i;
            session.fat.FolderList.Append(std::move(node));
        }
        RecordTable& files = session.tables.FatEntryTable2;
        for (std::uint32_t i = 0; i < count; ++i)
            files.AppendRow(std::vector<std::string>{"file-" + std::to_string(i) + ".txt", Dec(4096 + 2 * i),
                                                     Dec(64 + count + i), Dec(64 + i % count), "133000000000000000", "",
                                                     Dec(i), "", "", "FILE", ""});
        auto t0 = std::chrono::steady_clock::now();
        const double c0 = CpuSeconds();
        if (!WriteRecoveryLog(session, path)) return 1;
        const double c1 = CpuSeconds();
        std::printf("save:  %.2f s, CPU %.2f s (%zu bytes)\n", Seconds(t0), c1 - c0,
                    testing::ReadFileBytes(path).size());
    }
    {
        auto t1 = std::chrono::steady_clock::now();
        const double c1 = CpuSeconds();
        LogReadResult read = ReadRecoveryLogFile(path);
        std::printf("read:  %.2f s, CPU %.2f s (%zu folders, %zu files)\n", Seconds(t1), CpuSeconds() - c1,
                    read.log.folders.size(), read.log.files.size());
        if (read.status != LogReadStatus::Ok) return 1;
    }

    testing::RecordingWindow window;
    Session session(window);
    session.state.DiskModel = "bench";
    session.state.WizardStep = kStepPartition;
    PrepareLogLoad(session);
    auto t2 = std::chrono::steady_clock::now();
    const double c2 = CpuSeconds();
    const int loaded = LoadRecoveryLogFrom(session, path);
    std::printf("load:  %.2f s, CPU %.2f s (read, tables and tree, %zu folders in the tree)\n", Seconds(t2),
                CpuSeconds() - c2, session.fat.FolderList.Count());
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak memory: %ld MB\n", usage.ru_maxrss / 1024);
    return loaded ? 0 : 1;
}
