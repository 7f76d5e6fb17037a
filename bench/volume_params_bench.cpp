// Worst case of CalculateFatParams: a range without any subdirectory, read
// one sector at a time to its end.
//   bench_volume_params [sectors]   (default 4194304, a 2 GiB sparse image)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli/console_window.h"
#include "partition/volume_params.h"
#include "session/session.h"

int main(int argc, char** argv) {
    using namespace salvora;
    const std::uint64_t sectors = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 4194304;
    const auto image = std::filesystem::temp_directory_path() / "salvora-bench-volume.img";
    { std::ofstream(image, std::ios::binary | std::ios::trunc); }
    // Stretching the empty file leaves a hole that reads as zeros, so no sector holds a
    // subdirectory and the search has to run to the end.
    std::filesystem::resize_file(image, sectors * 512);

    std::ostringstream sink;
    ConsoleStreams streams;
    streams.err = &sink;
    ConsoleWindow window({}, streams);
    Session session(window);
    session.disk.AccessMethod = 'N';
    session.disk.MapDisk(1, image.string());
    session.state.CurrentDisk = 1;
    session.state.Selection.FileSystem = "FAT32";
    session.state.Selection.StartSector = 0;
    // The end sector is part of the range: 4194304 sectors run from 0 to 4194303.
    session.state.Selection.EndSector = sectors - 1;

    const auto t0 = std::chrono::steady_clock::now();
    const bool found = CalculateFatParams(session);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // Removed after the time is taken, so the deletion is not measured.
    std::filesystem::remove(image);
    std::printf("CalculateFatParams over %llu sectors: %s in %.2f s, %.0f sectors/s (%.1f MiB/s)\n",
                static_cast<unsigned long long>(sectors), found ? "found" : "not found", s, sectors / s,
                sectors * 512.0 / s / 1048576.0);
    // A find is the failure here: blank sectors hold no parameters, and a hit would mean the time
    // is not that of the worst case.
    return found ? 1 : 0;
}
