// salvora scan
#include "base/text.h"
#include "cli/cli_context.h"
#include "partition/fs_identify.h"
#include "session/row_views.h"

namespace salvora::cli {

// Returns a 1-based partition number: the first whose name passes IsReadableName. With no readable
// name it returns 1, even for an empty list, so the result does not prove that such a partition
// exists. disk indexes Partitions directly and must already be valid.
int ChooseUnnamedPartition(CliContext& ctx, int disk) {
    const PartitionList& parts = ctx.session.state.Partitions[disk];
    // first is 1-based so that 0 can mean "none found yet": a hit at index 2 is stored as 3, and
    // names[first - 1] leads back to it.
    int first = 0, readable = 0;
    for (int i = 0; i < parts.count; ++i) {
        if (!IsReadableName(parts.names[i])) continue;
        ++readable;
        if (!first) first = i + 1;
    }
    if (!first) return 1;
    if (parts.count > 1) {
        ctx.err << "salvora: scanning partition " << first << " (" << parts.names[first - 1] << ")"
                << (first > 1 ? ", the first one that can be read" : "") << "\n";
        // The full list appears only when there is a choice to make or when partitions were passed
        // over. With a readable first partition and an unreadable second, the line above is
        // enough.
        if (readable > 1 || first > 1) {
            for (int i = 0; i < parts.count; ++i)
                ctx.err << "  partition " << i + 1 << ": " << parts.names[i] << ", sectors " << parts.entries[i].start
                        << "-" << parts.entries[i].end
                        << (IsReadableName(parts.names[i]) ? "" : ", cannot be read")
                        << "\n";
            if (readable > 1) ctx.err << "salvora: choose another one with --partition N\n";
        }
    }
    return first;
}

namespace {

void PrintVolumes(CliContext& ctx, bool json) {
    RecordTable& v = ctx.session.tables.FileSystemTable2;
    if (json) return;  // the JSON carries the chosen volume only
    for (int r = 0; r < v.RowCount(); ++r) {
        const VolumeSummary volume = VolumeSummary::Read(v, r);
        ctx.err << "volume " << r + 1 << ": " << volume.type << " starting at sector " << volume.cluster0Start << ", "
                << volume.sectorsPerCluster << " sectors per cluster\n";
    }
}

int Scan(CliContext& ctx, const std::vector<std::string>& argv) {
    Args args(argv, kScanValueOptions, kScanFlags);
    if (!args.ok()) {
        ctx.err << "salvora scan: " << args.error() << "\n";
        return kExitUsage;
    }
    int status = ScanFromArgs(ctx, args);
    // Runs before the status is checked, so a scan that failed still lists the volumes in its
    // table.
    if (ctx.session.state.SearchMode == kModeProfessional) PrintVolumes(ctx, args.Flag("json"));
    if (status != kExitOk) return status;
    PrintTree(ctx, args.Flag("files"), args.Flag("json"));
    return kExitOk;
}

std::string Usage() {
    return std::string(
               "usage: salvora scan DISK [options] [--files] [--json]\n"
               "Scans a FAT16, FAT32 or NTFS volume and prints the folder tree it rebuilt\n"
               "(deleted folders marked, folders without a parent under \"Lost\").\n"
               "Ctrl-C stops the search and keeps what was found; a second Ctrl-C ends the program.\n") +
           kScanUsage +
           "  --files              list the files of every folder too\n"
           "  --json               print JSON for scripts\n";
}

// Usage() runs once, while this namespace-scope object is initialised, and not each time help is
// shown.
CommandRegistrar scan{{"scan", "scan a volume and print the recovered tree", Usage(), Scan}};

}  // namespace

}  // namespace salvora::cli
