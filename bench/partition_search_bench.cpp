// The partition search over a sparse disk image: how many probes the cylinder
// starts and the 1 MiB boundaries cost, and the time; and the reading of a
// GUID partition table of 26 partitions beside mmls reading the same table.
//   bench_partition_search [GiB]   (default 64)
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "partition/partition_search.h"
#include "partition/partition_table.h"
#include "tests/support/image_tools.h"

namespace {

using namespace salvora;
using namespace salvora::testing;

// Counts the reads that reach the image.
class CountingProvider : public BlockSourceProvider {
public:
    // Wraps one open image: adds to the totals of the provider that made it, then passes the call
    // on. It keeps only a reference to that provider, so the provider must outlive each source it
    // hands out.
    class Source : public BlockSource {
    public:
        Source(std::shared_ptr<BlockSource> inner, CountingProvider& owner) : inner_(std::move(inner)), owner_(owner) {}
        ssize_t ReadAt(std::uint64_t offset, void* buffer, std::size_t len) override {
            // Counted before the call, with the length asked for: a read that fails or comes back
            // short still adds one read and its full len.
            ++owner_.reads;
            owner_.bytes += len;
            return inner_->ReadAt(offset, buffer, len);
        }
        std::uint64_t Size() const override { return inner_->Size(); }

    private:
        std::shared_ptr<BlockSource> inner_;
        CountingProvider& owner_;
    };
    std::shared_ptr<BlockSource> Open(const std::string& path) override {
        auto inner = files_.Open(path);
        // A null from the file provider goes back as null, so the caller sees a failed open as it
        // would without the counter.
        return inner ? std::make_shared<Source>(inner, *this) : nullptr;
    }
    std::atomic<std::uint64_t> reads{0}, bytes{0};

private:
    FileSourceProvider files_;
};

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int main(int argc, char** argv) {
    const std::uint64_t gib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 64;
    TempDir dir;
    const std::string image = dir / "disk.img";
    // A GiB is 2^21 sectors of 512 bytes: the default 64 gives 134217728.
    const std::uint64_t sectors = gib << 21;
    CreateSparseFile(image, sectors * 512);
    // 26 partitions of 64 MiB on 1 MiB boundaries; every other one formatted.
    std::string script = "label: gpt\nunit: sectors\n";
    // Each start is the end of the one before. Partition 25 ends at 2048 + 26 * 131072 = 3409920
    // sectors, about 1.63 GiB, so the image must be larger than that.
    for (int i = 0; i < 26; ++i)
        script += "start=" + std::to_string(2048 + std::uint64_t(i) * 131072) + ",size=131072\n";
    MustRun("printf '" + script + "' | sfdisk -q " + ShellQuote(image));
    for (int i = 0; i < 26; i += 2) MakeFat(image, 2048 + std::uint32_t(i) * 131072, 131072, 16);

    TestSession t(image);
    t.window.InsertItem(TreeId::Partition, kNoItem, "Disk 1", 2, 2);
    auto counter = std::make_shared<CountingProvider>();
    t.session.disk.SetProvider(counter);

    auto t0 = std::chrono::steady_clock::now();
    const int listed = ReadPartitionTables(t.session, 0);
    const double ours = Seconds(t0);
    t0 = std::chrono::steady_clock::now();
    MustRun("mmls " + ShellQuote(image) + " >/dev/null");
    const double mmls = Seconds(t0);
    std::printf("GPT of 26 partitions: %d listed in %.4f s (%llu reads); mmls %.4f s (a process of its own); ratio %.4f\n", listed, ours,
                static_cast<unsigned long long>(counter->reads.load()), mmls, ours / mmls);

    // Rounded up, so a partial last cylinder counts: 16065 is 255 heads by 63 sectors, and 64 GiB
    // gives 8355. The geometry stored below must stay in step with this divisor.
    const std::uint64_t cylinders = (sectors + 16064) / 16065;
    InventoryStore store(dir / "registry");
    for (const char* key : {inventory_keys::kCylinder, inventory_keys::kHead, inventory_keys::kSectorsPerTrack})
        store.CreateKey(key);
    store.SetString(inventory_keys::kCylinder, "Disk1", std::to_string(cylinders));
    store.SetString(inventory_keys::kHead, "Disk1", "255");
    store.SetString(inventory_keys::kSectorsPerTrack, "Disk1", "63");
    // The table reading above went through the same counter; without the reset its reads would be
    // charged to the search.
    counter->reads = 0;
    counter->bytes = 0;
    t0 = std::chrono::steady_clock::now();
    ScanCylinders(t.session, store);
    const double search = Seconds(t0);
    const PartitionList& l = t.session.state.Partitions[1];
    // The cylinder and aligned figures are worked out from the image size, not counted, as a
    // yardstick for the reads: 8355 and 65536 at 64 GiB.
    std::printf("search of %llu GiB: %d volumes found in %.2f s; %llu reads (%llu cylinders, %llu aligned), %.1f MiB read\n",
                static_cast<unsigned long long>(gib), l.count, search,
                static_cast<unsigned long long>(counter->reads.load()), static_cast<unsigned long long>(cylinders),
                static_cast<unsigned long long>(sectors / 2048), counter->bytes.load() / 1048576.0);
    return 0;
}
