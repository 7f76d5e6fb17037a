// Raw carving cost on crafted images: a ZIP header with a data descriptor
// that is nowhere, a compound document whose FAT fills half the image, and
// deflate streams that run to the image's end, in every sector, beside a
// plain image of noise, at 1 to 64 MiB. Prints the time per MiB of each; a
// flat column is time linear in the size. Run on demand:
//   bench_raw_crafted [WORKDIR] [MAX_MiB]
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "raw/carve_types.h"
#include "raw/raw_scan.h"
#include "tests/raw/crafted_layouts.h"
#include "tests/support/image_tools.h"

using namespace salvora;
using namespace salvora::testing;

int main(int argc, char** argv) {
    const std::string work = argc > 1 ? argv[1] : "/tmp/salvora-crafted-bench";
    const std::size_t maxMib = argc > 2 ? std::stoul(argv[2]) : 64;
    std::filesystem::create_directories(work);
    const CraftedLayout layouts[] = {CraftedLayout::Plain, CraftedLayout::ZipDescriptors, CraftedLayout::Compound,
                                     CraftedLayout::Deflate};
    std::printf("| layout | MiB | seconds | ms per MiB | files written |\n|---|---|---|---|---|\n");
    for (CraftedLayout layout : layouts) {
        for (std::size_t mib = 1; mib <= maxMib; mib *= 2) {
            const std::string image = work + "/" + CraftedName(layout) + ".img";
            const std::string out = work + "/out";
            WriteFileBytes(image, MakeCraftedLayout(layout, mib * 2048));
            std::filesystem::remove_all(out);
            std::filesystem::create_directories(out);
            TestSession t(image);
            FillFileTypeChecklist(t.session);
            t.session.raw.Request = RawRequest{};
            for (const RawTypeInfo& type : RawTypes()) t.session.raw.Request.types[static_cast<std::size_t>(type.type)] = true;
            t.session.save.SaveDestination = out;
            const auto begin = std::chrono::steady_clock::now();
            RawScan(t.session);
            const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
            std::size_t files = 0;
            for (auto& e : std::filesystem::recursive_directory_iterator(out)) files += e.is_regular_file();
            std::printf("| %s | %zu | %.3f | %.1f | %zu |\n", CraftedName(layout), mib, secs, secs * 1000 / double(mib), files);
            std::fflush(stdout);
        }
    }
    std::filesystem::remove_all(work);
    return 0;
}
