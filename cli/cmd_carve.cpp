// salvora carve: raw recovery of files by their signatures, as the raw page
// of the window runs it.
#include <atomic>
#include <chrono>
#include <sstream>
#include <thread>

#include "base/text.h"
#include "cli/cli_context.h"
#include "raw/carve_types.h"
#include "raw/raw_scan.h"
#include "raw/signatures.h"
#include "window/control_ids.h"

namespace salvora::cli {
namespace {

// Serves only the message for an unknown name. ParseTypes matches families through RawFamilyName,
// so an entry added here changes the help and not what is accepted.
const char* const kFamilyNames[] = {"pictures", "video", "audio", "documents", "archives", "all"};

// "doc,xls", "pictures,pdf", "all" and the like; nullopt after a message for
// an unknown name.
std::optional<RawTypeSet> ParseTypes(CliContext& ctx, const std::string& list) {
    // One switch per type, indexed by the type's enum value, with everything off at first. Empty
    // pieces of the list are skipped, so a list of nothing but commas returns a set with no type
    // on.
    RawTypeSet types{};
    std::istringstream in(list);
    std::string name;
    while (std::getline(in, name, ',')) {
        name = AsciiLower(name);
        if (name.empty()) continue;
        // Single types are tried before families. "pictures,pdf" turns on each type of the
        // pictures family in the loop below and then pdf here.
        if (const RawTypeInfo* t = RawTypeByName(name)) {
            types[static_cast<std::size_t>(t->type)] = true;
            continue;
        }
        bool family = false;
        for (const RawTypeInfo& t : RawTypes()) {
            if (name == "all" || name == RawFamilyName(t.family)) {
                types[static_cast<std::size_t>(t.type)] = true;
                family = true;
            }
        }
        if (!family) {
            std::string names;
            for (const char* f : kFamilyNames) names += std::string(names.empty() ? "" : ", ") + f;
            for (const RawTypeInfo& t : RawTypes()) names += std::string(", ") + t.name;
            ctx.err << "salvora carve: --types takes " << names << "; not " << name << "\n";
            return std::nullopt;
        }
    }
    return types;
}

// A sector number as typed: decimal digits only.
std::optional<std::uint64_t> ParseSector(const std::string& text) {
    // Nineteen digits reach at most 9999999999999999999, below 2^64 (about 1.8e19), so the sum
    // cannot overflow. Leading zeros count towards the limit.
    if (text.empty() || text.size() > 19) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + std::uint64_t(c - '0');
    }
    return v;
}

// The words of the JSON field "validation". Estimated leaves the switch and shares the final
// return, which also covers a value outside the enum.
const char* CheckName(CarveCheck c) {
    switch (c) {
        case CarveCheck::Whole: return "whole";
        case CarveCheck::Damaged: return "damaged";
        case CarveCheck::Estimated: break;
    }
    return "estimated";
}

std::string FileLine(const CarvedFile& f) {
    // The table is indexed by the enum value here and in the JSON output, so RawTypes() has to
    // keep its entries in the order of the enum.
    const RawTypeInfo& t = RawTypes()[static_cast<std::size_t>(f.type)];
    std::string line = f.name + "  " + t.label + "  sector " + Dec64(f.startSector) + "  " + Dec64(f.length) + " bytes";
    // A whole file gets no remark; the note on a short write is independent of the check and may
    // follow either of the others.
    if (f.check == CarveCheck::Estimated) line += "  (end estimated)";
    if (f.check == CarveCheck::Damaged) line += "  (damaged)";
    if (f.shortWrite) line += "  (short: not all of it could be written)";
    return line;
}

// Checks the arguments first, then the disk, then the destination, and starts the scan last, so a
// refused command carves nothing. Errors in the options return the usage status; failures of the
// disk, the sector numbers or the destination return the failure status.
int Carve(CliContext& ctx, const std::vector<std::string>& argv) {
    Args args(argv, {"to", "types", "start", "end"}, {"entire-disk", "any-zip", "drop-damaged", "json", "help"});
    if (!args.ok()) {
        ctx.err << "salvora carve: " << args.error() << "\n";
        return kExitUsage;
    }
    if (args.Positional().size() != 1) {
        ctx.err << "salvora carve: name exactly one disk or disk image\n";
        return kExitUsage;
    }
    const auto dest = args.Value("to");
    if (!dest || dest->empty()) {
        ctx.err << "salvora carve: name the destination folder with --to DIR\n";
        return kExitUsage;
    }
    // True when either end is given; the next check then insists on both, so both can be
    // dereferenced further down.
    const bool range = args.Value("start").has_value() || args.Value("end").has_value();
    if (args.Value("start").has_value() != args.Value("end").has_value()) {
        ctx.err << "salvora carve: --start and --end go together\n";
        return kExitUsage;
    }
    if (range && args.Flag("entire-disk")) {
        ctx.err << "salvora carve: --entire-disk or --start/--end, not both\n";
        return kExitUsage;
    }
    auto types = ParseTypes(ctx, args.Value("types").value_or("doc,xls,ppt,zip"));
    if (!types) return kExitUsage;

    auto disks = ListAndResolveDisks(ctx, args.Positional());
    if (!disks) return kExitFailure;
    const int disk = disks->front();
    ChooseDisk(ctx, disk);

    Session& s = ctx.session;
    ConsoleWindow& w = ctx.window;
    s.state.SearchMode = kModeRaw;
    s.state.WizardStep = kStepPartition;
    FillFileTypeChecklist(s);
    RawRequest& req = s.raw.Request;
    // Starts from a fresh request, so that no field keeps a value from earlier use of the session.
    req = RawRequest{};
    req.types = *types;
    // The whole disk is the default, so --entire-disk changes nothing here; it matters only for
    // the conflict check above.
    req.entireDisk = !range;
    req.dropDamaged = args.Flag("drop-damaged");
    if (range) {
        const auto start = ParseSector(*args.Value("start")), end = ParseSector(*args.Value("end"));
        if (!start || !end) {
            ctx.err << (start ? "Invalid End Sector" : "Invalid Start Sector") << "\n";
            return kExitFailure;
        }
        req.start = *start;
        req.end = *end;
        // The accepted numbers are also put in the window's fields, so that the page and the
        // request agree.
        w.SetText(ctl::kRawStartSector, Dec64(*start));
        w.SetText(ctl::kRawEndSector, Dec64(*end));
    }
    for (std::size_t r = 0; r < ChecklistRows().size(); ++r) {
        const int t = ChecklistRows()[r].type;
        // A checklist row with a negative type stands for no single type and stays unchecked. The
        // sign is tested first, because the value is then used as an index.
        s.tables.FileTypeChecklist.SetRowChecked(static_cast<int>(r), t >= 0 && (*types)[static_cast<std::size_t>(t)]);
    }
    s.raw.AnyZip = args.Flag("any-zip");
    w.SetChecked(ctl::kRawAnyZip, args.Flag("any-zip"));
    // Comes after the request, the checklist and the ZIP option are filled in, since it judges
    // what the session holds.
    if (!RawRequestAcceptable(s)) return kExitFailure;  // its message says why
    // A missing destination is made (its parents too) once the closest
    // existing folder passed the checks; it then answers the File Saving prompt.
    if (const std::string refused = PrepareRawDestination(s, *dest); !refused.empty()) {
        ctx.err << refused << "\n";
        return kExitFailure;
    }
    // Copied, changed and set back whole, so the window's other options survive.
    ConsoleOptions options = w.Options();
    options.destinationFolder = *dest;
    w.SetOptions(options);
    w.SetText(ctl::kRawStartStop, kRawStartCaption);

    // From here the scan is running on its own; the worker below only waits for it.
    if (!RawRecoveryCommand(s)) return kExitFailure;  // its message says why

    const bool json = args.Flag("json");
    std::atomic<bool> stopped{false};
    // Number of carved files already handled, and so the position from which the next ones are
    // fetched. It needs no lock: showNew runs on this thread alone, both from RunWorker's loop and
    // in the call after it.
    std::size_t shown = 0;
    auto showNew = [&] {
        for (const CarvedFile& f : s.raw.Carved(shown)) {
            ++shown;
            // In JSON mode the files are counted but not listed, which keeps the output a single
            // JSON document.
            if (!json) w.WriteAbove(ctx.out, FileLine(f));
        }
    };
    // Each carved file wakes this thread, which lists it.
    s.raw.SetCarvedListener(WakeWorkerWaiter);
    // The listener was attached after the scan began, yet files carved before that are not missed:
    // showNew fetches by position, not one per wake.
    RunWorker([&] { WaitRawScan(s); },
              [&] {
                  // Ctrl-C: the worker ends at its next check and keeps what it wrote.
                  stopped = true;
                  s.RequestStop();
              },
              showNew);
    // Detached once the wait is over, so that later activity in the session no longer wakes this
    // thread.
    s.raw.SetCarvedListener(nullptr);
    // Lists files whose wake came too late for the loop in RunWorker, or all of them if there was
    // no pipe to wake it.
    showNew();
    w.FinishLine();

    const std::vector<CarvedFile> files = s.raw.Carved();
    // Both arrays are indexed by type. A damaged file is counted in each, so the summary's damaged
    // figure is part of the type's count and not an addition to it.
    std::array<int, kRawTypeMax> counts{}, damaged{};
    for (const CarvedFile& f : files) {
        ++counts[static_cast<std::size_t>(f.type)];
        if (f.check == CarveCheck::Damaged) ++damaged[static_cast<std::size_t>(f.type)];
    }
    const auto dropped = s.raw.Dropped();
    std::string summary = "Carved " + Dec(static_cast<std::uint32_t>(files.size())) + " files:";
    for (const RawTypeInfo& t : RawTypes()) {
        const std::size_t k = static_cast<std::size_t>(t.type);
        // Types that were not asked for are left out, while an asked type with no files is shown
        // with 0.
        if (!(*types)[k]) continue;
        summary += std::string(" ") + t.label + " " + Dec(static_cast<std::uint32_t>(counts[k]));
        if (damaged[k]) summary += " (" + Dec(static_cast<std::uint32_t>(damaged[k])) + " damaged)";
        if (dropped[k]) summary += " (" + Dec(dropped[k]) + " damaged dropped)";
    }
    // The summary goes to the message stream, so that standard output can be piped as pure
    // results.
    ctx.err << summary << (stopped ? " (stopped)" : "") << "\n";
    if (json) {
        ctx.out << "{\"disk\":" << disk << ",\"destination\":" << JsonString(s.save.SaveDestination)
                << ",\"stopped\":" << (stopped ? "true" : "false") << ",\"files\":[";
        for (std::size_t i = 0; i < files.size(); ++i) {
            const CarvedFile& f = files[i];
            // The byte offset is the sector times 512: sector 2048 gives 1048576. Names and the
            // destination pass through JsonString, as they may hold characters that JSON must
            // escape.
            ctx.out << (i ? "," : "") << "{\"name\":" << JsonString(f.name) << ",\"type\":"
                    << JsonString(RawTypes()[static_cast<std::size_t>(f.type)].name) << ",\"startSector\":" << f.startSector
                    << ",\"offset\":" << f.startSector * 512 << ",\"length\":" << f.length
                    << ",\"exact\":" << (f.exact ? "true" : "false") << ",\"validation\":" << JsonString(CheckName(f.check))
                    << ",\"short\":" << (f.shortWrite ? "true" : "false") << "}";
        }
        ctx.out << "]}\n";
    }
    // A stopped run reports failure even though its files are kept, so a script can tell it from a
    // complete one.
    return stopped ? kExitFailure : kExitOk;
}

std::string Usage() {
    std::string types;
    // The list of types is taken from the table, so a new type shows up in the help by itself; the
    // family names and the default list in the text below are fixed.
    for (const RawTypeInfo& t : RawTypes()) types += std::string(types.empty() ? "" : ",") + t.name;
    return "usage: salvora carve DISK --to DIR [options]\n"
           "Finds files by their signatures, without any file system, and writes each into DIR\n"
           "as DOC1.DOC, JPG2.JPG, ... Lists the files as they are written. A file whose own\n"
           "structure gives its length is written whole and exact; one whose structure breaks\n"
           "is kept as NAME-damaged.EXT; for the rest the end is estimated from end markers.\n"
           "Numbers go on past the carved files already in DIR; nothing is ever overwritten.\n"
           "The first 500 files of a run go into DIR itself, later ones into a folder per family\n"
           "(Pictures, Video, Audio, Documents, Archives).\n"
           "Ctrl-C stops the run and keeps what was written.\n"
           "  DISK                 a disk number (see `salvora disks`) or a disk image file\n"
           "  --to DIR             destination folder (created when missing, parents too);\n"
           "                       never on the disk examined\n"
           "  --types LIST         families pictures, video, audio, documents, archives, or all,\n"
           "                       and types among " + types + "\n"
           "                       (default doc,xls,ppt,zip)\n"
           "  --drop-damaged       count damaged files but do not keep them\n"
           "  --entire-disk        the whole disk (the default)\n"
           "  --start S --end E    a sector range instead (E is one past the last sector)\n"
           "  --any-zip            also ZIP archives whose first entry needs version 2.0 or later:\n"
           "                       ordinary archives, and .docx/.xlsx/.pptx (named so)\n"
           "  --json               print the files written as JSON for scripts: name, type,\n"
           "                       offset, length and validation (whole, damaged, estimated)\n";
}

// Built during static initialisation, which also runs Usage(): RawTypes() must therefore work that
// early, without relying on globals of other source files being ready.
CommandRegistrar carve{{"carve", "find files by their signatures", Usage(), Carve}};

}  // namespace
}  // namespace salvora::cli
