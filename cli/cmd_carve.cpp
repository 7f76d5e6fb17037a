// salvora carve: raw recovery of Word, Excel, PowerPoint and ZIP files by
// their signatures, as the raw page of the window runs it.
#include <atomic>
#include <chrono>
#include <sstream>
#include <thread>

#include "base/text.h"
#include "cli/cli_context.h"
#include "raw/raw_scan.h"
#include "raw/signatures.h"
#include "window/control_ids.h"

namespace salvora::cli {
namespace {

constexpr const char* kTypeNames[kRawTypeCount] = {"doc", "xls", "ppt", "zip"};
constexpr const char* kTypeLabels[kRawTypeCount] = {"Word", "Excel", "PowerPoint", "Zip"};

// "doc,xls" and the like; nullopt after a message for an unknown name.
std::optional<std::array<bool, kRawTypeCount>> ParseTypes(CliContext& ctx, const std::string& list) {
    std::array<bool, kRawTypeCount> types{};
    std::istringstream in(list);
    std::string name;
    while (std::getline(in, name, ',')) {
        name = AsciiLower(name);
        if (name.empty()) continue;
        int found = -1;
        for (int t = 0; t < kRawTypeCount; ++t)
            if (name == kTypeNames[t]) found = t;
        if (found < 0) {
            ctx.err << "salvora carve: --types takes doc, xls, ppt and zip, not " << name << "\n";
            return std::nullopt;
        }
        types[found] = true;
    }
    return types;
}

std::string FileLine(const CarvedFile& f) {
    return f.name + "  " + kTypeLabels[f.type] + "  sector " + Dec64(f.startSector) + "  " + Dec64(f.length) +
           " bytes" + (f.exact ? "" : "  (end estimated)");
}

int Carve(CliContext& ctx, const std::vector<std::string>& argv) {
    Args args(argv, {"to", "types", "start", "end"}, {"entire-disk", "any-zip", "json", "help"});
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
    for (int t = 0; t < kRawTypeCount; ++t) s.tables.FileTypeChecklist.SetRowChecked(t, (*types)[t]);
    s.state.RawEntireDisk = !range;
    if (range) {
        w.SetText(ctl::kRawStartSector, *args.Value("start"));
        w.SetText(ctl::kRawEndSector, *args.Value("end"));
    }
    s.raw.AnyZip = args.Flag("any-zip");
    w.SetChecked(ctl::kRawAnyZip, args.Flag("any-zip"));
    // The destination answers the File Saving prompt; the raw command checks
    // it (never on the examined disk) and creates it (one level).
    ConsoleOptions options = w.Options();
    options.destinationFolder = *dest;
    w.SetOptions(options);
    w.SetText(ctl::kRawStartStop, kRawStartCaption);

    if (!RawRecoveryCommand(s)) return kExitFailure;  // its message says why

    const bool json = args.Flag("json");
    std::atomic<bool> stopped{false};
    std::size_t shown = 0;
    auto showNew = [&] {
        for (const CarvedFile& f : s.raw.Carved(shown)) {
            ++shown;
            if (!json) w.WriteAbove(ctx.out, FileLine(f));
        }
    };
    // Each carved file wakes this thread, which lists it.
    s.raw.SetCarvedListener(WakeWorkerWaiter);
    RunWorker([&] { WaitRawScan(s); },
              [&] {
                  // Ctrl-C: the worker ends at its next check and keeps what it wrote.
                  stopped = true;
                  s.RequestStop();
              },
              showNew);
    s.raw.SetCarvedListener(nullptr);
    showNew();
    w.FinishLine();

    const std::vector<CarvedFile> files = s.raw.Carved();
    std::array<int, kRawTypeCount> counts{};
    for (const CarvedFile& f : files) ++counts[f.type];
    std::string summary = "Carved " + Dec(static_cast<std::uint32_t>(files.size())) + " files:";
    for (int t = 0; t < kRawTypeCount; ++t)
        if ((*types)[t]) summary += std::string(" ") + kTypeLabels[t] + " " + Dec(counts[t]);
    ctx.err << summary << (stopped ? " (stopped)" : "") << "\n";
    if (json) {
        ctx.out << "{\"disk\":" << disk << ",\"destination\":" << JsonString(s.save.SaveDestination)
                << ",\"stopped\":" << (stopped ? "true" : "false") << ",\"files\":[";
        for (std::size_t i = 0; i < files.size(); ++i) {
            const CarvedFile& f = files[i];
            ctx.out << (i ? "," : "") << "{\"name\":" << JsonString(f.name) << ",\"type\":"
                    << JsonString(kTypeNames[f.type]) << ",\"startSector\":" << f.startSector
                    << ",\"length\":" << f.length << ",\"exact\":" << (f.exact ? "true" : "false") << "}";
        }
        ctx.out << "]}\n";
    }
    return stopped ? kExitFailure : kExitOk;
}

std::string Usage() {
    return "usage: salvora carve DISK --to DIR [options]\n"
           "Finds Word, Excel, PowerPoint and ZIP files by their signatures, without any file\n"
           "system, and writes each into DIR as DOC1.DOC, XLS2.XLS, ... Lists the files as they\n"
           "are written. A document or archive whose own structure gives its length is written\n"
           "whole and exact; for the rest the end is estimated from end markers.\n"
           "Ctrl-C stops the run and keeps what was written.\n"
           "  DISK                 a disk number (see `salvora disks`) or a disk image file\n"
           "  --to DIR             destination folder (created when missing, one level);\n"
           "                       never on the disk examined\n"
           "  --types LIST         among doc,xls,ppt,zip (default all four)\n"
           "  --entire-disk        the whole disk (the default)\n"
           "  --start S --end E    a sector range instead (E is one past the last sector)\n"
           "  --any-zip            also ZIP archives whose first entry needs version 2.0 or later:\n"
           "                       ordinary archives, and .docx/.xlsx/.pptx (named so)\n"
           "  --json               print the files written as JSON for scripts\n";
}

CommandRegistrar carve{{"carve", "find documents and archives by their signatures", Usage(), Carve}};

}  // namespace
}  // namespace salvora::cli
