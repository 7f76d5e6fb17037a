
/*
 * Carries a command from its arguments to a recovered folder tree: option parsing, the command
 * registry, disk lookup, the scan itself and its output. ScanFromArgs is the spine: it resolves
 * and chooses the disk, turns the options into one sector range with a file system, and drives the
 * wizard's pages in order through the shared Session. PrintTree then walks the folders that the
 * scan left in the window's tree and the session. Long work goes through RunWorker, which keeps
 * the calling thread free to react to Ctrl-C; the signal handler itself just counts and writes to
 * a pipe. Session state passes from step to step, so the order of the calls matters.
 */
#include <atomic>
#include <climits>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/stat.h>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "base/text.h"
#include "cli/cli_context.h"
#include "cli/terminal_text.h"
#include "disk/disk_listing.h"
#include "disk/sector_reader.h"
#include "fat/dir_walk.h"
#include "fat/file_kind.h"
#include "partition/fs_identify.h"
#include "partition/partition_search.h"
#include "partition/partition_table.h"
#include "scan/disk_choice.h"
#include "scan/partition_page.h"
#include "scan/scan_drivers.h"
#include "session/fat_state.h"
#include "session/row_views.h"
#include "window/control_ids.h"

namespace salvora::cli {

// ---- options ---------------------------------------------------------------

Args::Args(const std::vector<std::string>& argv, std::set<std::string> valueOptions, std::set<std::string> flags) {
    // Parsing stops at the first bad option and leaves its message in error_, so a caller has to
    // test ok() before using the rest. What was read before the error stays stored.
    for (std::size_t i = 0; i < argv.size(); ++i) {
        const std::string& a = argv[i];
        // A lone "--" is too short to be an option and a single dash is not recognised, so both
        // "--" and "-x" end up as positional arguments.
        if (a.size() > 2 && a.compare(0, 2, "--") == 0) {
            std::string name = a.substr(2);
            std::optional<std::string> inlineValue;
            // The split is at the first '=', so "--name=a=b" gives the option name and the value
            // "a=b".
            if (auto eq = name.find('='); eq != std::string::npos) {
                inlineValue = name.substr(eq + 1);
                name = name.substr(0, eq);
            }
            if (valueOptions.count(name)) {
                if (inlineValue) {
                    values_.emplace(name, *inlineValue);
                } else if (i + 1 < argv.size()) {
                    // The next argument is taken whatever it looks like: in "--name --json" the
                    // value is "--json" and no flag is set.
                    values_.emplace(name, argv[++i]);
                } else {
                    error_ = "option --" + name + " needs a value";
                    return;
                }
            } else if (flags.count(name) && !inlineValue) {
                // A flag written with a value, such as "--json=1", falls through to the error
                // below even though its name is known.
                flags_.insert(name);
            } else {
                error_ = "unknown option --" + name;
                return;
            }
        } else {
            positional_.push_back(a);
        }
    }
}

std::optional<std::string> Args::Value(const std::string& name) const {
    // A multimap keeps equal keys in the order they were inserted, which is what makes the last
    // element of the range the last one typed, and lets Values() return them in command-line
    // order.
    auto range = values_.equal_range(name);
    if (range.first == range.second) return std::nullopt;
    return std::prev(range.second)->second;  // the last one given wins
}

std::vector<std::string> Args::Values(const std::string& name) const {
    std::vector<std::string> out;
    auto range = values_.equal_range(name);
    for (auto it = range.first; it != range.second; ++it) out.push_back(it->second);
    return out;
}

std::optional<long long> Args::Number(const std::string& text) {
    // Eighteen digits reach at most 999999999999999999, which fits a long long, so the loop below
    // cannot overflow. Signs, spaces and empty text are refused, hence a result is never negative.
    if (text.empty() || text.size() > 18) return std::nullopt;
    long long v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return v;
}

// ---- commands ----------------------------------------------------------------

namespace {
std::vector<CliCommand>& Registry() {
    // A function-local static is built on first use. Registrars in other source files run during
    // static initialisation, whose order between files is not fixed, and would otherwise risk
    // pushing into a vector not yet constructed.
    static std::vector<CliCommand> commands;
    return commands;
}
}  // namespace

const std::vector<CliCommand>& Commands() { return Registry(); }
CommandRegistrar::CommandRegistrar(CliCommand command) { Registry().push_back(std::move(command)); }

// ---- disks -------------------------------------------------------------------

std::optional<std::vector<int>> ListAndResolveDisks(CliContext& ctx, const std::vector<std::string>& disks) {
    DiskListingOptions options;
    options.toolPath = ctx.toolPath;
    // -1 marks an entry still to be resolved; the image entries get their number only after the
    // listing has registered them.
    std::vector<int> numbers(disks.size(), -1);
    // Position in `disks` of the k-th image file. For {"0", "a.img", "1", "b.img"} it holds {1,
    // 3}; if the listing registers the images as disks 4 and 5, the result is {0, 4, 1, 5}.
    std::vector<std::size_t> imageIndex;
    for (std::size_t i = 0; i < disks.size(); ++i) {
        auto n = Args::Number(disks[i]);
        // A small number means a disk even if a file of that name exists; "./3" reaches such a
        // file. A number of kMaxDisks or more is treated as a path.
        if (n && *n < kMaxDisks) {
            numbers[i] = static_cast<int>(*n);
            continue;
        }
        // Refused before anything is opened: a FIFO would wait for a writer.
        const std::string refusal = DiskPathRefusal(CheckDiskPath(disks[i], ctx.session.disk.Provider().get()), disks[i]);
        if (!refusal.empty()) {
            ctx.err << "salvora: " << refusal << "\n";
            return std::nullopt;
        }
        imageIndex.push_back(i);
        options.imageFiles.push_back(disks[i]);
    }
    DiskListingResult result = ListDisks(ctx.session, ctx.store, options);
    if (result.exitCode) {
        ctx.err << "salvora: the disk inventory store cannot be written at " << ctx.store.Root() << "\n";
        return std::nullopt;
    }
    for (std::size_t k = 0; k < imageIndex.size(); ++k) {
        // The listing's vectors may be shorter than the list of images, so both are
        // bounds-checked; a missing or negative number counts as an image that could not be
        // opened.
        int disk = k < result.imageDisks.size() ? result.imageDisks[k] : -1;
        if (disk < 0) {
            const std::string why = k < result.imageRefusals.size() ? result.imageRefusals[k] : "";
            ctx.err << "salvora: " << (why.empty() ? "cannot read " + disks[imageIndex[k]] : why) << "\n";
            return std::nullopt;
        }
        numbers[imageIndex[k]] = disk;
    }
    // Numbers typed by the user have not been checked against the listing until here. An entry
    // without a device path is a disk that does not exist.
    for (std::size_t i = 0; i < disks.size(); ++i) {
        if (ctx.session.disk.PathOfDisk(numbers[i]).empty()) {
            ctx.err << "salvora: there is no disk " << disks[i] << "\n";
            return std::nullopt;
        }
    }
    return numbers;
}

// The qualified name selects the function of the enclosing namespace, which also needs the session
// and the store, rather than this wrapper.
void ChooseDisk(CliContext& ctx, int disk) { salvora::ChooseDisk(ctx.session, ctx.store, disk); }

void SearchPartitions(CliContext& ctx) {
    Session& s = ctx.session;
    s.state.WizardStep = kStepPartition;
    s.state.SearchMode = kModeProfessional;
    // The search starts a thread of its own, so the worker's whole job is to join it; that way
    // RunWorker's wait lasts as long as the search. The returned thread may hold nothing to join,
    // and joining it then would throw.
    RunWorker(
        [&] {
            std::thread t = SearchMorePartitions(s, ctx.store);
            if (t.joinable()) t.join();
        },
        [&] { s.RequestStop(); });
    ctx.window.FinishLine();
    // Runs after the search has ended, since it works on the partition list that the search
    // replaces. A search stopped by Ctrl-C gets here too.
    NameExfatPartitions(s, s.state.CurrentDisk);
}

// ---- workers and Ctrl-C ------------------------------------------------------

namespace {
// Counts Ctrl-C over the life of the process and is not reset between workers. RunWorker compares
// it with the value it saw at its start.
std::atomic<int> g_interrupts{0};
// Both ends of the pipe that wakes the thread waiting for a worker: Ctrl-C
// and a worker's end each write a byte, so the wait needs no timer.
std::atomic<int> g_wakeRead{-1};
std::atomic<int> g_wakeWrite{-1};

// Called from the signal handler as well as from threads, so it must keep to what is allowed
// there: an atomic load and write(), with no locks or allocation.
void Wake() {
    const int fd = g_wakeWrite.load();
    if (fd < 0) return;
    const char byte = 1;
    ssize_t ignored = ::write(fd, &byte, 1);  // a full pipe already wakes the reader
    (void)ignored;
}

void OnInterrupt(int) {
    // fetch_add returns the old count: the first Ctrl-C sees 0 and wakes the waiter, the second
    // sees 1 and ends the process. As the count is never reset, the second one ends it even if the
    // first stopped an earlier worker.
    if (g_interrupts.fetch_add(1) >= 1) {
        const char msg[] = "\nsalvora: interrupted\n";
        // The length leaves out the terminating NUL. write() and _exit() may be used in a signal
        // handler, unlike stream output and exit(); _exit runs no destructors and flushes no
        // buffers. 130 is the shell's convention for death by SIGINT, 128 + 2.
        ssize_t ignored = ::write(STDERR_FILENO, msg, sizeof msg - 1);
        (void)ignored;
        ::_exit(130);
    }
    Wake();
}

void OpenWakePipe() {
    static std::once_flag once;
    std::call_once(once, [] {
        int fds[2];
        // Non-blocking on both ends: a full pipe must not hang the signal handler, and the reader
        // drains until read() fails. On failure both descriptors stay -1, and call_once does not
        // try again.
        if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
        g_wakeRead = fds[0];
        g_wakeWrite = fds[1];
    });
}
}  // namespace

void InstallInterruptHandler() {
    // The pipe comes first, so that a signal arriving right after the handler is installed already
    // has something to write to.
    OpenWakePipe();
    struct sigaction sa {};
    sa.sa_handler = OnInterrupt;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGINT, &sa, nullptr);
}

