/*
 * Walks down from a device number through sysfs folders, mount sources and backing files,
 * gathering the block folders and files it ends on or passes through. One walker serves one query:
 * the public functions build it, start it at depth 0 and take its result. Its steps call one
 * another recursively and share the set of visited folders, the result and a mount table read at
 * most once. Folders are compared as canonical path strings, so every path must be resolved before
 * it enters the walk.
 */
#include "output/block_topology.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace salvora {

namespace fs = std::filesystem;

namespace {

// Stacks deeper than this (a loop over a file on a loop over a file ...) are
// not met in practice; the bound also ends any cycle a fake tree could make.
constexpr int kMaxDepth = 16;

// Undoes the octal escapes of a mountinfo field ("\040" for a space).
std::string Unescape(std::string_view s) {
    // "\040" gives 0*64 + 4*8 + 0 = 32, a space. A backslash without three octal digits after it
    // is copied unchanged.
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 3 < s.size()) {
            const std::string_view oct = s.substr(i + 1, 3);
            if (oct.size() == 3 && oct.find_first_not_of("01234567") == std::string_view::npos) {
                out += static_cast<char>((oct[0] - '0') * 64 + (oct[1] - '0') * 8 + (oct[2] - '0'));
                i += 3;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

bool ParseMajorMinor(const std::string& text, dev_t& dev) {
    unsigned ma = 0, mi = 0;
    char colon = 0;
    std::istringstream in(text);
    // "8:17" gives makedev(8, 17). On failure `dev` is left untouched.
    if (!(in >> ma >> colon >> mi) || colon != ':') return false;
    dev = makedev(ma, mi);
    return true;
}

std::string DevKey(dev_t dev) { return std::to_string(major(dev)) + ":" + std::to_string(minor(dev)); }

// Resolves symbolic links, so one device reached by different links yields one string; the visited
// set and IsWithin depend on that. Empty means the path could not be resolved.
std::string Canonical(const fs::path& p) {
    std::error_code ec;
    const fs::path c = fs::canonical(p, ec);
    return ec ? std::string() : c.string();
}

std::string FirstLine(const fs::path& p) {
    std::ifstream in(p);
    std::string line;
    if (!in || !std::getline(in, line)) return "";
    return line;
}

bool IsWithin(const std::string& inner, const std::string& outer) {
    if (inner.empty() || outer.empty()) return false;
    // The slash test keeps ".../sda" from containing ".../sdaa", while ".../sda/sda1" does lie
    // within it. The size test comes first so that the index is valid.
    return inner == outer ||
           (inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0 && inner[outer.size()] == '/');
}

class Walker {
public:
    // Only a reference is kept, so `views` must outlive the walker.
    explicit Walker(const SystemViews& views) : views_(views) {}

    // A real device is usually reached twice, by number and by its mount's source; the visited set
    // drops the second arrival. Depth counts calls rather than layers: file system 0, block folder
    // 1, backing file 2, its file system 3.
    void FromFileSystem(dev_t dev, int depth) {
        if (depth > kMaxDepth) return;
        if (major(dev) != 0) {
            const std::string dir = DirOfDevice(dev);
            if (!dir.empty()) FromBlockDir(dir, depth + 1);
        }
        // FUSE, btrfs and other anonymous devices are known only by their
        // mount's source; a real device's mount names it too.
        for (const MountEntry& m : Mounts())
            if (m.device == dev) FromSource(m.source, depth + 1);
    }

    void FromBlockDevice(dev_t rdev, int depth) {
        const std::string dir = DirOfDevice(rdev);
        if (!dir.empty()) FromBlockDir(dir, depth + 1);
    }

    Foundation Take() { return std::move(out_); }

private:
    // The sysfs folder of a device number.
    std::string DirOfDevice(dev_t dev) const { return Canonical(fs::path(views_.sysRoot) / "dev/block" / DevKey(dev)); }

    // The sysfs folder of a device path such as /dev/sdb1 or
    // /dev/mapper/vg-home, found by name; empty for other paths.
    std::string DirOfName(const std::string& path) const {
        const std::string_view prefix = "/dev/";
        if (path.compare(0, prefix.size(), prefix) != 0) return "";
        const std::string rest = path.substr(prefix.size());
        const fs::path classBlock = fs::path(views_.sysRoot) / "class/block";
        // Sysfs lists mapper devices under their kernel names, so the mapper name is looked up in
        // each device's dm/name.
        if (rest.compare(0, 7, "mapper/") == 0) {
            const std::string name = rest.substr(7);
            std::error_code ec;
            for (fs::directory_iterator it(classBlock, ec), end; !ec && it != end; it.increment(ec))
                if (FirstLine(it->path() / "dm/name") == name) return Canonical(it->path());
            return "";
        }
        // Deeper paths such as /dev/disk/by-id/x give an empty result here, and FromSource then
        // falls back to stat.
        if (rest.empty() || rest.find('/') != std::string::npos) return "";
        return Canonical(classBlock / rest);
    }

    void FromSource(const std::string& source, int depth) {
        // Sources that are not absolute paths, such as "tmpfs", end the walk here.
        if (depth > kMaxDepth || source.empty() || source[0] != '/') return;
        const std::string dir = DirOfName(source);
        if (!dir.empty()) return FromBlockDir(dir, depth + 1);
        struct stat st {};
        if (::stat(source.c_str(), &st) != 0) return;
        // st_rdev is the device the node stands for; st_dev would be the file system holding the
        // node.
        if (S_ISBLK(st.st_mode)) return FromBlockDevice(st.st_rdev, depth + 1);
        if (S_ISREG(st.st_mode)) FromFile(st, depth + 1);
    }

    // A file holding a file system or a device: it lies on a file system of
    // its own, which is followed in turn.
    void FromFile(const struct stat& st, int depth) {
        const FileId id{st.st_dev, st.st_ino};
        // A file already recorded is not followed again, which ends a cycle of images lying on
        // each other.
        if (std::find(out_.files.begin(), out_.files.end(), id) != out_.files.end()) return;
        out_.files.push_back(id);
        FromFileSystem(st.st_dev, depth + 1);
    }

    void FromBlockDir(const std::string& dir, int depth) {
        if (depth > kMaxDepth || !seen_.insert(dir).second) return;
        std::error_code ec;
        const fs::path self(dir);
        // A partition's layers are those of the device it divides.
        const bool partition = fs::exists(self / "partition", ec);
        // For a partition md0p1 this is the folder of md0, where the slaves links and the loop
        // entry are looked up.
        const fs::path whole = partition ? self.parent_path() : self;
        bool below = false;
        for (const fs::path& holder : {self, whole}) {
            for (fs::directory_iterator it(holder / "slaves", ec), end; !ec && it != end; it.increment(ec)) {
                const std::string slave = Canonical(it->path());
                if (slave.empty()) continue;
                below = true;
                FromBlockDir(slave, depth + 1);
            }
            ec.clear();
            // On an unpartitioned device both entries are the same folder, so one pass is enough.
            if (holder == whole) break;
        }
        std::string backing = FirstLine(whole / "loop/backing_file");
        // The kernel marks a backing file removed since with this suffix.
        const std::string removed = " (deleted)";
        // "/a.img (deleted)" has 16 characters and loses the last 10, leaving "/a.img".
        if (backing.size() > removed.size() && backing.compare(backing.size() - removed.size(), removed.size(), removed) == 0)
            backing.resize(backing.size() - removed.size());
        if (!backing.empty()) {
            // Set before the stat, so a device with a backing file never counts as a bottom, even
            // when that path cannot be examined.
            below = true;
            struct stat st {};
            if (::stat(backing.c_str(), &st) == 0) FromFile(st, depth + 1);
        }
        // Records the partition itself, not its whole disk, when neither has anything below.
        if (!below) out_.blocks.push_back(dir);
    }

    const std::vector<MountEntry>& Mounts() {
        // The flag, not an empty list, marks the table as read, so an unreadable file is not tried
        // again. FromFileSystem recurses while iterating this vector, which therefore must not
        // change after the first read.
        if (!mountsRead_) {
            mountsRead_ = true;
            std::ifstream in(views_.mountInfo);
            std::stringstream text;
            text << in.rdbuf();
            mounts_ = ParseMountInfo(text.str());
        }
        return mounts_;
    }

    const SystemViews& views_;
    std::vector<MountEntry> mounts_;
    bool mountsRead_ = false;
    std::set<std::string> seen_;
    Foundation out_;
};

}  // namespace

std::vector<MountEntry> ParseMountInfo(std::string_view text) {
    std::vector<MountEntry> out;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        const std::string line(text.substr(at, end - at));
        at = end + 1;
        // id parent major:minor root mount-point options [optional...] - type source super-options
        std::istringstream fields(line);
        std::string id, parent, majmin, root, point;
        if (!(fields >> id >> parent >> majmin >> root >> point)) continue;
        MountEntry m;
        if (!ParseMajorMinor(majmin, m.device)) continue;
        // The number of optional fields varies, so the type and source are found from the
        // separator instead of by position.
        const std::size_t sep = line.find(" - ");
        if (sep == std::string::npos) continue;
        std::istringstream tail(line.substr(sep + 3));
        std::string type, source;
        if (!(tail >> type >> source)) continue;
        // Unescaping waits until the fields are split; an earlier "\040" turned into a space would
        // cut a path in two.
        m.mountPoint = Unescape(point);
        m.fsType = Unescape(type);
        m.source = Unescape(source);
        out.push_back(std::move(m));
    }
    return out;
}

Foundation FoundationOfFileSystem(dev_t dev, const SystemViews& views) {
    Walker w(views);
    w.FromFileSystem(dev, 0);
    return w.Take();
}

Foundation FoundationOfBlockDevice(dev_t rdev, const SystemViews& views) {
    Walker w(views);
    w.FromBlockDevice(rdev, 0);
    return w.Take();
}

// Either may be the outer one. Two partitions of the same disk do not overlap, as neither folder
// contains the other.
bool BlockFoldersOverlap(const std::string& a, const std::string& b) { return IsWithin(a, b) || IsWithin(b, a); }

}  // namespace salvora
