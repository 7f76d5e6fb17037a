#include "save/save_prompts.h"

#include <sys/stat.h>

#include "base/text.h"
#include "session/session.h"

namespace salvora {

bool ConfirmReplace(Session& session, std::string& path) {
    SaveState& save = session.save;
    // A proposal must not name a file that exists already (one recovered by
    // an earlier run, say), or Rename would silently replace it.
    // The copy's number goes before the extension, so the name still opens
    // with its program: "budget (2).csv".
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string proposal;
    for (unsigned number = 2; number < 100000; ++number) {
        proposal = folder + NumberedName(leaf, number);
        struct stat st {};
        if (::lstat(proposal.c_str(), &st) != 0) break;
    }

    const ReplaceChoice choice = session.window.AskReplace(path, proposal);
    switch (choice.button) {
        case ReplaceButton::Overwrite:
            save.ReplaceAnswer = choice.applyToAll ? ReplaceOverwriteAll : ReplaceOverwrite;
            path = choice.existingPath;
            return true;
        case ReplaceButton::Rename:
            save.ReplaceAnswer = choice.applyToAll ? ReplaceRenameAll : ReplaceRename;
            path = choice.renamePath;
            return true;
        case ReplaceButton::Abort:
            save.ReplaceAnswer = ReplaceSkipAll;
            save.Progress.AbortRequested = 1;
            return false;
        case ReplaceButton::Skip:
            break;
    }
    save.ReplaceAnswer = choice.applyToAll ? ReplaceSkipAll : ReplaceSkip;
    return false;
}

void ReportWriteError(Session& session) {
    SaveProgress& p = session.save.Progress;
    if (p.SkipAllWriteErrors) {
        p.SkipRequested = 1;
        return;
    }
    // Skip answers never clear AbortRequested: a Stop pressed just before the
    // failure must still end the run.
    switch (session.window.AskWriteError()) {
        case WriteErrorChoice::Abort:
            p.SkipRequested = 0;
            p.AbortRequested = 1;
            p.SkipAllWriteErrors = 1;
            break;
        case WriteErrorChoice::SkipAll:
            p.SkipRequested = 1;
            p.SkipAllWriteErrors = 1;
            break;
        case WriteErrorChoice::Skip:
            p.SkipRequested = 1;
            break;
    }
}

}  // namespace salvora
