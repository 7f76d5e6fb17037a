// FAT directories and cluster chains on a small sparse disk: the chain reader
// under the rules of the directory walks and of the save engine, the file list
// of the root and of a folder (short entries, long names across sectors,
// deleted entries), and the naming of child folders from a directory sector.
// Input: u8 width (0 FAT12, 1 FAT16, 2 FAT32), u8 sectors-per-cluster
// exponent (0..7), u16 first FAT sector, u32 sectors per FAT, u16 fixed root
// sectors (at most 1024), u32 root start, u32 a folder's first cluster, u32
// save-chain links, then the sparse disk (at most 1024 sectors). The walks
// cost a sector each; the shapes they meet fit in a small volume.
#include <cstddef>
#include <cstdint>

#include "fat/cluster_chain.h"
#include "fat/dir_walk.h"
#include "fuzz/fuzz_disk.h"
#include "save/save_engine.h"

using namespace salvora;
using namespace salvora::fuzz;

namespace {
const char* const kWidths[] = {"FAT12", "FAT16", "FAT32"};
constexpr std::uint64_t kMaxSectors = 1024;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    InputReader in(data, size);
    FsParams p;
    p.FileSystem = kWidths[in.U8() % 3];
    p.SPC = 1u << (in.U8() % 8);
    p.firstFAT = in.U16();
    p.SPF = in.U32();
    p.secondFAT = p.firstFAT + p.SPF;
    p.RootSectors = in.U16() % (kMaxSectors + 1);
    p.RootStart = in.U32();
    p.Cluster0Start = p.firstFAT + 2 * p.SPF + p.RootSectors;
    const std::uint32_t folder = in.U32();
    const std::uint32_t links = in.U32();
    auto disk = ReadSparseDisk(in, kMaxSectors);
    FuzzSession f(disk);
    Session& s = f.session;
    s.state.VolumeParams = p;
    s.state.Selection.FileSystem = p.FileSystem;
    s.state.Selection.StartSector = 0;
    s.state.Selection.EndSector = disk->Sectors() - 1;

    ClusterList chain;
    ReadClusterChain(s, folder, chain);
    // The save engine's rules: the file's cluster count bounds the links.
    ClusterList saved;
    BuildClusterChain(s, p.FileSystem, folder, p.firstFAT, links % 4096, saved);

    ListFatFiles(s, 0, 0, false);
    ListFatFiles(s, s.tables.ResultList.RowCount(), folder, true);
    NameChildFolders(s, p.RootStart, 0);
    return 0;
}