void WakeWorkerWaiter() { Wake(); }

// The calling thread sleeps in poll() while body runs elsewhere, and both callbacks run on the
// calling thread. body must not let an exception escape: one that leaves a std::thread terminates
// the process.
void RunWorker(std::function<void()> body, std::function<void()> onInterrupt, std::function<void()> onWake) {
    OpenWakePipe();
    std::atomic<bool> done{false};
    // Only interrupts after this point count for this worker; one that stopped an earlier worker
    // does not stop this one.
    const int before = g_interrupts.load();
    std::thread worker([&] {
        body();
        // The flag is set before the byte is written. The other way round, the waiter could
        // consume the byte, still see done as false and sleep in poll() with nothing left to wake
        // it.
        done = true;
        Wake();
    });
    bool stopped = false;
    const int fd = g_wakeRead.load();
    while (!done) {
        if (fd >= 0) {
            pollfd p{fd, POLLIN, 0};
            // poll() waits without a timeout. It also returns, with -1, when a signal interrupts
            // it, and the checks below then run just the same. A byte left over from an earlier
            // worker merely causes one extra turn.
            if (::poll(&p, 1, -1) > 0) {
                char bytes[64];
                // Emptying the pipe before looking at the flags merges many wakes into one turn,
                // and a wake that arrives later leaves a new byte for the next poll().
                while (::read(fd, bytes, sizeof bytes) > 0) {
                }
            }
        } else {
            // No pipe (out of descriptors): the worker's end is all we wait for.
            worker.join();
            return;
        }
        // `stopped` limits onInterrupt to one call. The loop goes on afterwards, because the body
        // has only been asked to stop and must still finish before the join.
        if (!stopped && g_interrupts.load() > before) {
            stopped = true;
            if (onInterrupt) onInterrupt();
        }
        // May run fewer times than there were wakes, and wakes near the worker's end may get no
        // call, so a caller that collects results here has to collect once more after RunWorker
        // returns.
        if (onWake) onWake();
    }
    worker.join();
}

