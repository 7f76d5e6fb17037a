// exFAT engine beside The Sleuth Kit on the same image, run on demand:
//   bench_exfat --make DIR [FILES]        makes DIR/exfat.img (512 MiB or 128 KiB a file, 32 KiB clusters) filled
//                                         through exfat-fuse: FILES files (default 3000) of 256 B
//                                         to 512 KiB in 150 nested folders, a tenth deleted
//   bench_exfat IMAGE [START] [--runs N] [--out DIR]
// Times, page cache warm, the median of N runs (default 5) of
//   the walk of every folder, live and deleted, and its listing   vs  fls -r -p
//   every file, live and deleted, saved at its path under DIR      vs  tsk_recover -e
// prints each pair and the ratio (ours / theirs), and checks that every live
// file saved is byte for byte the one tsk_recover wrote.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "exfat/volume.h"
#include "tests/exfat/exfat_fixture.h"
#include "tests/support/image_tools.h"

using namespace salvora;
namespace fs = std::filesystem;
namespace t = salvora::testing;

namespace {

double Seconds(const std::function<void()>& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void Make(const std::string& dir, int files) {
    fs::create_directories(dir);
    const std::string image = dir + "/exfat.img";
    t::MakeExfat(image, std::max<std::uint64_t>(std::uint64_t(512) << 20, std::uint64_t(files) << 17), 32768, "BENCH");
    t::ExfatMount m(image, dir + "/mnt");
    std::mt19937 rng(7);
    std::vector<std::string> folders = {""};
    for (int i = 0; i < 150; ++i) {
        const std::string parent = folders[rng() % folders.size()];
        const std::string d = (parent.empty() ? "" : parent + "/") + "dir" + std::to_string(i);
        fs::create_directories(m / d);
        folders.push_back(d);
    }
    std::vector<std::string> written;
    for (int i = 0; i < files; ++i) {
        const std::string parent = folders[rng() % folders.size()];
        const std::string path = (parent.empty() ? "" : parent + "/") + "file" + std::to_string(i) + ".dat";
        const auto size = static_cast<std::size_t>(std::pow(2.0, 8 + (rng() % 11000) / 1000.0));
        t::WriteMounted(m / path, t::RandomBytes(size, static_cast<std::uint32_t>(i)));
        written.push_back(path);
    }
    for (std::size_t i = 0; i < written.size(); i += 10) fs::remove(m / written[i]);
    t::MustRun("sync");
    m.Unmount();
    std::printf("made %s\n", image.c_str());
}

struct Walked {
    std::size_t items = 0;
    std::vector<std::pair<std::string, ExfatEntrySet>> files;
};

Walked Walk(const std::string& image, std::uint64_t start, bool keepFiles) {
    Walked w;
    auto v = ExfatVolume::Open(ExfatImageReader(image), start);
    if (!v) {
        std::fprintf(stderr, "no exFAT volume at sector %llu\n", static_cast<unsigned long long>(start));
        std::exit(1);
    }
    std::string line;
    v->Walk({}, [&](const ExfatItem& item, std::string_view folder) {
        // The listing fls prints: a line per entry.
        line.assign(folder);
        if (!line.empty()) line += '/';
        line += item.set.name;
        ++w.items;
        if (keepFiles && !item.set.IsFolder()) w.files.push_back({line, item.set});
        return true;
    });
    return w;
}

std::uint64_t SaveAll(const std::string& image, std::uint64_t start, const std::string& out) {
    fs::remove_all(out);
    auto v = ExfatVolume::Open(ExfatImageReader(image), start);
    const Walked w = Walk(image, start, true);
    std::uint64_t bytes = 0;
    for (const auto& [path, set] : w.files) {
        const fs::path target = fs::path(out) / path;
        fs::create_directories(target.parent_path());
        std::ofstream f(target, std::ios::binary | std::ios::trunc);
        const ExfatReadOutcome r = v->Copy(v->Layout(set), [&](std::span<const std::uint8_t> piece) {
            f.write(reinterpret_cast<const char*>(piece.data()), static_cast<std::streamsize>(piece.size()));
            return f.good();
        });
        bytes += r.bytes;
    }
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() >= 2 && args[0] == "--make") {
        Make(args[1], args.size() > 2 ? std::stoi(args[2]) : 3000);
        return 0;
    }
    if (args.empty()) {
        std::fprintf(stderr, "usage: bench_exfat --make DIR [FILES] | bench_exfat IMAGE [START] [--runs N] [--out DIR]\n");
        return 2;
    }
    const std::string image = args[0];
    std::uint64_t start = 0;
    int runs = 5;
    std::string out = fs::temp_directory_path() / "bench_exfat";
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--runs" && i + 1 < args.size()) runs = std::stoi(args[++i]);
        else if (args[i] == "--out" && i + 1 < args.size()) out = args[++i];
        else start = std::stoull(args[i]);
    }
    const std::string offset = " -o " + std::to_string(start) + " " + t::ShellQuote(image);
    t::MustRun("cat " + t::ShellQuote(image) + " > /dev/null");  // the page cache warm for both

    std::vector<double> ours, theirs;
    std::size_t items = 0;
    for (int r = 0; r < runs; ++r) {
        ours.push_back(Seconds([&] { items = Walk(image, start, false).items; }));
        theirs.push_back(Seconds([&] { t::MustRun("fls -r -p" + offset + " > /dev/null"); }));
    }
    std::printf("%-28s %9s %9s %7s\n", "", "ours s", "theirs s", "ratio");
    std::printf("%-28s %9.3f %9.3f %7.2f   (%zu entries)\n", "walk vs fls -r -p", Median(ours), Median(theirs),
                Median(ours) / Median(theirs), items);

    ours.clear(), theirs.clear();
    std::uint64_t bytes = 0;
    const std::string mine = out + "/ours", tsk = out + "/tsk";
    for (int r = 0; r < runs; ++r) {
        ours.push_back(Seconds([&] { bytes = SaveAll(image, start, mine); }));
        theirs.push_back(Seconds([&] {
            fs::remove_all(tsk);
            t::MustRun("tsk_recover -e" + offset + " " + t::ShellQuote(tsk) + " > /dev/null");
        }));
    }
    std::printf("%-28s %9.3f %9.3f %7.2f   (%.1f MB)\n", "save vs tsk_recover -e", Median(ours), Median(theirs),
                Median(ours) / Median(theirs), bytes / 1e6);

    // Live files must be the same bytes; deleted ones may differ where the
    // two read a fragmented deleted file differently.
    std::size_t same[2] = {}, differ[2] = {}, missing[2] = {};
    for (const auto& [path, set] : Walk(image, start, true).files) {
        const fs::path theirsFile = fs::path(tsk) / path;
        if (!fs::exists(theirsFile)) {
            ++missing[set.deleted];
            continue;
        }
        (t::ReadFileBytes(theirsFile) == t::ReadFileBytes(fs::path(mine) / path) ? same : differ)[set.deleted]++;
    }
    for (int d : {0, 1})
        std::printf("%s files: %zu the same as tsk_recover's, %zu differ, %zu not written by it\n", d ? "deleted" : "live",
                    same[d], differ[d], missing[d]);
    return differ[0] ? 1 : 0;
}
