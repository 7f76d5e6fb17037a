#include "save/save_prompts.h"

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "scan/session.h"

namespace salvora {

namespace fs = std::filesystem;

namespace {

// The folder that would hold `path` once created ("." for a bare name).
std::string ParentOf(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// The sysfs folder of a block device number, empty when unknown.
fs::path SysBlockDir(dev_t dev, const std::string& sysRoot) {
    std::error_code ec;
    fs::path link = fs::path(sysRoot) / "dev" / "block" /
                    (std::to_string(major(dev)) + ":" + std::to_string(minor(dev)));
    fs::path dir = fs::canonical(link, ec);
    return ec ? fs::path() : dir;
}

bool IsWithin(const fs::path& inner, const fs::path& outer) {
    if (inner.empty() || outer.empty()) return false;
    const std::string i = inner.string(), o = outer.string();
    return i == o || (i.size() > o.size() && i.compare(0, o.size(), o) == 0 && i[o.size()] == '/');
}

// The real path of the disk being examined, as the sector reader opens it.
std::string ExaminedPath(Session& session) {
    if (session.state.FloppySelected()) return session.disk.Resolve("\\\\.\\A:");
    return session.disk.Resolve(session.CurrentDevice());
}

}  // namespace

bool IsOnExaminedDisk(Session& session, const std::string& folder, const std::string& sysRoot) {
    const std::string examined = ExaminedPath(session);
    struct stat src {}, dst {};
    if (examined.empty() || ::stat(examined.c_str(), &src) != 0) return false;
    if (::stat(folder.c_str(), &dst) != 0) return false;

    const fs::path dstDir = SysBlockDir(dst.st_dev, sysRoot);
    if (S_ISBLK(src.st_mode)) {
        // The device itself or, for a whole disk, any of its partitions.
        if (dst.st_dev == src.st_rdev) return true;
        return IsWithin(dstDir, SysBlockDir(src.st_rdev, sysRoot));
    }
    if (!S_ISREG(src.st_mode) || dstDir.empty()) return false;
    // An image mounted through a loop device: writing there changes the image.
    fs::path diskDir = dstDir;
    std::error_code ec;
    if (fs::exists(dstDir / "partition", ec)) diskDir = dstDir.parent_path();
    std::ifstream backing(diskDir / "loop" / "backing_file");
    std::string backingPath;
    if (!backing || !std::getline(backing, backingPath) || backingPath.empty()) return false;
    struct stat img {};
    return ::stat(backingPath.c_str(), &img) == 0 && img.st_dev == src.st_dev && img.st_ino == src.st_ino;
}

bool ChooseSaveDestination(Session& session) {
    for (;;) {
        std::optional<std::string> typed = session.window.AskDestinationFolder();
        if (!typed) {
            session.save.SaveDestination.clear();
            return false;
        }
        const std::string& path = *typed;
        struct stat st {};
        const bool exists = !path.empty() && ::stat(path.c_str(), &st) == 0;
        // Checked before creating anything, so nothing lands on the examined disk.
        if (!path.empty() && IsOnExaminedDisk(session, exists ? path : ParentOf(path))) {
            session.window.MessageBox(kDestinationOnExaminedDisk + path, kAppCaption, kErrorBox);
            continue;
        }
        // A file of that name is no folder to save into.
        const bool usable = exists ? S_ISDIR(st.st_mode) : (!path.empty() && ::mkdir(path.c_str(), 0777) == 0);
        if (!usable) {
            session.window.MessageBox(kUnableToCreateFolder + path, kAppCaption, kErrorBox);
            continue;
        }
        session.save.SaveDestination = path;
        return true;
    }
}

bool ConfirmReplace(Session& session, std::string& path) {
    SaveState& save = session.save;
    // A proposal must not name a file that exists already (one recovered by
    // an earlier run, say), or Rename would silently replace it.
    unsigned number = ++save.RenameCounter;
    std::string proposal = path + ".Oruv" + std::to_string(number);
    for (int tries = 0; tries < 100000; ++tries) {
        struct stat st {};
        if (::lstat(proposal.c_str(), &st) != 0) break;
        number = ++save.RenameCounter;
        proposal = path + ".Oruv" + std::to_string(number);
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