// ---- scanning ----------------------------------------------------------------

const std::set<std::string> kScanValueOptions = {"mode", "fs", "partition", "start", "end", "volume", "sector-size"};
const std::set<std::string> kScanFlags = {"entire-disk", "search", "json", "files", "help"};
const std::set<std::string> kFilterValueOptions = {"name", "state", "type"};
const char* const kFilterUsage =
    "  --name PATTERN       only files whose name matches: * and ? as wildcards, case ignored\n"
    "  --state STATES       only files in these states: whole, partly, overwritten, unknown\n"
    "                       (deleted files, by what later files took of their clusters) or live\n"
    "  --type TYPES         only these types: pictures, documents, video, audio, archives or\n"
    "                       extensions (jpg,pdf); every filter is repeatable and takes a,b,c\n";

std::optional<FileFilter> FilterFromArgs(CliContext& ctx, const Args& args, const char* command) {
    FileFilter filter;
    // Joins the repeats and the comma lists of one option: "--state whole,partly --state live"
    // gives three words. Empty pieces, as in "a,,b", are dropped.
    auto words = [&](const char* option) {
        std::vector<std::string> out;
        for (const std::string& value : args.Values(option)) {
            std::string word;
            std::istringstream in(value);
            while (std::getline(in, word, ','))
                if (!word.empty()) out.push_back(word);
        }
        return out;
    };
    // A pattern may hold a comma of its own: names are taken whole.
    for (const std::string& pattern : args.Values("name"))
        if (!pattern.empty()) filter.names.push_back(pattern);
    for (const std::string& word : words("state")) {
        const auto state = ParseStateFilter(word);
        if (!state) {
            ctx.err << "salvora " << command << ": --state takes whole, partly, overwritten, unknown or live, not "
                    << word << "\n";
            return std::nullopt;
        }
        filter.AddState(*state);
    }
    // Unlike a state, a type is not checked here, since any extension may be given.
    for (const std::string& word : words("type")) filter.AddType(word);
    return filter;
}

