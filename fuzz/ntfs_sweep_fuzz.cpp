// The professional NTFS search over a small sparse disk: every sector is
// examined for NTFS boot sectors, FILE records and INDX blocks (read whole,
// up to 64 KiB, and fixed up), and the numbering then walks the entries of
// the index blocks, deduces volumes from folders and confirms them by
// reading their first index blocks.
// Input: the sparse disk (at most 2048 sectors, all swept).
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_disk.h"
#include "ntfs/mft_scan.h"
#include "ntfs/numbering.h"
#include "window/control_ids.h"

using namespace salvora;
using namespace salvora::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    InputReader in(data, size);
    auto disk = ReadSparseDisk(in, 2048);
    FuzzSession f(disk);
    Session& s = f.session;
    s.state.SearchMode = kModeProfessional;
    s.state.Selection.FileSystem = "NTFS";
    s.state.Selection.StartSector = 0;
    s.state.Selection.EndSector = disk->Sectors() - 1;
    ScanDiskForMftRecords(s);
    AssignMftNumbers(s, ctl::kProgressCaption, ctl::kProgress);
    return 0;
}
