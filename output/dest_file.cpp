#include "output/dest_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

#include "output/destination.h"
#include "session/session.h"

namespace salvora {

namespace {

std::uint32_t Fnv1a(std::string_view s) {
    std::uint32_t h = 2166136261u;
    for (unsigned char c : s) h = (h ^ c) * 16777619u;
    return h;
}

// Length of the longest prefix of s within max bytes that ends on a UTF-8
// character boundary.
std::size_t Utf8Prefix(std::string_view s, std::size_t max) {
    if (s.size() <= max) return s.size();
    std::size_t n = max;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    return n;
}

std::string TrimSlashes(std::string s) {
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

std::vector<std::string> SplitComponents(std::string_view rel) {
    std::vector<std::string> parts;
    std::size_t at = 0;
    while (at <= rel.size()) {
        std::size_t slash = rel.find('/', at);
        if (slash == std::string_view::npos) slash = rel.size();
        if (slash > at) parts.emplace_back(rel.substr(at, slash - at));
        at = slash + 1;
    }
    return parts;
}

// The components of path below root, when path lies under it and none of
// them steps up or sideways.
bool ComponentsUnder(const std::string& root, const std::string& path, std::vector<std::string>& parts) {
    if (root.empty()) return false;
    const std::string r = TrimSlashes(root);
    const std::size_t skip = r == "/" ? 1 : r.size() + 1;
    if (path.size() <= skip || path.compare(0, r.size(), r) != 0 || (r != "/" && path[r.size()] != '/')) return false;
    parts = SplitComponents(std::string_view(path).substr(skip));
    if (parts.empty()) return false;
    for (const std::string& p : parts)
        if (p == "." || p == "..") return false;
    return true;
}

// Opens `dir` (a descriptor) / name as a folder, never through a link;
// creates it first when asked.
Fd OpenChildFolder(int dir, const std::string& name, bool create) {
    if (create) ::mkdirat(dir, name.c_str(), 0777);
    return Fd(::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// The folder that holds path's last component, opened, and that component.
// Below root every folder is entered without following links (and created
// when create is set); elsewhere the path is the user's own and is taken as
// the platform resolves it.
bool OpenParent(const std::string& root, const std::string& path, bool create, Fd& parent, std::string& leaf) {
    std::vector<std::string> parts;
    if (ComponentsUnder(root, path, parts)) {
        Fd dir(::open(TrimSlashes(root).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (dir.fd < 0) return false;
        for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
            dir = OpenChildFolder(dir.fd, parts[i], create);
            if (dir.fd < 0) return false;
        }
        parent = std::move(dir);
        leaf = parts.back();
        return true;
    }
    if (path.empty() || path.back() == '/') return false;
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    leaf = slash == std::string::npos ? path : path.substr(slash + 1);
    if (leaf == "." || leaf == "..") return false;
    parent = Fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return parent.fd >= 0;
}

// Identity of the disk being examined, so no destination file can be it.
struct Examined {
    bool known = false;
    bool block = false;
    dev_t dev = 0;
    ino_t ino = 0;
    dev_t rdev = 0;
};

Examined ExaminedDisk(Session& session) {
    const std::string path = ExaminedPath(session);
    Examined e;
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return e;
    e.known = true;
    e.block = S_ISBLK(st.st_mode);
    e.dev = st.st_dev;
    e.ino = st.st_ino;
    e.rdev = st.st_rdev;
    return e;
}

bool IsExamined(const Examined& e, const struct stat& st) {
    if (!e.known) return false;
    if (e.block) return st.st_dev == e.rdev || (S_ISBLK(st.st_mode) && st.st_rdev == e.rdev);
    return st.st_dev == e.dev && st.st_ino == e.ino;
}

}  // namespace

bool DestinationExists(const std::string& root, const std::string& path) {
    Fd parent;
    std::string leaf;
    if (!OpenParent(root, path, false, parent, leaf)) return false;
    struct stat st {};
    return ::fstatat(parent.fd, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// Creates (or empties) the destination file. Refuses a link, anything but a
// regular file, and the examined image or a file on the examined device.
Fd CreateDestination(Session& session, const std::string& root, const std::string& path) {
    Fd parent;
    std::string leaf;
    if (!OpenParent(root, path, true, parent, leaf)) return Fd();
    const Examined examined = ExaminedDisk(session);
    struct stat st {};
    if (::fstat(parent.fd, &st) != 0 || IsExamined(examined, st)) return Fd();
    if (::fstatat(parent.fd, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        (!S_ISREG(st.st_mode) || IsExamined(examined, st)))
        return Fd();
    // Non-blocking so a FIFO without a reader fails instead of hanging.
    Fd file(::openat(parent.fd, leaf.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666));
    if (file.fd < 0) return Fd();
    if (::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode) || IsExamined(examined, st)) return Fd();
    // A new file is empty already; truncating it anyway makes ext4 start its
    // write-back at close, which slows every carve and save.
    if (st.st_size != 0 && ::ftruncate(file.fd, 0) != 0) return Fd();
    const int flags = ::fcntl(file.fd, F_GETFL);
    if (flags >= 0) ::fcntl(file.fd, F_SETFL, flags & ~O_NONBLOCK);
    return file;
}

PartialFile PartialFile::Create(Session& session, const std::string& root, const std::string& path) {
    PartialFile f;
    Fd parent;
    std::string leaf;
    if (!OpenParent(root, path, true, parent, leaf)) return f;
    const Examined examined = ExaminedDisk(session);
    struct stat st {};
    if (::fstat(parent.fd, &st) != 0 || IsExamined(examined, st)) return f;
    if (::fstatat(parent.fd, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        (!S_ISREG(st.st_mode) || IsExamined(examined, st)))
        return f;
    // A new name only: an earlier partial copy, or a recovered file that
    // happens to be named so, is never written over.
    for (unsigned n = 1; n <= 1000; ++n) {
        const std::string suffix = n == 1 ? std::string(kPartialSuffix) : kPartialSuffix + std::to_string(n);
        const std::string name = FitComponent(leaf, suffix.size()) + suffix;
        Fd file(::openat(parent.fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (file.fd < 0) {
            if (errno == EEXIST) continue;
            return f;
        }
        if (::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode) || IsExamined(examined, st)) {
            ::unlinkat(parent.fd, name.c_str(), 0);
            return f;
        }
        const std::size_t slash = path.rfind('/');
        f.dir_ = std::move(parent);
        f.leaf_ = leaf;
        f.partialLeaf_ = name;
        f.finalPath_ = path;
        f.partialPath_ = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + name;
        f.out_ = std::make_unique<DestFile>(std::move(file));
        return f;
    }
    return f;
}

PartialFile::~PartialFile() {
    // Neither committed nor kept: an abandoned copy is not left behind.
    if (out_) Remove();
}

void PartialFile::Remove() {
    if (out_) out_->Close();
    out_.reset();
    if (dir_.fd >= 0 && !partialLeaf_.empty()) ::unlinkat(dir_.fd, partialLeaf_.c_str(), 0);
}

bool PartialFile::Commit() {
    if (!out_) return false;
    if (!out_->Close() || ::renameat(dir_.fd, partialLeaf_.c_str(), dir_.fd, leaf_.c_str()) != 0) {
        Remove();
        return false;
    }
    out_.reset();
    return true;
}

bool PartialFile::Keep() {
    if (!out_) return false;
    if (!out_->Close()) {
        Remove();
        return false;
    }
    out_.reset();
    return true;
}

std::string FitComponent(std::string_view name, std::size_t reserve) {
    const std::size_t limit = kMaxComponentBytes > reserve ? kMaxComponentBytes - reserve : 1;
    if (name.size() <= limit) return std::string(name);
    char mark[16];
    std::snprintf(mark, sizeof mark, "~%08X", Fnv1a(name));
    std::string_view ext;
    const std::size_t dot = name.rfind('.');
    if (dot != std::string_view::npos && dot > 0 && name.size() - dot <= 16) ext = name.substr(dot);
    const std::size_t room = limit > std::strlen(mark) + ext.size() ? limit - std::strlen(mark) - ext.size() : 0;
    std::string out(name.substr(0, Utf8Prefix(name, room)));
    out += mark;
    out += ext;
    if (out.size() > limit) out.resize(Utf8Prefix(out, limit));
    return out;
}

std::string SafeComponent(std::string_view name) {
    if (name.empty()) return "_empty_";
    if (name == ".") return "_dot_";
    if (name == "..") return "_dotdot_";
    std::string out(name);
    for (char& c : out)
        if (c == '/' || c == '\0') c = '_';
    return FitComponent(out);
}

std::string JoinPath(const std::string& folder, std::string_view name) {
    if (folder.empty()) return std::string(name);
    std::string out = folder;
    if (out.back() != '/') out += '/';
    out += name;
    return out;
}

void CreateFolderChain(const std::string& path, const std::string& trustedRoot) {
    std::vector<std::string> parts;
    if (ComponentsUnder(trustedRoot, path, parts) ||
        (!trustedRoot.empty() && TrimSlashes(path) == TrimSlashes(trustedRoot))) {
        CreateFolderChain(TrimSlashes(trustedRoot));
        Fd dir(::open(TrimSlashes(trustedRoot).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        for (const std::string& part : parts) {
            if (dir.fd < 0) return;
            dir = OpenChildFolder(dir.fd, part, true);
        }
        return;
    }
    // Every prefix that ends before a slash, then the whole path.
    for (std::size_t i = 0; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '/') continue;
        if (i == 0) continue;
        ::mkdir(path.substr(0, i).c_str(), 0777);
    }
}

void DestFile::Write(const std::uint8_t* data, std::size_t n) {
    if (failed_) return;
    end_ += n;
    if (n > 0) holeAtEnd_ = false;
    // A piece as large as the buffer goes out as it is once the buffer is empty.
    if (buf_.empty() && n >= kBufferBytes) {
        WriteOut(data, n);
        return;
    }
    while (n > 0) {
        const std::size_t take = std::min(n, kBufferBytes - buf_.size());
        // The buffer grows to what the file needs, up to kBufferBytes: a run
        // of many small files does not take and give back a megabyte each.
        if (buf_.size() + take > buf_.capacity())
            buf_.reserve(std::min(kBufferBytes, std::max(2 * buf_.capacity(), buf_.size() + take)));
        buf_.insert(buf_.end(), data, data + take);
        data += take;
        n -= take;
        if (buf_.size() == kBufferBytes && !Flush()) return;
    }
}

void DestFile::Skip(std::uint64_t n) {
    if (failed_ || n == 0) return;
    if (!Flush()) return;
    if (::lseek(fd_.fd, static_cast<off_t>(n), SEEK_CUR) < 0) {
        failed_ = true;
        return;
    }
    end_ += n;
    holeAtEnd_ = true;
}

bool DestFile::Close() {
    if (fd_.fd < 0) return !failed_;
    Flush();
    if (!failed_ && holeAtEnd_ && ::ftruncate(fd_.fd, static_cast<off_t>(end_)) != 0) failed_ = true;
    if (::close(fd_.Release()) != 0) failed_ = true;
    return !failed_;
}

bool DestFile::WriteOut(const std::uint8_t* data, std::size_t n) {
    std::size_t done = 0;
    while (done < n) {
        const ssize_t w = ::write(fd_.fd, data + done, n - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            failed_ = true;
            break;
        }
        done += static_cast<std::size_t>(w);
    }
    return !failed_;
}

bool DestFile::Flush() {
    if (!buf_.empty()) WriteOut(buf_.data(), buf_.size());
    buf_.clear();
    return !failed_;
}

}  // namespace salvora