const char* const kScanUsage =
    "  DISK                 a disk number (see `salvora disks`) or a disk image file\n"
    "  --mode MODE          standard or professional (default professional)\n"
    "  --fs TYPE            FAT16, FAT32, NTFS or exFAT (default: the partition's own type)\n"
    "  --partition N        the partition to scan, from 1 (default 1)\n"
    "  --search             search for lost partitions first (as `salvora partitions --search`);\n"
    "                       --partition then counts the partitions found\n"
    "  --start S --end E    a sector range instead, in 512-byte sectors (E is one past the last sector)\n"
    "  --entire-disk        the whole disk (its file system found as `salvora partitions` finds it)\n"
    "  --sector-size N      the disk's sector size for its partition tables, 512 or 4096\n"
    "                       (default: found from where the tables and volumes lie)\n"
    "  --volume K           professional search: the volume found to browse (default 1)\n";

bool ApplySectorSize(CliContext& ctx, const Args& args) {
    const auto value = args.Value("sector-size");
    // Without the option the session's value is left as it was. It has to be set before
    // ChooseDisk, which reads the partition tables.
    if (!value) return true;
    const auto n = Args::Number(*value);
    if (!n || (*n != 512 && *n != 4096)) {
        ctx.err << "salvora: --sector-size is 512 or 4096\n";
        return false;
    }
    ctx.session.state.ForcedSectorSize = static_cast<std::uint32_t>(*n);
    return true;
}

