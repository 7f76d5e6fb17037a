// A recovery log: the decoder with its bounds, the encoder's round trip of
// whatever decodes, and loading it into a session whose disk is empty (the
// selection, the parameters, the tables and the folder tree it builds, which
// reads the disk by the log's geometry).
// Input: the log's bytes.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_disk.h"
#include "log/recovery_log.h"

using namespace salvora;
using namespace salvora::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    LogReadResult read = DecodeRecoveryLog(bytes);
    if (read.status != LogReadStatus::Ok) return 0;
    const std::vector<std::uint8_t> again = EncodeRecoveryLog(read.log);
    const LogReadResult reread = DecodeRecoveryLog(again);
    if (reread.status != LogReadStatus::Ok || reread.log.folders != read.log.folders ||
        reread.log.files != read.log.files || reread.log.model != read.log.model)
        __builtin_trap();

    // A disk of 64 MiB holding nothing: the tree is built from the log's
    // folders, and the FAT variant reads their directories.
    FuzzSession f(std::make_shared<SparseDisk>(131072));
    Session& s = f.session;
    s.state.DiskModel = read.log.model;
    s.state.WizardStep = kStepPartition;
    LoadRecoveryLogData(s, std::move(read));
    return 0;
}
