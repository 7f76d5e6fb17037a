#include "output/destination.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "session/session.h"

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

// Undoes the octal escapes of a mountinfo field ("\040" for a space).
std::string Unescape(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 3 < s.size()) {
            const std::string oct = s.substr(i + 1, 3);
            if (oct.size() == 3 && oct.find_first_not_of("01234567") == std::string::npos) {
                out += static_cast<char>(std::stoi(oct, nullptr, 8));
                i += 3;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

// True when `folder` lies on a file system mounted straight from the examined
// image file (a FUSE driver given the image, say), which writes into it.
bool OnMountOfImage(const std::string& image, const struct stat& folder) {
    struct stat img {};
    if (::stat(image.c_str(), &img) != 0 || !S_ISREG(img.st_mode)) return false;
    std::ifstream in("/proc/self/mountinfo");
    std::string line;
    const std::string dev = std::to_string(major(folder.st_dev)) + ":" + std::to_string(minor(folder.st_dev));
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string id, parent, majmin;
        fields >> id >> parent >> majmin;
        if (majmin != dev) continue;
        const std::size_t sep = line.find(" - ");
        if (sep == std::string::npos) continue;
        std::istringstream tail(line.substr(sep + 3));
        std::string type, source;
        tail >> type >> source;
        struct stat src {};
        if (::stat(Unescape(source).c_str(), &src) == 0 && src.st_dev == img.st_dev && src.st_ino == img.st_ino)
            return true;
    }
    return false;
}

}  // namespace

std::string ExaminedPath(Session& session) {
    if (session.state.FloppySelected()) return session.disk.Resolve("\\\\.\\A:");
    return session.disk.Resolve(session.CurrentDevice());
}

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
        const std::string folder = exists ? path : ParentOf(path);
        if (!path.empty() && IsOnExaminedDisk(session, folder)) {
            session.window.MessageBox(kDestinationOnExaminedDisk + path, kAppCaption, kErrorBox);
            continue;
        }
        struct stat at {};
        if (!path.empty() && ::stat(folder.c_str(), &at) == 0 && OnMountOfImage(ExaminedPath(session), at)) {
            session.window.MessageBox(kDestinationOnMountOfImage + path, kAppCaption, kErrorBox);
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

std::string CheckSaveDestination(Session& session, const std::string& folder) {
    struct stat st {};
    if (folder.empty() || ::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return kUnableToCreateFolder + folder;
    if (IsOnExaminedDisk(session, folder)) return kDestinationOnExaminedDisk + folder;
    if (OnMountOfImage(ExaminedPath(session), st)) return kDestinationOnMountOfImage + folder;
    return "";
}

}  // namespace salvora