int ScanFromArgs(CliContext& ctx, const Args& args) {
    Session& s = ctx.session;
    WindowOps& w = ctx.window;
    // What can be judged without a disk is checked first, so that a usage error is reported before
    // any disk is listed or opened.
    if (args.Positional().size() != 1) {
        ctx.err << "salvora: name exactly one disk or disk image\n";
        return kExitUsage;
    }
    const std::string mode = args.Value("mode").value_or("professional");
    if (mode != "standard" && mode != "professional") {
        ctx.err << "salvora: --mode is standard or professional\n";
        return kExitUsage;
    }
    if (args.Value("start").has_value() != args.Value("end").has_value()) {
        ctx.err << "salvora: --start and --end go together\n";
        return kExitUsage;
    }
    // A range the page would refuse gets the page's message.
    std::optional<std::uint64_t> start, end;
    // The check above ensures that --end is present whenever --start is, so both can be
    // dereferenced.
    if (args.Value("start")) {
        start = ReadSectorBox(*args.Value("start"));
        end = ReadSectorBox(*args.Value("end"));
        if (!start || !end) {
            w.MessageBox(!start ? "Start sector is not valid" : "Ending sector is not valid", kAppCaption, kErrorBox);
            return kExitFailure;
        }
    }
    if (!ApplySectorSize(ctx, args)) return kExitUsage;
    auto disks = ListAndResolveDisks(ctx, args.Positional());
    if (!disks) return kExitFailure;
    const int disk = disks->front();
    ChooseDisk(ctx, disk);
    if (args.Flag("search")) SearchPartitions(ctx);

    // A floppy image has one FAT12 volume, which only the standard scan reads.
    const bool floppy = s.state.FloppySelected();
    // These options are overridden for a floppy rather than refused: a notice goes to the error
    // stream and the scan goes ahead. "--mode standard" brings no notice, as it asks for what
    // happens anyway.
    if (floppy && (args.Value("fs") || args.Value("partition") || args.Value("start") || args.Flag("entire-disk") ||
                   (args.Value("mode") && mode != "standard")))
        ctx.err << "salvora: " << args.Positional().front()
                << " is a floppy disk: its FAT12 volume is scanned whole, in standard mode\n";
    const bool standard = floppy || mode == "standard";
    s.state.SearchMode = standard ? kModeStandard : kModeProfessional;
    s.state.WizardStep = kStepPartition;

    // Read after the optional search, so --partition counts the partitions of whichever list is
    // current.
    const PartitionList& parts = s.state.Partitions[disk];
    RangeRequest request;
    request.modeText = standard ? "Standard " : "Professional";
    std::string type;
    // The first branch that applies decides the range: floppy, whole disk, explicit sectors, a
    // partition from the list, and last a disk without partitions. Each may leave `type` empty,
    // which is caught further down.
    if (floppy) {
        const VolumeIdentity id = IdentifyVolume(s, 0);
        type = "FAT12";
        // When the volume does not give its size, the largest floppy size bounds the scan instead.
        request.end = id.sectors ? id.sectors : kMaxFloppySectors;
    } else if (args.Flag("entire-disk")) {
        s.state.SearchEntireDisk = true;
        request.entireDisk = true;
        type = WholeDiskFileSystem(s);
    } else if (start) {
        // Bare sectors say nothing about the file system, so this branch leaves `type` empty and
        // the scan needs --fs.
        request.start = *start;
        request.end = *end;
    } else if (parts.count > 0) {
        // Giving --fs alone means partition 1, because the readable-partition choice makes no
        // sense when the user overrides the type. With neither option, ChooseUnnamedPartition
        // picks one. A value that is not a number becomes nullopt and gets the message below.
        auto n = args.Value("partition") || args.Value("fs") ? Args::Number(args.Value("partition").value_or("1"))
                                                            : std::optional<long long>(ChooseUnnamedPartition(ctx, disk));
        if (!n || *n < 1 || *n > parts.count) {
            ctx.err << "salvora: disk " << disk << " has no partition " << args.Value("partition").value_or("1")
                    << " (it has " << parts.count << ")\n";
            return kExitFailure;
        }
        // Partitions are numbered from 1 on the command line and from 0 in the arrays:
        // "--partition 2" reads entries[1] and names[1].
        const PartitionEntry& e = parts.entries[*n - 1];
        type = parts.names[*n - 1];
        // An unreadable type is refused only when no --fs was given; with --fs the user's name
        // replaces it below.
        if (!args.Value("fs") && !IsReadableName(type)) {
            ctx.err << "salvora: partition " << *n << " ( " << type << " ): " << UnreadableVolumeText(type) << "\n";
            return kExitFailure;
        }
        request.start = e.start;
        request.end = e.end;
    } else {
        // No partition table: the disk is one volume (a memory card).
        const VolumeIdentity id = IdentifyVolume(s, 0);
        // Three outcomes: a readable volume gives the type, a recognised but unreadable one is
        // refused unless --fs overrides it, and an unknown one leaves `type` empty so that the
        // user is asked for --fs.
        if (id.Readable()) {
            type = id.Name();
        } else if (id.kind != FsKind::Unknown && !args.Value("fs")) {
            ctx.err << "salvora: disk " << disk << " ( " << id.Name() << " ): " << UnreadableVolumeText(id.Name()) << "\n";
            return kExitFailure;
        }
        // The session's sector count comes first and the inventory store is the fallback when that
        // count is 0.
        request.end = CurrentDiskSectors(s);
        if (request.end == 0) request.end = DiskSectorsFromStore(ctx.store, disk);
    }
    if (auto fs = args.Value("fs"); fs && !floppy) {
        // The upper-case form lets "ntfs" match "NTFS"; exFAT is the one name compared in mixed
        // case elsewhere (see FilesOf), so it is put back.
        type = AsciiUpper(*fs);
        if (type == "EXFAT") type = "exFAT";
    }
    if (type.empty()) {
        ctx.err << "salvora: the file system of the range is not known; give it with --fs\n";
        return kExitUsage;
    }
    // A name that is not among the readable ones is passed on as UNKNOWN instead of being refused
    // here.
    request.fileSystem = IsReadableName(type) ? type : "UNKNOWN";
    // The page shows what the scan was asked for.
    w.SetText(ctl::kModeText, request.modeText);
    w.SetText(ctl::kPartitionType, request.fileSystem);
    if (!NextOnPartitionPage(s, ctx.store, request)) return kExitFailure;

    // As in SearchPartitions, the worker joins the thread that does the work. After a Ctrl-C the
    // code goes on with whatever the scan has found.
    RunWorker([&] { StartScan(s).join(); }, [&] { StopSearching(s); });
    ctx.window.FinishLine();
    if (standard && s.state.VolumeNotRead) {
        ctx.err << "salvora: the volume could not be read as " << s.state.Selection.FileSystem
                << ": its boot record is not valid" << (s.state.Selection.FileSystem == "NTFS" ? "" : " and its geometry could not be calculated")
                << "; the professional search (--mode professional) looks for what is left of it\n";
        return kExitFailure;
    }

    if (!standard) {
        // A professional scan yields a list of volumes, not a tree, so one must be chosen and
        // browsed before the session is ready for PrintTree. The standard scan needs no such step.
        if (s.state.FileSystemsFound == 0) return kExitFailure;
        RecordTable& volumes = s.tables.FileSystemTable2;
        auto k = Args::Number(args.Value("volume").value_or("1"));
        if (!k || *k < 1 || *k > volumes.RowCount()) {
            ctx.err << "salvora: there is no volume " << args.Value("volume").value_or("1") << " (found "
                    << volumes.RowCount() << ")\n";
            return kExitFailure;
        }
        // --volume counts from 1 and the table from 0. The row and its type are stored before the
        // page advances and the browse starts.
        s.state.SelectedFileSystem = static_cast<std::int32_t>(*k - 1);
        s.state.SelectedFileSystemType = VolumeSummary::TypeOf(volumes, static_cast<int>(*k - 1));
        NextOnAnalysisPage(s);
        RunWorker([&] { StartBrowse(s).join(); }, [&] { s.RequestStop(); });
        ctx.window.FinishLine();
    }
    return kExitOk;
}

