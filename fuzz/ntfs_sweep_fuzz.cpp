// The professional NTFS search over a small sparse disk: every sector is
// examined for NTFS boot sectors, FILE records and INDX blocks (read whole,
// up to 64 KiB, and fixed up), and the numbering then walks the entries of
// the index blocks, deduces volumes from folders and confirms them by
// reading their first index blocks.
// Input: the sparse disk (at most 240 sectors, all swept: room for a boot
// sector, records and index blocks, and a read buffer the sanitizer's
// allocator keeps instead of mapping it anew for every input).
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
    auto disk = ReadSparseDisk(in, 240);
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
