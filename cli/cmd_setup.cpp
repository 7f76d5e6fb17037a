// salvora setup: what an installer does, recording the installation folder.
#include <filesystem>

#include "cli/cli_context.h"

namespace salvora::cli {
namespace {

int Setup(CliContext& ctx, const std::vector<std::string>& argv) {
    Args args(argv, {}, {"help"});
    if (!args.ok() || args.Positional().size() != 1) {
        ctx.err << "salvora setup: name the installation folder (the one holding Tavrin)\n";
        return kExitUsage;
    }
    std::error_code ec;
    // A relative argument is resolved against the current directory now, so the stored path still
    // holds when a later command runs elsewhere. absolute() does not require the path to exist,
    // which is why the folder test follows.
    std::filesystem::path dir = std::filesystem::absolute(args.Positional().front(), ec);
    if (ec || !std::filesystem::is_directory(dir)) {
        ctx.err << "salvora setup: not a folder: " << args.Positional().front() << "\n";
        return kExitFailure;
    }
    // The key is created before the value is set in it. The || stops at the first failure, so no
    // value is written when the key could not be created; both failures end in the same message.
    if (!ctx.store.CreateKey(inventory_keys::kInstall) ||
        !ctx.store.SetString(inventory_keys::kInstall, inventory_keys::kInstallDirValue, dir.string())) {
        ctx.err << "salvora setup: cannot write the inventory store at " << ctx.store.Root() << "\n";
        return kExitFailure;
    }
    ctx.err << "salvora setup: installation folder " << dir.string() << "\n";
    return kExitOk;
}

CommandRegistrar setup{{"setup", "record the installation folder (where Tavrin is) in the store",
                        "usage: salvora setup FOLDER\n"
                        "Records FOLDER as the installation folder; the disk listing starts FOLDER/Tavrin.\n",
                        Setup}};

}  // namespace
}  // namespace salvora::cli
