#pragma once
// What every command of `salvora` shares: the session on a console window,
// the inventory store, option parsing, opening a disk, running a worker with
// Ctrl-C as its stop, and printing the recovered tree.
//
// A command lives in its own cli/cmd_*.cpp and registers itself with a
// static CommandRegistrar; main.cpp dispatches by name.
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "cli/console_window.h"
#include "disk/inventory_store.h"
#include "session/session.h"

namespace salvora::cli {

// Exit statuses.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

struct CliContext {
    ConsoleWindow& window;
    Session& session;
    InventoryStore& store;
    std::ostream& out;  // results (text or JSON)
    std::ostream& err;  // messages
    std::string toolPath;  // Tavrin; empty: from the installation folder
};

// Options: "--name value", "--name=value" and bare flags; the rest are positional.
class Args {
public:
    // valueOptions: the options that take a value; flags: those that do not.
    Args(const std::vector<std::string>& argv, std::set<std::string> valueOptions, std::set<std::string> flags);
    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    bool Flag(const std::string& name) const { return flags_.count(name) > 0; }
    std::optional<std::string> Value(const std::string& name) const;
    std::vector<std::string> Values(const std::string& name) const;  // an option given several times
    const std::vector<std::string>& Positional() const { return positional_; }
    // A whole decimal number, or nullopt.
    static std::optional<long long> Number(const std::string& text);

private:
    std::multimap<std::string, std::string> values_;
    std::set<std::string> flags_;
    std::vector<std::string> positional_;
    std::string error_;
};

struct CliCommand {
    const char* name;
    const char* summary;
    std::string usage;  // the whole --help text
    std::function<int(CliContext&, const std::vector<std::string>& args)> run;
};
const std::vector<CliCommand>& Commands();
struct CommandRegistrar {
    explicit CommandRegistrar(CliCommand command);
};

// Lists the disks (image paths among `disks` become further disks) and returns
// the disk number that each entry of `disks` names: a number stays a number,
// a path is the disk it was registered as. nullopt (after a message) on failure.
std::optional<std::vector<int>> ListAndResolveDisks(CliContext& ctx, const std::vector<std::string>& disks);

// Makes disk n the chosen one (as a click in the disk tree does) and lists its
// partitions from the tables into the partition tree and PartitionList.
void ChooseDisk(CliContext& ctx, int disk);

// The partition search of the chosen disk (cylinder starts and 1 MiB-aligned
// sectors); its list replaces the one from the tables. Ctrl-C stops it.
void SearchPartitions(CliContext& ctx);

// Runs body on a worker thread and sleeps until it ends; the first Ctrl-C
// calls onInterrupt once on this thread (the stop command), a second one ends
// the program. onWake runs on this thread after each WakeWorkerWaiter().
void RunWorker(std::function<void()> body, std::function<void()> onInterrupt,
               std::function<void()> onWake = {});
// Wakes the thread in RunWorker; safe from any thread and from a signal handler.
void WakeWorkerWaiter();
void InstallInterruptHandler();

// The options shared by every command that scans.
extern const std::set<std::string> kScanValueOptions;
extern const std::set<std::string> kScanFlags;
extern const char* const kScanUsage;

// The partition a scan takes when none is named: the first that can be read,
// said on the error stream with the others when the disk has several. 1 when
// none can be read (its own refusal follows).
int ChooseUnnamedPartition(CliContext& ctx, int disk);

// Scans the disk named by the first positional argument as `scan` does and
// leaves the session on the browse page. Returns an exit status.
int ScanFromArgs(CliContext& ctx, const Args& args);
// --sector-size into the session; false after its message when it is not 512 or 4096.
bool ApplySectorSize(CliContext& ctx, const Args& args);

// Saves from the tree a scan left in the session, with the options of
// `salvora save` that are not scan options (--to, --folder, --conflict ...).
int SaveScannedTree(CliContext& ctx, const std::vector<std::string>& saveOptions);

// The recovered tree (folders, and with files their file rows) as text or JSON.
void PrintTree(CliContext& ctx, bool withFiles, bool json);

// JSON string literal of a UTF-8 text (invalid bytes become U+FFFD).
std::string JsonString(const std::string& text);

}  // namespace salvora::cli