// ---- printing ----------------------------------------------------------------

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    std::uint32_t cp = 0;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = Utf8SequenceAt(text, i, cp);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        if (cp == '"' || cp == '\\') {
            out += '\\';
            out += static_cast<char>(cp);
        } else if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) {
            // Every control is escaped: the text stays the same to a reader
            // of JSON and never reaches a terminal raw.
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(cp));
            out += buf;
        } else {
            out.append(text, i, n);
        }
        i += n;
    }
    return out + "\"";
}

namespace {

// The percentage a partly overwritten label carries ("partly overwritten (25%)").
std::optional<int> ClaimedPercent(const std::string& label) {
    // For "partly overwritten (25%)" open is 18 and the length 24: the text starts at 20 and is 24
    // - 18 - 4 = 2 characters long, "25". The 4 covers the space, both brackets and the percent
    // sign.
    const std::size_t open = label.find(" (");
    if (open == std::string::npos || RecoverabilityOf(label) != Recoverability::PartlyOverwritten) return std::nullopt;
    const auto n = Args::Number(label.substr(open + 2, label.size() - open - 4));
    if (!n) return std::nullopt;
    return static_cast<int>(*n);
}

// Holds a file's data after its table row is gone. The size stays decimal text, as the row has it;
// the JSON output converts it.
struct FileLine {
    std::string name, type, size, date, time;
    bool deleted;
    std::string invalidLongName;  // FAT: the long name the short name stands in for
    std::string state;            // deleted files: the recoverability label
};

// Lists one folder by having the session fill its shared ResultList, copying the rows that pass
// the filter and clearing the table again. Whatever the table held before the call is lost.
std::vector<FileLine> FilesOf(CliContext& ctx, TreeItem item, bool isRoot, const FileFilter& filter) {
    Session& s = ctx.session;
    SetFileListColumns(s);
    const bool ntfs = s.state.VolumeParams.FileSystem == "NTFS";
    const bool exfat = s.state.VolumeParams.FileSystem == "exFAT";
    if (isRoot) {
        // On NTFS the root directory is record 5 of the master file table; FAT and exFAT use 0 for
        // the root here.
        if (ntfs) ListNtfsFiles(s, 0, 5);
        else if (exfat) ListExfatFiles(s, 0, 0);
        else ListFatFiles(s, 0, 0, false);
    } else {
        // An item without a folder record has no files to list, and neither has "Lost" on FAT and
        // exFAT.
        const FolderNode* node = s.fat.FolderList.FindByItem(item);
        // On NTFS the files whose folder was not found hang under "Lost".
        if (!node || (!ntfs && node->self == LostFolderId)) return {};
        if (ntfs) ListNtfsFiles(s, 0, node->self);
        else if (exfat) ListExfatFiles(s, 0, node->self);
        else ListFatFiles(s, 0, node->self, node->deleted);
    }
    std::vector<FileLine> files;
    RecordTable& list = s.tables.ResultList;
    for (int r = 0; r < list.RowCount(); ++r) {
        FileRow row = FileRow::Read(list, r);
        const std::string& t = row.type;
        // Folder rows are left out because PrintTree reaches folders through the tree; keeping
        // them would show each twice.
        if (t == "FOLDER" || t == "Deleted FOLDER" || t == "Folder" || t == "Deleted Folder") continue;
        const bool deleted = row.IsDeleted();
        // The filter and IsDeleted() read the row before the moves below take its strings.
        if (filter.Active() && !filter.Passes(row.name, deleted, row.StateValue())) continue;
        files.push_back({std::move(row.name), std::move(row.type), std::move(row.size), std::move(row.date),
                         std::move(row.time), deleted, ntfs || exfat ? std::string() : std::move(row.debug2),
                         std::move(row.state)});
    }
    list.Clear();
    return files;
}

}  // namespace

