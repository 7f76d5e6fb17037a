// salvora save-log | load-log
#include <sys/stat.h>

#include "cli/cli_context.h"
#include "log/recovery_log.h"
#include "window/control_ids.h"

namespace salvora::cli {
namespace {

// The console answers the file dialog with one fixed path, so every question
// that would send the dialog round again is settled here first.
std::optional<std::string> ResolveLogTarget(CliContext& ctx, const std::string& chosen) {
    // The path that comes back can differ from what was typed: by the usage text, a name without a
    // point gets .WNF and the file name goes to upper case. Everything after this works with
    // target.path.
    const LogSavePath target = MakeLogSavePath(chosen);
    if (!target.extensionValid) {
        ctx.err << "salvora: Invalid Extension: " << target.path << " (a recovery log ends in .WNF)\n";
        return std::nullopt;
    }
    struct stat st {};
    // The order of the tests matters: a name kept as typed asks nothing, and a changed name asks
    // only if that file exists. Any answer but Yes returns no path, and the command ends before
    // scanning.
    if (target.path != chosen && ::stat(target.path.c_str(), &st) == 0 &&
        ctx.window.MessageBox(target.path + " already exists. Do you want to overwrite this file?", kAppCaption,
                              kMbYesNo | kMbSystemModal) != kIdYes)
        return std::nullopt;
    return target.path;
}

int SaveLog(CliContext& ctx, const std::vector<std::string>& argv) {
    // The scan's own options are accepted together with --log, because the same Args is handed to
    // ScanFromArgs below.
    std::set<std::string> values = kScanValueOptions;
    values.insert("log");
    Args args(argv, values, kScanFlags);
    if (!args.ok()) {
        ctx.err << "salvora save-log: " << args.error() << "\n";
        return kExitUsage;
    }
    auto chosen = args.Value("log");
    if (!chosen || chosen->empty()) {
        ctx.err << "salvora save-log: name the log with --log FILE\n";
        return kExitUsage;
    }
    // Settled before the scan, so that a bad extension or a refused overwrite does not cost the
    // user a whole scan.
    auto target = ResolveLogTarget(ctx, *chosen);
    if (!target) return kExitFailure;
    const int status = ScanFromArgs(ctx, args);
    if (status != kExitOk) return status;

    // The options are copied, changed in one field and set again, which leaves the other console
    // options as they were.
    ConsoleOptions options = ctx.window.Options();
    options.logFileToSave = *target;
    ctx.window.SetOptions(options);
    if (!SaveLogCommand(ctx.session)) return kExitFailure;
    ctx.err << "recovery log written to " << *target << "\n";
    if (args.Flag("files") || args.Flag("json")) PrintTree(ctx, args.Flag("files"), args.Flag("json"));
    return kExitOk;
}

int LoadLog(CliContext& ctx, const std::vector<std::string>& argv) {
    Args args(argv, {"log"}, {"files", "json", "help"});
    if (!args.ok()) {
        ctx.err << "salvora load-log: " << args.error() << "\n";
        return kExitUsage;
    }
    auto path = args.Value("log");
    // Exactly one disk must be named, as disks->front() below is the only one used.
    if (!path || path->empty() || args.Positional().size() != 1) {
        ctx.err << "salvora load-log: name one disk or disk image and the log with --log FILE\n";
        return kExitUsage;
    }
    auto disks = ListAndResolveDisks(ctx, args.Positional());
    if (!disks) return kExitFailure;
    ChooseDisk(ctx, disks->front());
    Session& s = ctx.session;
    // The starting step matters, since success is judged below by the step having become
    // kStepBrowse.
    s.state.WizardStep = kStepPartition;

    ConsoleOptions options = ctx.window.Options();
    // Handed on as typed; the name is not completed or changed here as it is when a log is saved.
    options.logFileToOpen = *path;
    ctx.window.SetOptions(options);
    RunWorker(
        [&] {
            std::thread worker = LoadLogCommand(s);
            // The load hands back a thread, which may be empty if nothing was started. A joinable
            // one must be joined: destroying it would end the program, and the step read below
            // must be final. The empty second argument leaves this run without the stop action
            // that the save command passes.
            if (worker.joinable()) worker.join();
        },
        {});
    ctx.window.FinishLine();
    if (s.state.WizardStep != kStepBrowse) return kExitFailure;
    PrintTree(ctx, args.Flag("files"), args.Flag("json"));
    return kExitOk;
}

// Starts from a std::string so that the shared scan options can be appended with +, which keeps
// their description in one place.
std::string SaveUsage() {
    return std::string(
               "usage: salvora save-log DISK --log FILE [options] [--files] [--json]\n"
               "Scans as `salvora scan` does and stores the result in a recovery log (.WNF), so that\n"
               "the tree and the files can be listed later with `salvora load-log` without scanning.\n"
               "A name without a point gets .WNF; the file name is stored in upper case.\n"
               "An existing log is replaced only when complete (with --yes when the name was changed).\n") +
           kScanUsage +
           "  --log FILE           the recovery log to write\n"
           "  --files              print the files of every folder too\n"
           "  --json               print JSON for scripts\n";
}

std::string LoadUsage() {
    return "usage: salvora load-log DISK --log FILE [--files] [--json]\n"
           "Loads a recovery log written for DISK (the same disk or disk image: its model must match)\n"
           "and prints the folder tree, and with --files the files of every folder, without scanning.\n"
           "  DISK                 a disk number (see `salvora disks`) or a disk image file\n"
           "  --log FILE           the recovery log to read\n"
           "  --files              list the files of every folder too\n"
           "  --json               print JSON for scripts\n";
}

// SaveUsage() is called while static objects are being set up, so whatever it reads must be ready
// before main starts.
CommandRegistrar saveLog{{"save-log", "scan a volume and store the result in a recovery log", SaveUsage(), SaveLog}};
CommandRegistrar loadLog{{"load-log", "list a recovery log's tree and files without scanning", LoadUsage(), LoadLog}};

}  // namespace
}  // namespace salvora::cli
