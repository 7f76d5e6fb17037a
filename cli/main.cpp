// salvora: the command-line front end of SalvoraDataRetriever.
#include <climits>
#include <iostream>
#include <unistd.h>

#include "cli/cli_context.h"
#include "cli/terminal_text.h"
#include "disk/backup_source.h"
#include "disk/disk_listing.h"
#include "fat/dir_walk.h"

using namespace salvora;
using namespace salvora::cli;

namespace {

void Usage(std::ostream& out) {
    out << "usage: salvora [--registry DIR] [--yes] [--interactive] [--quiet] COMMAND [ARGS...]\n"
           "       salvora --version\n"
           "Recovers files from damaged, formatted or partly overwritten disks and disk images.\n"
           "Disks are only ever read.\n\n"
           "commands:\n";
    // Each name is padded to 12 columns, so a name of 4 letters gets 8 spaces. The subtraction is
    // unsigned: a longer name than 12 characters would wrap it to a huge count, so command names
    // must stay within 12.
    for (const CliCommand& c : Commands()) out << "  " << c.name << std::string(12 - std::string(c.name).size(), ' ') << c.summary << "\n";
    out << "\nglobal options:\n"
           "  --registry DIR   the inventory store (default $SALVORA_REGISTRY or ~/.local/state/...)\n"
           "  --yes            answer Yes to the program's questions\n"
           "  --interactive    ask the questions on the terminal\n"
           "  --quiet          no progress (also after the command; --json implies it)\n"
           "  --version        the program's version\n"
           "`salvora COMMAND --help` tells more. With no command, `salvora demo` runs.\n";
}

}  // namespace

int main(int argc, char** argv) {
    // Names from a disk or a log reach every message and listing: none may
    // drive the terminal, whichever command prints it.
    TerminalFilterBuf outFilter(std::cout.rdbuf()), errFilter(std::cerr.rdbuf());
    // A stream only points to its buffer, so the filters are declared first and destroyed last.
    // Their destructors write a UTF-8 sequence still cut at the end as '?'.
    std::ostream out(&outFilter), err(&errFilter);
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string registry;
    ConsoleOptions options;
    std::size_t i = 0;
    for (; i < args.size() && args[i].rfind("--", 0) == 0; ++i) {
        // The directory is taken by moving i past it. With no word after it, --registry falls to
        // the last branch and is reported as an unknown option.
        if (args[i] == "--registry" && i + 1 < args.size()) {
            registry = args[++i];
        } else if (args[i] == "--yes") {
            options.yesNoAnswer = kIdYes;
        } else if (args[i] == "--interactive") {
            options.interactive = true;
        } else if (args[i] == "--quiet") {
            options.showProgress = false;
        } else if (args[i] == "--version") {
            std::cout << "salvora " << SALVORA_VERSION << "\n";
            return kExitOk;
        } else if (args[i] == "--help" || args[i] == "-h") {
            Usage(out);
            return kExitOk;
        } else {
            err << "salvora: unknown option " << args[i] << "\n";
            Usage(err);
            return kExitUsage;
        }
    }
    // i moves past the command, so the loop below starts at its first argument; with no command,
    // rest stays empty.
    std::string command = i < args.size() ? args[i++] : "demo";
    std::vector<std::string> rest;
    for (std::size_t k = i; k < args.size(); ++k) {
        // Progress on standard error would only interleave with JSON, and
        // --quiet reads naturally after the command too.
        if (args[k] == "--json") options.showProgress = false;
        // --quiet is used up here while --json is passed on: "demo --quiet --json" runs demo with
        // "--json" alone.
        if (args[k] == "--quiet") options.showProgress = false;
        else rest.push_back(args[k]);
    }

    const CliCommand* found = nullptr;
    for (const CliCommand& c : Commands())
        if (command == c.name) found = &c;
    if (!found) {
        err << "salvora: unknown command " << command << "\n";
        Usage(err);
        return kExitUsage;
    }
    // Help counts at any position among the arguments and is answered before the store is placed,
    // so it works with neither SALVORA_REGISTRY nor HOME set.
    for (const std::string& a : rest) {
        if (a == "--help" || a == "-h") {
            out << found->usage;
            return kExitOk;
        }
    }

    InventoryStore store = registry.empty() ? InventoryStore() : InventoryStore(registry);
    if (store.Root().empty()) {
        err << "salvora: no place for the inventory store: set SALVORA_REGISTRY or HOME\n";
        return kExitFailure;
    }
    // The session is built on the window, so the window is declared first and destroyed after it.
    ConsoleWindow window(options);
    Session session(window);
    // Block devices the user may not open are asked for through udisks2.
    session.disk.SetProvider(std::make_shared<BackupSourceProvider>(std::make_shared<UdisksClient>(std::string(), true)));
    InstallFolderExpansion(session);
    InstallInterruptHandler();
    CliContext ctx{window, session, store, out, err, {}};
    // The tool next to the program is looked for only when the store names no installation folder.
    // The path found stays in ctx and is not written to the store.
    if (ReadRegistryText(store, inventory_keys::kInstall, inventory_keys::kInstallDirValue).empty())
        ctx.toolPath = TavrinBesideProgram();
    // The status is held until the output has been flushed, then becomes the exit code of the
    // process.
    int status = found->run(ctx, rest);
    window.FinishLine();
    out.flush();
    return status;
}
