// salvora save, salvora open
#include <atomic>
#include <chrono>
#include <iostream>
#include <sstream>
#include <thread>

#include "base/text.h"
#include "cli/cli_context.h"
#include "fat/dir_walk.h"
#include "fat/file_kind.h"
#include "save/open_file.h"
#include "save/save_engine.h"
#include "save/save_report.h"
#include "save/save_run.h"
#include "save/selection_count.h"
#include "window/control_ids.h"

namespace salvora::cli {
namespace {

// Saves chosen parts of a recovered tree into a folder, or extracts one file and opens it. Both
// commands scan first and then look up the user's paths in the folder tree; SaveScannedTree skips
// the scan and uses the tree already in the session. For a save, RunSaveCommand checks the
// options, fills ResultList with selected rows, prepares the destination, and runs the engine on a
// worker while progress is printed. Rows and save options are session state, so each run replaces
// those of the one before. The file system's name decides how the root is numbered and which
// listing is used.
bool IsNtfs(Session& s) { return s.state.VolumeParams.FileSystem == "NTFS"; }
// The number that folders directly under the root carry as their parent: record 5 of the MFT on
// NTFS, and 0 for FAT.
std::uint32_t RootSelf(Session& s) { return IsNtfs(s) ? 5 : 0; }

// Empty parts are dropped, so extra slashes do no harm, and "Root" is dropped as long as nothing
// has been kept yet. "/Root/Documents//Letters/" gives Documents and Letters, while
// "Documents/Root" keeps both parts.
std::vector<std::string> SplitPath(const std::string& path) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(path);
    while (std::getline(in, part, '/'))
        if (!part.empty()) part == "Root" && parts.empty() ? void() : parts.push_back(part);
    return parts;
}

// The tree item of a folder path ("Documents/Letters"); the root item for "".
std::optional<TreeItem> FindFolder(CliContext& ctx, const std::vector<std::string>& parts) {
    WindowOps& w = ctx.window;
    TreeItem item = w.FirstChild(TreeId::Folder, kNoItem);
    // Without a root item there is no tree to search, which callers see as a folder not found.
    if (item == kNoItem) return std::nullopt;
    for (const std::string& part : parts) {
        // Goes through the children one level at a time with an exact comparison, so case counts.
        // Among siblings of the same name the first one is taken.
        TreeItem c = w.FirstChild(TreeId::Folder, item);
        while (c != kNoItem && w.GetItemText(TreeId::Folder, c) != part) c = w.NextSibling(TreeId::Folder, c);
        if (c == kNoItem) return std::nullopt;
        item = c;
    }
    return item;
}

// A folder row of the file list, as the list shows a subfolder.
void AppendFolderRow(Session& s, const FolderNode& n) {
    FileRow f;
    f.name = n.name;
    f.type = n.deleted ? "Deleted Folder" : "Folder";
    f.size = "0";
    // The row carries the node's own number, its parent's and its tree item as text. The first two
    // are written as signed 32-bit values, so 0xFFFFFFFF appears as -1, and code that reads them
    // back has to expect that.
    f.debug1 = DecSigned(static_cast<std::int32_t>(n.self));
    f.debug2 = DecSigned(static_cast<std::int32_t>(n.parent));
    f.debug3 = Dec64(n.item);
    InsertFileRow(s.tables.ResultList, s.tables.ResultList.RowCount(), f);
}

// Appends the file rows of the folder at item; returns the first new row.
int AppendFileRows(CliContext& ctx, TreeItem item) {
    Session& s = ctx.session;
    // Taken before anything is listed, so the new rows are those from first up to RowCount(). If
    // nothing is added the two are equal and the callers' loops do not run.
    const int first = s.tables.ResultList.RowCount();
    const FolderNode* node = s.fat.FolderList.FindByItem(item);
    // An item without an entry in FolderList is treated as the root, which also makes it count as
    // not deleted in the FAT listing below.
    const std::uint32_t self = node ? node->self : RootSelf(s);
    // On a FAT volume this folder adds no file rows of its own.
    if (self == LostFolderId && !IsNtfs(s)) return first;
    if (IsNtfs(s))
        ListNtfsFiles(s, first, self);
    else
        ListFatFiles(s, first, self, node && node->deleted);
    return first;
}

// Fills ResultList with the rows to save, all selected: the root's folders
// and files for the whole scan, else the named folders and files.
bool ChooseRows(CliContext& ctx, const Args& args) {
    Session& s = ctx.session;
    RecordTable& list = s.tables.ResultList;
    // Needed because every row in the table is selected at the end; rows left from an earlier
    // listing would be saved too.
    list.Clear();
    const auto folders = args.Values("folder"), files = args.Values("file");
    // Saving everything takes only the folders directly under the root plus the root's files.
    // Deeper folders get no row of their own, since they lie inside those.
    if (folders.empty() && files.empty()) {
        const std::uint32_t root = RootSelf(s);
        for (const FolderNode& n : s.fat.FolderList)
            if (n.parent == root) AppendFolderRow(s, n);
        AppendFileRows(ctx, ctx.window.FirstChild(TreeId::Folder, kNoItem));
    }
    for (const std::string& path : folders) {
        auto item = FindFolder(ctx, SplitPath(path));
        // A path that leads to an item without a node is refused just like one that leads nowhere.
        // The first bad path ends the whole selection, so a run never starts with part of what was
        // asked.
        const FolderNode* node = item ? s.fat.FolderList.FindByItem(*item) : nullptr;
        if (!node) {
            ctx.err << "salvora save: no folder " << path << " in the recovered tree\n";
            return false;
        }
        AppendFolderRow(s, *node);
    }
    for (const std::string& path : files) {
        std::vector<std::string> parts = SplitPath(path);
        if (parts.empty()) return false;
        // The last part is the file and the rest is its folder. For "a.txt" no parts remain, and
        // FindFolder then returns the root item.
        const std::string name = parts.back();
        parts.pop_back();
        auto item = FindFolder(ctx, parts);
        bool found = false;
        if (item) {
            // Keep the first row of that name, drop the folder's other rows.
            for (int r = AppendFileRows(ctx, *item); r < list.RowCount();) {
                if (!found && FileRow::NameOf(list, r) == name) {
                    found = true;
                    ++r;
                } else {
                    // r stays put, because the next row moves into the freed place. Looking for b
                    // among new rows a, b, c: a is deleted, b is kept and r moves on, c is
                    // deleted. Rows added for earlier paths lie before the start and are not
                    // touched.
                    list.DeleteRow(r);
                }
            }
        }
        if (!found) {
            ctx.err << "salvora save: no file " << path << " in the recovered tree\n";
            return false;
        }
    }
    // The run is later set to kSaveSelected, so a row left unselected here would not be part of
    // it.
    for (int r = 0; r < list.RowCount(); ++r) list.SetSelected(r, true);
    return true;
}

// Gives the default window when neither option is used and nothing at all when a date is
// malformed, so the caller can tell "no limit" from a usage error.
std::optional<SaveDateWindow> DateWindowFrom(CliContext& ctx, const Args& args) {
    SaveDateWindow w;
    auto parse = [&](const std::string& text, int& y, int& m, int& d) {
        // All three numbers must be read before their ranges are tested, so "2026-05" is refused
        // for its missing day.
        if (std::sscanf(text.c_str(), "%d-%d-%d", &y, &m, &d) == 3 && y > 0 && m >= 1 && m <= 12 && d >= 1 && d <= 31)
            return true;
        ctx.err << "salvora save: a date is YYYY-MM-DD, not " << text << "\n";
        return false;
    };
    auto after = args.Value("after"), before = args.Value("before");
    if (!after && !before) return w;
    if (after && !parse(*after, w.LowerYear, w.LowerMonth, w.LowerDay)) return std::nullopt;
    if (before) {
        if (!parse(*before, w.UpperYear, w.UpperMonth, w.UpperDay)) return std::nullopt;
    } else {
        // With --after alone the upper end is set far ahead: --after 2026-01-05 gives the window
        // 2026-01-05 to 9999-12-31. With --before alone the lower end keeps its default.
        w.UpperYear = 9999;
        w.UpperMonth = 12;
        w.UpperDay = 31;
    }
    return w;
}

// Files, megabytes and the time left, as a status line while the run goes on.
std::string ProgressLine(CliContext& ctx) {
    const SaveProgress& p = ctx.session.save.Progress;
    // Shifting by 20 bits gives whole megabytes rounded down, so a save of 300000 bytes shows 0
    // MB.
    std::string line = "Saving: " + Dec(p.filesSaved) + " / " + Dec(p.filesToSave) + " files, " +
                       Dec64(p.bytesSaved >> 20) + " MB / " + Dec64(p.bytesToSave >> 20) + " MB";
    // Read back from the window's text for the remaining time; while that is empty, the line
    // leaves the part out.
    const std::string left = ctx.window.GetText(savectl::kTimeRemaining);
    if (!left.empty()) line += ", time remaining " + left;
    return line;
}

// A run's outcome for scripts: the totals and every file taken.
void PrintSaveJson(CliContext& ctx, SaveRunResult result, const std::vector<SavedFile>& files) {
    const SaveState& save = ctx.session.save;
    const SaveTally& t = save.Tally;
    std::ostream& o = ctx.out;
    o << "{\"destination\":" << JsonString(save.SaveDestination) << ",\"report\":" << JsonString(save.ReportPath)
      << ",\"stopped\":" << (result == SaveRunResult::Stopped ? "true" : "false") << ",\"summary\":{";
    // Lists every status, also those with a count of 0, so a script finds the same keys each time.
    // The cast needs the status values to run from 0 to kSavedStatusCount - 1 without gaps.
    for (int k = 0; k < kSavedStatusCount; ++k) {
        const auto status = static_cast<SavedStatus>(k);
        o << (k ? "," : "") << JsonString(StatusName(status)) << ":" << t.Of(status);
    }
    o << "},\"files\":[";
    for (std::size_t i = 0; i < files.size(); ++i) {
        const SavedFile& f = files[i];
        // A comma goes before each element except the first, here and in the inner lists, so an
        // empty list prints as [].
        o << (i ? "," : "") << "{\"path\":" << JsonString(f.source) << ",\"status\":" << JsonString(StatusName(f.status))
          << ",\"savedAs\":" << JsonString(f.savedAs) << ",\"expected\":" << f.expected << ",\"written\":" << f.written
          << ",\"deleted\":" << (f.deleted ? "true" : "false") << ",\"reason\":" << JsonString(f.reason)
          << ",\"unreadSectors\":[";
        for (std::size_t k = 0; k < f.unread.size(); ++k)
            o << (k ? "," : "") << "{\"first\":" << f.unread[k].first << ",\"count\":" << f.unread[k].count << "}";
        o << "],\"missingBytes\":[";
        for (std::size_t k = 0; k < f.missing.size(); ++k)
            o << (k ? "," : "") << "{\"offset\":" << f.missing[k].offset << ",\"length\":" << f.missing[k].length << "}";
        o << "]}";
    }
    o << "]}\n";
}

// scan: false when the session already holds the scanned tree.
int RunSaveCommand(CliContext& ctx, const Args& args, bool scan) {
    Session& s = ctx.session;
    const auto dest = args.Value("to");
    // The destination and all option words are checked before the scan, so a typing mistake is
    // reported at once.
    if (!dest || dest->empty()) {
        ctx.err << "salvora save: name the destination folder with --to DIR\n";
        return kExitUsage;
    }
    static const std::map<std::string, int> chains = {
        {"auto", kChainAuto}, {"fat1", kChainFat1}, {"fat2", kChainFat2}, {"contiguous", kChainContiguous}};
    static const std::map<std::string, int> deleted = {
        {"include", kIncludeDeleted}, {"exclude", kExcludeDeleted}, {"only", kDeletedOnly}};
    static const std::map<std::string, int> conflicts = {{"ask", ReplaceOverwrite},
                                                         {"overwrite", ReplaceOverwriteAll},
                                                         {"skip", ReplaceSkipAll},
                                                         {"rename", ReplaceRenameAll}};
    // Looks up the option's word, or the default if the option is absent, and writes out only on
    // success. The calls below are joined with ||, so the first bad word ends the checks with a
    // single message.
    auto pick = [&](const std::map<std::string, int>& table, const char* option, const char* dflt, int& out) {
        const std::string v = args.Value(option).value_or(dflt);
        auto it = table.find(v);
        if (it == table.end()) {
            ctx.err << "salvora save: --" << option << " does not take " << v << "\n";
            return false;
        }
        out = it->second;
        return true;
    };
    int chain = 0, del = 0, conflict = 0;
    if (!pick(chains, "chain", "auto", chain) || !pick(deleted, "deleted", "include", del) ||
        !pick(conflicts, "conflict", "ask", conflict))
        return kExitUsage;
    auto window = DateWindowFrom(ctx, args);
    if (!window) return kExitUsage;

    // SaveScannedTree passes false: its Args holds no disk and no scan options, so the scan could
    // not be run from it.
    if (scan) {
        const int scanned = ScanFromArgs(ctx, args);
        if (scanned != kExitOk) return scanned;
    }
    // Comes before the destination is prepared, so a misspelt folder or file does not leave newly
    // made folders behind.
    if (!ChooseRows(ctx, args)) return kExitFailure;

    // The folders missing on the way are made, once the nearest existing one
    // is known not to lie on the disk being examined.
    const std::string refusal = PrepareSaveDestination(s, *dest);
    // An empty text means the destination can be used; any other text is the reason, shown as it
    // is.
    if (!refusal.empty()) {
        ctx.window.MessageBox(refusal, kAppCaption, kErrorBox);
        return kExitFailure;
    }
    s.save.SaveDestination = *dest;
    s.save.Options.ChainMode = chain;
    s.save.Options.DeletedMode = del;
    // Goes together with ChooseRows: the engine is told to take the selected rows and, by the
    // count source below, to count from the file list.
    s.save.Options.SaveMode = kSaveSelected;
    s.save.Options.DateWindow = *window;
    s.save.CountSource = kCountFileList;

    // The worker writes this through a reference, as it does with the outcomes below. Both are
    // locals, so RunWorker must not return before the work has ended.
    SaveRunResult result = SaveRunResult::Finished;
    // A line as soon as the first file is taken, then at most once a second
    // as files and megabytes move; the engine's texts wake this thread.
    ctx.window.SetTextListener([](int id) {
        if (id == savectl::kFilesCount || id == savectl::kMbSaved) WakeWorkerWaiter();
    });
    auto last = std::chrono::steady_clock::time_point{};
    auto showProgress = [&] {
        const auto now = std::chrono::steady_clock::now();
        // last starts at the clock's epoch, so the first file normally gets its line at once. A
        // change 0.4 seconds later is passed over, and one after 1.2 seconds is shown.
        if (s.save.Progress.filesSaved == 0 || now - last < std::chrono::seconds(1)) return;
        last = now;
        ctx.window.SetText(ctl::kStatusLine, ProgressLine(ctx));
    };
    // With --json every file's outcome is printed at the end.
    const bool json = args.Flag("json");
    std::vector<SavedFile> outcomes;
    if (json) s.save.OnFileSaved = [&outcomes](const SavedFile& f) { outcomes.push_back(f); };
    // The three functions are the work itself, what to do when the user stops it, and the progress
    // line drawn in between.
    RunWorker([&] { result = RunSave(s, conflict); }, [&] { StopSave(s); }, showProgress);
    // The callback holds a reference to the local list of outcomes, while the session lives on;
    // left in place it would point at a list that is gone.
    s.save.OnFileSaved = nullptr;
    ctx.window.SetTextListener(nullptr);
    ctx.window.FinishLine();
    // Printed in any case, since the one-second limit may have swallowed the last change. It goes
    // to the error stream, which keeps the JSON on the output stream clean for scripts.
    ctx.err << ProgressLine(ctx) << (result == SaveRunResult::Stopped ? " (stopped)" : "") << "\n";
    if (json) PrintSaveJson(ctx, result, outcomes);
    // A stopped run ends with a failure status even though the files already written stay.
    switch (result) {
        case SaveRunResult::Finished: return kExitOk;
        case SaveRunResult::Stopped: return kExitFailure;
        default: return kExitFailure;
    }
}

// Shared by Save and SaveScannedTree, so an option added here is accepted by both.
const std::set<std::string> kSaveValueOptions = {"to", "folder", "file", "chain", "deleted", "after", "before", "conflict"};

int Save(CliContext& ctx, const std::vector<std::string>& argv) {
    // One command line serves both the scan and the save, so the two sets of options are merged
    // before parsing.
    std::set<std::string> values = kScanValueOptions;
    values.insert(kSaveValueOptions.begin(), kSaveValueOptions.end());
    Args args(argv, values, kScanFlags);
    if (!args.ok()) {
        ctx.err << "salvora save: " << args.error() << "\n";
        return kExitUsage;
    }
    return RunSaveCommand(ctx, args, true);
}

// Extracts without starting any program.
class NoLauncher : public DesktopLauncher {
public:
    int Open(const std::string&) override { return 0; }
    int ChooseApplication(const std::string&) override { return 0; }
};

int Open(CliContext& ctx, const std::vector<std::string>& argv) {
    std::set<std::string> values = kScanValueOptions, flags = kScanFlags;
    values.insert({"file", "temp"});
    flags.insert("extract-only");
    Args args(argv, values, flags);
    if (!args.ok() || !args.Value("file")) {
        ctx.err << "salvora open: " << (args.ok() ? "name the file with --file PATH" : args.error()) << "\n";
        return kExitUsage;
    }
    if (args.Flag("extract-only") && !args.Value("temp")) {
        ctx.err << "salvora open: --extract-only needs --temp DIR: the private copy is removed when the program ends\n";
        return kExitUsage;
    }
    const int scanned = ScanFromArgs(ctx, args);
    if (scanned != kExitOk) return scanned;
    Session& s = ctx.session;
    std::vector<std::string> parts = SplitPath(*args.Value("file"));
    if (parts.empty()) return kExitUsage;
    const std::string name = parts.back();
    parts.pop_back();
    // Starts from an empty table, so the rows searched below belong to the one folder named.
    s.tables.ResultList.Clear();
    auto item = FindFolder(ctx, parts);
    // Stays -1 until a name matches, which also ends the loop, so the first file of that name is
    // opened. The other rows can stay, because the file is passed on by row number and not by
    // selection.
    int row = -1;
    if (item)
        for (int r = AppendFileRows(ctx, *item); r < s.tables.ResultList.RowCount() && row < 0; ++r)
            if (FileRow::NameOf(s.tables.ResultList, r) == name) row = r;
    if (row < 0) {
        ctx.err << "salvora open: no file " << *args.Value("file") << " in the recovered tree\n";
        return kExitFailure;
    }
    const std::string into = args.Value("temp").value_or("");
    // Lives in this function so that it outlasts the call it is passed to; the cast below gives
    // both branches of the choice the same base type.
    NoLauncher none;
    const bool extractOnly = args.Flag("extract-only");
    const std::string path =
        OpenRecoveredFile(s, row, extractOnly ? static_cast<DesktopLauncher&>(none) : SystemLauncher(), into);
    if (path.empty()) return kExitFailure;
    ctx.out << path << "\n";
    // Sent out before the wait below; otherwise a script reading through a pipe might not see the
    // path until Enter is pressed.
    ctx.out.flush();
    if (into.empty()) {
        // The private copy goes with the program: it stays while the desktop's
        // program may still read it.
        ctx.err << "The copy stays until you press Enter (or the input ends).\n";
        std::string line;
        // The end of the input also ends the wait, so a run without a terminal does not hang here
        // when its input is empty.
        std::getline(std::cin, line);
    }
    return kExitOk;
}

std::string SaveUsage() {
    return std::string(
               "usage: salvora save DISK --to DIR [options]\n"
               "Scans as `salvora scan` does, then saves the whole recovered tree, or the folders and\n"
               "files named, into DIR (files in folders go to folders of the same names).\n"
               "Ctrl-C stops the run and keeps what was written.\n") +
           kScanUsage +
           "  --to DIR             destination folder (created when missing); never on the disk examined\n"
           "  --folder PATH        a recovered folder to save, e.g. Documents/Letters (repeatable)\n"
           "  --file PATH          a recovered file to save, e.g. Documents/a.txt (repeatable)\n"
           "  --chain MODE         FAT clusters: auto, fat1, fat2 or contiguous (default auto)\n"
           "  --deleted WHICH      include, exclude or only deleted files (default include)\n"
           "  --after YYYY-MM-DD   files inside folders dated on or after this day\n"
           "  --before YYYY-MM-DD  files inside folders dated on or before this day\n"
           "  --conflict ANSWER    an existing file: ask, overwrite, skip or rename (default ask;\n"
           "                       without --interactive, ask answers Skip)\n"
           "  --json               print every file's outcome as JSON for scripts\n"
           "A copy is written as NAME.partial and takes its name when complete; one cut by\n"
           "Ctrl-C stays NAME.partial. The run ends with a summary (files whole, short, with\n"
           "unreadable sectors, not saved) and leaves salvora-report.xml (DFXML) in DIR.\n";
}

std::string OpenUsage() {
    return std::string(
               "usage: salvora open DISK --file PATH [options]\n"
               "Scans, extracts one recovered file into a private temporary folder and opens it with\n"
               "its program (xdg-open); prints the extracted file's path, and removes the copy when\n"
               "Enter is pressed (or the input ends).\n") +
           kScanUsage +
           "  --file PATH          the recovered file, e.g. Documents/a.txt\n"
           "  --temp DIR           extract into DIR instead (created when missing), and keep it there\n"
           "  --extract-only       do not start any program (needs --temp)\n";
}

}  // namespace

// Needs a scan to have filled this session already. It lies outside the unnamed namespace because
// the demo command calls it. Only the save options that take a value are known here, and no flags,
// so the outcome is never printed as JSON.
int SaveScannedTree(CliContext& ctx, const std::vector<std::string>& saveOptions) {
    Args args(saveOptions, kSaveValueOptions, {});
    if (!args.ok()) {
        ctx.err << "salvora save: " << args.error() << "\n";
        return kExitUsage;
    }
    return RunSaveCommand(ctx, args, false);
}

namespace {

// The usage texts are built during static set-up, before main, and the same goes for the line
// below.
CommandRegistrar save{{"save", "save recovered files into a folder", SaveUsage(), Save}};
CommandRegistrar open{{"open", "extract one recovered file and open it", OpenUsage(), Open}};

}  // namespace
}  // namespace salvora::cli