void PrintTree(CliContext& ctx, bool withFiles, bool json, const FileFilter& filter) {
    Session& s = ctx.session;
    WindowOps& w = ctx.window;
    // The walk covers the first top-level item and what hangs under it.
    const TreeItem root = w.FirstChild(TreeId::Folder, kNoItem);
    // Iterative walk: a damaged disk can nest folders very deep.
    struct Frame {
        TreeItem item;
        int depth;
        bool closing;
    };
    // Each folder is pushed twice: once to open it and once, with `closing` set, to end it after
    // its subtree. For a root with children A and B the frames come off as root, A, A closing, B,
    // B closing, root closing.
    std::vector<Frame> stack;
    if (root != kNoItem) stack.push_back({root, 0, false});
    // One flag is enough for the JSON commas: after a folder opens, the next folder is a first
    // child and needs none; after one closes, the next is a sibling and does.
    bool firstAtLevel = true;
    if (json) {
        ctx.out << "{\"disk\":" << s.state.CurrentDisk << ",\"fileSystem\":" << JsonString(s.state.VolumeParams.FileSystem)
                << ",\"volumeStart\":" << s.state.VolumeParams.Cluster0Start << ",\"tree\":";
        if (root == kNoItem) ctx.out << "null";
    }
    while (!stack.empty()) {
        Frame f = stack.back();
        stack.pop_back();
        if (f.closing) {
            if (json) ctx.out << "]}";
            firstAtLevel = false;
            continue;
        }
        const std::string name = w.GetItemText(TreeId::Folder, f.item);
        // May be null, in which case the folder counts as not deleted.
        const FolderNode* node = s.fat.FolderList.FindByItem(f.item);
        const bool deleted = node && node->deleted;
        std::vector<FileLine> files;
        if (withFiles) files = FilesOf(ctx, f.item, f.item == root, filter);
        if (json) {
            if (!firstAtLevel) ctx.out << ",";
            ctx.out << "{\"name\":" << JsonString(name) << ",\"deleted\":" << (deleted ? "true" : "false");
            if (node && node->self == LostFolderId) ctx.out << ",\"lost\":true";
            if (withFiles) {
                ctx.out << ",\"files\":[";
                for (std::size_t i = 0; i < files.size(); ++i) {
                    const FileLine& fl = files[i];
                    ctx.out << (i ? "," : "") << "{\"name\":" << JsonString(fl.name) << ",\"type\":" << JsonString(fl.type)
                            << ",\"size\":" << DecimalToInt64(fl.size) << ",\"date\":" << JsonString(fl.date)
                            << ",\"time\":" << JsonString(fl.time) << ",\"deleted\":" << (fl.deleted ? "true" : "false");
                    if (!fl.invalidLongName.empty()) ctx.out << ",\"invalidLongName\":" << JsonString(fl.invalidLongName);
                    if (fl.deleted) {
                        // JSON gets a fixed word for the state and the percentage as a separate
                        // number, while the text output prints the label as it stands.
                        ctx.out << ",\"state\":" << JsonString(std::string(RecoverabilityText(RecoverabilityOf(fl.state))));
                        if (const auto share = ClaimedPercent(fl.state)) ctx.out << ",\"overwrittenPercent\":" << *share;
                    }
                    ctx.out << "}";
                }
                ctx.out << "]";
            }
            ctx.out << ",\"folders\":[";
        } else {
            // A name may hold a line break or a tab of its own.
            ctx.out << std::string(std::size_t(f.depth) * 2, ' ') << TerminalText(name) << "/"
                    << (deleted ? "  [deleted]" : "") << "\n";
            for (const FileLine& fl : files) {
                ctx.out << std::string(std::size_t(f.depth + 1) * 2, ' ') << TerminalText(fl.name) << "  " << fl.size
                        << " bytes  " << fl.date << " " << fl.time;
                if (fl.deleted) ctx.out << "  [deleted] [" << (fl.state.empty() ? "unknown" : fl.state) << "]";
                if (!fl.invalidLongName.empty())
                    ctx.out << "  [short name; long name not valid: " << TerminalText(fl.invalidLongName) << "]";
                ctx.out << "\n";
            }
        }
        firstAtLevel = true;
        // Pushed before the children, so it comes off the stack after them. Text output needs the
        // frame only to keep the flag right.
        stack.push_back({f.item, f.depth, true});
        std::vector<TreeItem> children;
        for (TreeItem c = w.FirstChild(TreeId::Folder, f.item); c != kNoItem; c = w.NextSibling(TreeId::Folder, c))
            children.push_back(c);
        // Pushed in reverse, as a stack returns the last one first; the folders are then printed
        // in tree order.
        for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back({*it, f.depth + 1, false});
    }
    if (json) ctx.out << "}\n";
}

}  // namespace salvora::cli
