// Builds a table of 1,000,000 folder rows (deep chains, wide folders, lost
// subtrees, duplicates and a cycle), runs the lost-directory adoption and the
// folder tree build through the recording window, and prints the time of
// each and the peak memory.
#include <sys/resource.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/text.h"
#include "fat/dir_walk.h"
#include "fat/lost_directories.h"
#include "session/session.h"
#include "tests/support/recording_window.h"
#include "tree/folder_tree.h"
#include "tree/lost_adoption.h"
#include "window/control_ids.h"

using namespace salvora;

namespace {
// CPU time of the process: on a loaded machine it tells more than the wall clock.
double CpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}
}  // namespace

int main(int argc, char** argv) {
    const int rows = argc > 1 ? std::atoi(argv[1]) : 1000000;
    testing::RecordingWindow window;
    Session session(window);
    InstallFolderExpansion(session);
    session.state.Selection.FileSystem = "FAT32";
    session.state.VolumeParams.FileSystem = "FAT32";  // no disk: every read fails fast
    RecordTable& table = session.tables.FatEntryTable;

    auto add = [&](std::uint32_t self, std::uint32_t parent) {
        table.AppendRow(std::vector<std::string>{"Dir" + std::to_string(table.RowCount()), "0", Dec(self),
                                                 Dec(parent), "0", "0", "0", "16", "0", "FOLDER"});
    };
    table.AppendRow(std::vector<std::string>{"Lost", "0", Dec(LostFolderId), "0", "0", "0", "0", "16", "0", "FOLDER"});
    std::uint32_t next = 3;
    // A deep chain of 100,000 folders.
    add(next, 0);
    for (int i = 1; i < 100000; ++i, ++next) add(next + 1, next);
    ++next;
    // Wide folders under the root and lost subtrees whose parents are missing.
    while (table.RowCount() < rows - 10) {
        const std::uint32_t top = next++;
        const bool lost = (top % 7) == 0;
        add(top, lost ? 0x0E000000u + top : 0);  // lost: parent never recorded
        for (int k = 0; k < 20 && table.RowCount() < rows - 10; ++k) {
            const std::uint32_t child = next++;
            add(child, top);
            if (k % 5 == 0 && table.RowCount() < rows - 10) add(next++, child);
        }
    }
    // Two rows with the same self, a row that is its own parent and a cycle.
    add(5000, 0);
    add(5000, 0);
    add(999999999, 999999999);
    add(888888888, 5000);
    add(5000, 888888888);
    while (table.RowCount() < rows) add(next++, 5000);

    std::printf("rows: %d\n", table.RowCount());
    auto t0 = std::chrono::steady_clock::now();
    const double c0 = CpuSeconds();
    AdoptLostDirectories(session, table, ctl::kProgress, 0);
    auto t1 = std::chrono::steady_clock::now();
    const double c1 = CpuSeconds();
    BuildFolderTree(session, table, ctl::kProgress);
    auto t2 = std::chrono::steady_clock::now();
    const double c2 = CpuSeconds();

    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("AdoptLostDirectories: %.2f s (CPU %.2f s)\n", std::chrono::duration<double>(t1 - t0).count(), c1 - c0);
    std::printf("BuildFolderTree:      %.2f s (CPU %.2f s)\n", std::chrono::duration<double>(t2 - t1).count(), c2 - c1);
    std::printf("folders in the tree:  %zu\n", session.fat.FolderList.Count());
    std::printf("expanding notices:    %d\n", window.ExpandingNotifications());
    std::printf("peak memory:          %ld MiB\n", usage.ru_maxrss / 1024);
    return 0;
}
