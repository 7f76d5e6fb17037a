// salvora disks | details | partitions

#include "base/text.h"
#include "cli/cli_context.h"
#include "cli/terminal_text.h"
#include "disk/disk_listing.h"
#include "partition/fs_identify.h"
#include "partition/partition_table.h"

namespace salvora::cli {
namespace {

// Prints the disks, one disk's details or its partitions, as text or in two of the cases as JSON.
// Each command checks its options first, then lets ListAndResolveDisks fill the session and turn
// the arguments into disk numbers, and only then reads the results. Disk properties come as text
// from the store, which Value reads by key and disk number, while paths, partition lists and
// detail rows come from the session. Partitions has the longest order to keep: sector size, disk
// listing, choice of the disk, optional search, and then the reading of the list.
std::string Value(CliContext& ctx, const char* key, int disk) {
    return ReadRegistryText(ctx.store, key, DiskValueName(disk));
}

int Disks(CliContext& ctx, const std::vector<std::string>& argv) {
    Args args(argv, {}, {"json", "help"});
    if (!args.ok()) {
        ctx.err << "salvora disks: " << args.error() << "\n";
        return kExitUsage;
    }
    // Called for its effect on the session: images named as arguments become disks that the loop
    // below can meet. The numbers it returns are not needed here.
    if (!ListAndResolveDisks(ctx, args.Positional())) return kExitFailure;
    const bool json = args.Flag("json");
    if (json) ctx.out << "[";
    // Disk numbers may have gaps, as a number with an empty path is skipped, so the comma depends
    // on whether anything was printed and not on d.
    bool first = true;
    for (int d = 0; d < kMaxDisks; ++d) {
        const std::string path = ctx.session.disk.PathOfDisk(d);
        if (path.empty()) continue;
        const std::string model = Value(ctx, inventory_keys::kModel, d);
        const std::string media = Value(ctx, inventory_keys::kMediaType, d);
        // The store keeps the size as decimal text in bytes. "100663296" is printed unchanged in
        // JSON and as 96 MB in the text form, which divides by 1048576.
        const std::uint64_t bytes = static_cast<std::uint64_t>(DecimalToInt64(Value(ctx, inventory_keys::kSize, d)));
        if (json) {
            ctx.out << (first ? "" : ",") << "{\"disk\":" << d << ",\"label\":" << JsonString("Disk" + std::to_string(d))
                    << ",\"path\":" << JsonString(path) << ",\"model\":" << JsonString(model)
                    << ",\"mediaType\":" << JsonString(media) << ",\"sizeBytes\":" << bytes << "}";
        } else {
            ctx.out << "Disk" << d << "\t" << TerminalText(path) << "\t" << TerminalText(model) << "\t"
                    << TerminalText(media) << "\t" << bytes / 1048576 << " MB\n";
        }
        first = false;
    }
    if (json) ctx.out << "]\n";
    return kExitOk;
}

int Details(CliContext& ctx, const std::vector<std::string>& argv) {
    Args args(argv, {}, {"help"});
    if (!args.ok() || args.Positional().size() != 1) {
        ctx.err << "salvora details: name one disk\n";
        return kExitUsage;
    }
    auto disks = ListAndResolveDisks(ctx, args.Positional());
    if (!disks) return kExitFailure;
    // front() relies on the check above that exactly one disk was named.
    ShowDiskDetails(ctx.session, ctx.store, disks->front());
    // The details are read back from the session's result table, one line of text in column 0 of
    // each row, so this has to follow ShowDiskDetails.
    RecordTable& list = ctx.session.tables.ResultList;
    for (int r = 0; r < list.RowCount(); ++r) ctx.out << TerminalText(list.Cell(r, 0)) << "\n";
    return kExitOk;
}

int Partitions(CliContext& ctx, const std::vector<std::string>& argv) {
    Args args(argv, {"sector-size"}, {"search", "json", "help"});
    if (!args.ok() || args.Positional().size() != 1) {
        ctx.err << "salvora partitions: name one disk\n";
        return kExitUsage;
    }
    // Comes before the disk is listed and chosen, so that a size given by the user is already set
    // when those steps run. A refused value counts as a usage error, not as a disk failure.
    if (!ApplySectorSize(ctx, args)) return kExitUsage;
    auto disks = ListAndResolveDisks(ctx, args.Positional());
    if (!disks) return kExitFailure;
    const int disk = disks->front();
    ChooseDisk(ctx, disk);
    Session& s = ctx.session;
    if (args.Flag("search")) SearchPartitions(ctx);
    // A reference into the session, read after the optional search, so the loop shows the list as
    // the last of these steps left it.
    const PartitionList& parts = s.state.Partitions[disk];
    const bool json = args.Flag("json");
    if (json) ctx.out << "[";
    for (int i = 0; i < parts.count; ++i) {
        const PartitionEntry& e = parts.entries[i];
        // Starts and ends count 512-byte sectors, 2048 to the megabyte: start 2048 and end 196608
        // give 194560 / 2048 = 95. An entry whose end does not lie past its start shows 0 instead
        // of a huge unsigned number.
        const std::uint64_t megabytes = (e.end > e.start ? e.end - e.start : 0) / 2048;
        if (json) {
            // Numbers shown to the user start at 1 while the arrays start at 0; the text form
            // below adds the same 1.
            ctx.out << (i ? "," : "") << "{\"number\":" << i + 1 << ",\"fileSystem\":" << JsonString(parts.names[i])
                    << ",\"readable\":" << (IsReadableName(parts.names[i]) ? "true" : "false")
                    << ",\"label\":" << JsonString(e.label) << ",\"start\":" << e.start << ",\"end\":" << e.end
                    << "}";
        } else {
            ctx.out << PartitionItemText(i + 1, parts.names[i], e.label) << "\tstart " << e.start << "\tend " << e.end
                    << "\t" << megabytes << " MB\n";
        }
    }
    if (json) ctx.out << "]\n";
    // Tells the user why the numbers differ from those in the table itself: sector 256 of a table
    // counting in 4096 bytes is printed as 2048. JSON output gets none of these remarks, so that
    // it stays one array.
    if (!json && parts.count > 0 && s.state.TableSectorSize != 512)
        ctx.out << "the tables count in " << s.state.TableSectorSize << "-byte sectors; starts and ends are in 512-byte sectors\n";
    if (!json && s.state.TableCutShort)
        ctx.out << "the disk is shorter than its partition table says: partitions past its end are left out\n";
    // With --json an empty list stays "[]"; the check for a volume that fills the disk is made for
    // the text form alone.
    if (!json && parts.count == 0) {
        // A disk without partitions may still be one volume.
        const VolumeIdentity id = IdentifyVolume(s, 0);
        // Sector 0 is where a volume without a partition table would begin, so an unknown result
        // there means there is nothing to name.
        if (id.kind == FsKind::Unknown) {
            ctx.out << "no partitions found\n";
        } else {
            // The sector size is mentioned only when it is not 512 and the volume is of a readable
            // kind.
            ctx.out << "no partitions: the whole disk is one " << id.Name() << " volume"
                    << (id.bytesPerSector != 512 && id.Readable() ? " of " + std::to_string(id.bytesPerSector) + "-byte sectors" : "")
                    << (s.state.FloppySelected() ? " (a floppy disk)" : "") << "\n";
        }
    }
    return kExitOk;
}

CommandRegistrar disks{{"disks", "list the disks (image files named become further disks)",
                        "usage: salvora disks [IMAGE...] [--json]\n"
                        "Lists the machine's disks and the disk images named, with their disk numbers.\n"
                        "  --json     print JSON for scripts\n",
                        Disks}};
CommandRegistrar details{{"details", "show the details of one disk",
                          "usage: salvora details DISK\n"
                          "  DISK   a disk number or a disk image file\n",
                          Details}};
CommandRegistrar partitions{{"partitions", "list a disk's partitions, or search for lost ones",
                             "usage: salvora partitions DISK [--search] [--json] [--sector-size N]\n"
                             "  DISK       a disk number or a disk image file\n"
                             "  --sector-size N  the sector size the tables count in, 512 or 4096\n"
                             "             (default: found from where the tables and volumes lie)\n"
                             "  --search   probe every cylinder and every 1 MiB-aligned sector for the\n"
                             "             volumes of lost partitions (Ctrl-C stops)\n"
                             "  --json     print JSON for scripts\n",
                             Partitions}};

}  // namespace
}  // namespace salvora::cli
