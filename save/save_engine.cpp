#include "save/save_engine.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "disk/le_view.h"
#include "fat/cluster_chain.h"
#include "ntfs/mft_record.h"
#include "save/save_prompts.h"
#include "scan/session.h"
#include "scan/text.h"

namespace salvora {

namespace {

constexpr std::size_t kOutputBuffer = 256 * 1024;

// ---------------------------------------------------------------- names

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

// ---------------------------------------------------------------- paths

struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& o) noexcept : fd(o.fd) { o.fd = -1; }
    Fd& operator=(Fd&& o) noexcept {
        if (this != &o) {
            Reset();
            fd = o.fd;
            o.fd = -1;
        }
        return *this;
    }
    ~Fd() { Reset(); }
    void Reset() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    int Release() {
        int f = fd;
        fd = -1;
        return f;
    }
};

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
    const std::string path = session.state.FloppySelected() ? session.disk.Resolve("\\\\.\\A:")
                                                            : session.disk.Resolve(session.CurrentDevice());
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

// The folder below which every path component came from the disk: the
// destination of a run, the temporary folder outside one.
const std::string& WriteRoot(Session& session, bool inRun) {
    return inRun ? session.save.SaveDestination : session.state.TempFolder;
}

bool DestinationExists(Session& session, const std::string& path, bool inRun) {
    Fd parent;
    std::string leaf;
    if (!OpenParent(WriteRoot(session, inRun), path, false, parent, leaf)) return false;
    struct stat st {};
    return ::fstatat(parent.fd, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// Creates (or empties) the destination file. Refuses a link, anything but a
// regular file, and the examined image or a file on the examined device.
Fd CreateDestination(Session& session, const std::string& path, bool inRun) {
    Fd parent;
    std::string leaf;
    if (!OpenParent(WriteRoot(session, inRun), path, true, parent, leaf)) return Fd();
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
    if (::ftruncate(file.fd, 0) != 0) return Fd();
    const int flags = ::fcntl(file.fd, F_GETFL);
    if (flags >= 0) ::fcntl(file.fd, F_SETFL, flags & ~O_NONBLOCK);
    return file;
}

// Buffered output of one destination file; remembers a failed write.
class DestFile {
public:
    explicit DestFile(Fd fd) : fd_(std::move(fd)) { buf_.reserve(kOutputBuffer); }
    bool Open() const { return fd_.fd >= 0; }
    void Write(const std::uint8_t* data, std::size_t n) {
        if (failed_) return;
        while (n > 0) {
            const std::size_t take = std::min(n, kOutputBuffer - buf_.size());
            buf_.insert(buf_.end(), data, data + take);
            data += take;
            n -= take;
            if (buf_.size() == kOutputBuffer && !Flush()) return;
        }
    }
    // Flushes and closes; false when any write failed.
    bool Close() {
        if (fd_.fd < 0) return !failed_;
        Flush();
        if (::close(fd_.Release()) != 0) failed_ = true;
        return !failed_;
    }
    ~DestFile() { Close(); }

private:
    bool Flush() {
        std::size_t done = 0;
        while (done < buf_.size()) {
            const ssize_t w = ::write(fd_.fd, buf_.data() + done, buf_.size() - done);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                failed_ = true;
                break;
            }
            done += static_cast<std::size_t>(w);
        }
        buf_.clear();
        return !failed_;
    }
    Fd fd_;
    std::vector<std::uint8_t> buf_;
    bool failed_ = false;
};

// Creates the destination; on failure the write-error handling decides
// between skipping the file and stopping the run.
Fd CreateOrReport(Session& session, const std::string& path, bool inRun) {
    Fd fd = CreateDestination(session, path, inRun);
    if (fd.fd < 0) ReportWriteError(session);
    return fd;
}

// Closes the file; a write that failed on the way (a full disk) is reported
// as the creation failure is, never passed off as a saved file.
void Finish(Session& session, DestFile& out) {
    if (!out.Close()) ReportWriteError(session);
}

// ---------------------------------------------------------------- progress

std::int64_t SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string MinSec(std::int64_t seconds) {
    return std::to_string(seconds / 60) + " Min " + std::to_string(seconds % 60) + " Sec";
}

// The file line of the Saving dialog when a file is taken.
void ShowFileTaken(Session& session, const std::string& destPath, const std::string& displayName) {
    SaveProgress& p = session.save.Progress;
    WindowOps& w = session.window;
    w.SetText(savectl::kFilesCount, Dec(p.filesSaved) + " / " + Dec(p.filesToSave));
    w.SetText(savectl::kFilePath, destPath);
    w.SetText(savectl::kFileName, displayName);
}

// The entry checks of a file in a save run; false when it is not to be saved.
bool EntryChecks(Session& session, std::string& destPath, const std::string& displayName, bool isDeleted, bool ntfs) {
    SaveState& save = session.save;
    const int deletedMode = save.Options.DeletedMode;
    if (deletedMode == kExcludeDeleted && isDeleted) return false;
    if (deletedMode == kDeletedOnly && !isDeleted) return false;
    if (DestinationExists(session, destPath, true)) {
        const int answer = save.ReplaceAnswer;
        if (answer == ReplaceSkipAll) return false;
        if (answer == ReplaceRenameAll) {
            // The first free number, so a third file of the same name never
            // replaces the second one's copy.
            const char* tag = ntfs ? ".Oruv" : ".QELM";
            std::string renamed;
            for (unsigned n = 0;; ++n) {
                const std::string suffix = tag + std::to_string(n);
                const std::size_t slash = destPath.rfind('/');
                const std::string folder = slash == std::string::npos ? "" : destPath.substr(0, slash + 1);
                const std::string leaf = slash == std::string::npos ? destPath : destPath.substr(slash + 1);
                renamed = folder + FitComponent(leaf, suffix.size()) + suffix;
                if (!DestinationExists(session, renamed, true) || n == 0xFFFFFFFFu) break;
            }
            destPath = renamed;
        } else if (answer != ReplaceOverwriteAll) {
            if (!ConfirmReplace(session, destPath)) return false;
        }
    }
    ++save.Progress.filesSaved;
    ShowFileTaken(session, destPath, displayName);
    return true;
}

// One chunk of sectors; an unreadable part reads as zeros, never as what the
// buffer held for an earlier chunk.
void ReadChunk(Session& session, std::uint64_t lba, std::uint32_t sectors, std::uint8_t* buf) {
    std::memset(buf, 0, std::size_t(sectors) * 512);
    session.Read(lba, sectors, buf);
}

bool StopFile(SaveProgress& p) {
    if (p.SkipRequested || p.AbortRequested) {
        p.SkipRequested = 0;
        return true;
    }
    return false;
}

// Last sector read of a FAT copy, so a chain does not read its sector once
// per link.
class FatSectorCache {
public:
    explicit FatSectorCache(Session& s) : s_(s) {}
    const std::uint8_t* Get(std::uint64_t lba, std::uint32_t count) {
        if (lba != lba_ || count != count_) {
            std::memset(buf_.data(), 0, buf_.size());
            s_.Read(lba, count, buf_.data());
            lba_ = lba;
            count_ = count;
        }
        return buf_.data();
    }

private:
    Session& s_;
    std::array<std::uint8_t, 1024> buf_{};
    std::uint64_t lba_ = ~0ull;
    std::uint32_t count_ = 0;
};

}  // namespace

// ---------------------------------------------------------------- names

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

// ---------------------------------------------------------------- progress

void UpdateSaveProgress(Session& session, std::uint64_t written, std::uint64_t size) {
    SaveProgress& p = session.save.Progress;
    SaveDisplay& d = session.save.Display;
    WindowOps& w = session.window;
    const auto mbSaved = static_cast<std::int64_t>(p.bytesSaved / 1024 / 1024);
    if (p.bytesToSave == 0) p.bytesToSave = 1;
    const auto mbToSave = static_cast<std::int64_t>(p.bytesToSave / 1024 / 1024);
    if (mbSaved != d.mbSaved) {
        d.mbSaved = mbSaved;
        w.SetText(savectl::kMbSaved, std::to_string(mbSaved) + " MB");
    }
    if (mbToSave != d.mbToSave) {
        d.mbToSave = mbToSave;
        w.SetText(savectl::kMbToSave, std::to_string(mbToSave) + " MB");
    }
    // bytesSaved counts whole chunks, so it may pass the total.
    const int percent = static_cast<int>(std::min<std::uint64_t>(100, p.bytesSaved / p.bytesToSave * 100 +
                                                                          p.bytesSaved % p.bytesToSave * 100 /
                                                                              p.bytesToSave));
    if (percent != d.percent) {
        d.percent = percent;
        w.SetProgress(savectl::kBar, percent);
        w.SetProgressText(savectl::kBar, std::to_string(percent) + "% Completed");
    }
    const std::int64_t elapsed = static_cast<std::int64_t>(std::time(nullptr)) - p.startTime;
    if (elapsed >= 1 && elapsed != d.elapsed) {
        const std::uint64_t rate = p.bytesSaved / static_cast<std::uint64_t>(elapsed);
        if (rate != 0) {
            d.elapsed = elapsed;
            const std::uint64_t left = p.bytesToSave > p.bytesSaved ? p.bytesToSave - p.bytesSaved : 0;
            w.SetText(savectl::kTimeRemaining, MinSec(static_cast<std::int64_t>(left / rate)));
            w.SetText(savectl::kTimeElapsed, MinSec(elapsed));
        }
    }
    // The current file's count moves every chunk: shown a few times a second
    // and when the file is complete.
    const std::int64_t now = SteadyMs();
    if (written >= size || d.currentAtMs < 0 || now - d.currentAtMs >= 100) {
        d.currentAtMs = now;
        w.SetText(savectl::kCurrentFile, Dec64(written) + " / " + Dec64(size));
    }
}

// ---------------------------------------------------------------- FAT

void BuildClusterChain(Session& session, const std::string& fsType, std::uint32_t firstCluster,
                       std::uint32_t fatStart, std::uint32_t expected, ClusterList& chain) {
    chain.Release();
    const bool fat12 = fsType == "FAT12", fat16 = fsType == "FAT16", fat32 = fsType == "FAT32";
    if (!fat12 && !fat16 && !fat32) return;
    AppendCluster(chain, firstCluster);
    if (fatStart == 0) return;
    FatSectorCache cache(session);
    std::uint32_t c = firstCluster;
    // At most `expected` links: a circular chain ends here too.
    for (std::uint32_t link = 0; link < expected; ++link) {
        std::uint32_t next = 0;
        if (fat12) {
            const std::uint64_t byte = std::uint64_t(c) * 3 / 2;
            const std::uint8_t* b = cache.Get(fatStart + std::uint64_t(c) * 3 / 1024, 2);
            const std::size_t at = byte % 512;
            const std::uint32_t pair = b[at] | (std::uint32_t(b[at + 1]) << 8);
            next = (c & 1) ? pair >> 4 : pair & 0x0FFF;
            if (next == 0 || next > 4094) break;
        } else if (fat16) {
            const std::uint8_t* b = cache.Get(fatStart + c / 256, 1);
            next = LeView(b, 512).u16((c % 256) * 2);
            if (next == 0 || next == 0xFFFF) break;
        } else {
            const std::uint8_t* b = cache.Get(fatStart + c / 128, 1);
            next = LeView(b, 512).u32((c % 128) * 4);
            if (next == 0 || next > 0x0FFFFFFE) break;
        }
        AppendCluster(chain, next);
        c = next;
    }
}

void SaveFatFile(Session& session, std::string& destPath, const std::string& displayName, std::uint32_t size,
                 std::uint32_t firstCluster, bool inRun, bool isDeleted) {
    SaveProgress& p = session.save.Progress;
    p.SkipRequested = 0;
    if (inRun && !EntryChecks(session, destPath, displayName, isDeleted, false)) return;
    const FsParams v = session.state.VolumeParams;
    if (v.SPC == 0) return;  // no geometry: nothing can be read
    const std::uint64_t clusterBytes = std::uint64_t(v.SPC) * 512;
    const auto d = static_cast<std::uint32_t>((size + clusterBytes - 1) / clusterBytes);

    // Chain of this file only: Open on the window's thread may run beside a
    // save worker.
    ClusterList chain;
    auto tryFat = [&](std::uint32_t fatStart) {
        BuildClusterChain(session, v.FileSystem, firstCluster, fatStart, d, chain);
        if (chain.size() != d) chain.Release();
        return !chain.empty();
    };
    switch (session.save.Options.ChainMode) {
        case kChainAuto:
            if (!tryFat(v.firstFAT)) tryFat(v.secondFAT);
            break;
        case kChainFat1: tryFat(v.firstFAT); break;
        case kChainFat2: tryFat(v.secondFAT); break;
        default: break;
    }

    DestFile out(CreateOrReport(session, destPath, inRun));
    if (!out.Open()) return;

    const std::uint32_t chunkSectors = v.SPC >= kSaveChunkSectors ? kSaveChunkSectors : 1;
    std::array<std::uint8_t, kSaveChunkSectors * 512> buf{};
    std::uint64_t written = 0;
    for (std::uint64_t i = 0;; ++i) {
        // Without a chain the clusters follow one another; the size bounds the walk.
        const std::uint64_t cluster = chain.empty() ? std::uint64_t(firstCluster) + i : chain[i];
        const std::uint64_t s0 = v.Cluster0Start + std::uint64_t(v.SPC) * cluster;
        for (std::uint32_t k = 0; k < v.SPC; k += chunkSectors) {
            if (StopFile(p)) return Finish(session, out);
            const std::uint32_t n = std::min(chunkSectors, v.SPC - k);
            const std::uint64_t chunk = std::uint64_t(n) * 512;
            ReadChunk(session, s0 + k, n, buf.data());
            const std::uint64_t remaining = size - written;
            if (remaining <= chunk) {
                out.Write(buf.data(), remaining);
                // Counted too, so a finished run reaches its total.
                p.bytesSaved += remaining;
                if (inRun) UpdateSaveProgress(session, size, size);
                return Finish(session, out);
            }
            out.Write(buf.data(), chunk);
            written += chunk;
            p.bytesSaved += chunk;
            if (inRun) UpdateSaveProgress(session, written, size);
        }
        if (!chain.empty() && i + 1 >= chain.size()) return Finish(session, out);
    }
}

// ---------------------------------------------------------------- NTFS

int DecodeFileRuns(std::span<const std::uint8_t> record, std::size_t attributePos, FileRunList& runs) {
    runs.clear();
    LeView view(record);
    const std::size_t end = std::min<std::size_t>(record.size(), kMftRecordBytes);
    if (attributePos >= end) return 0;
    std::size_t pos = attributePos + view.u16(attributePos + 32);
    if (pos >= end) return 0;
    std::int64_t lcn = 0;
    bool first = true;
    while (pos < end) {
        const std::uint8_t h = record[pos];
        if (h == 0) break;
        const std::size_t lenBytes = h & 0x0F, offBytes = h >> 4;
        // A length is 1 to 8 bytes; an offset 0 (sparse) to 8.
        if (lenBytes == 0 || lenBytes > 8 || offBytes > 8 || pos + 1 + lenBytes + offBytes > end) break;
        std::uint64_t length = 0;
        for (std::size_t i = 0; i < lenBytes; ++i) length |= std::uint64_t(record[pos + 1 + i]) << (8 * i);
        FileRun run;
        run.length = length;
        if (offBytes == 0) {
            run.sparse = true;
        } else {
            std::uint64_t raw = 0;
            for (std::size_t i = 0; i < offBytes; ++i) raw |= std::uint64_t(record[pos + 1 + lenBytes + i]) << (8 * i);
            // The first offset is the cluster itself; later ones are signed steps.
            if (!first && offBytes < 8 && ((raw >> (8 * offBytes - 1)) & 1)) raw |= ~0ull << (8 * offBytes);
            const auto delta = static_cast<std::int64_t>(raw);
            if (first) {
                lcn = delta;
            } else if ((delta > 0 && lcn > INT64_MAX - delta) || (delta < 0 && lcn < INT64_MIN - delta)) {
                break;
            } else {
                lcn += delta;
            }
            if (lcn < 0) break;
            run.firstCluster = lcn;
            first = false;
        }
        runs.push_back(run);
        pos += 1 + lenBytes + offBytes;
    }
    return 1;
}

void WriteFileRuns(Session& session, const std::string& destPath, const FileRunList& runs, std::uint32_t size,
                   bool inRun) {
    SaveProgress& p = session.save.Progress;
    const FsParams v = session.state.VolumeParams;
    DestFile out(CreateOrReport(session, destPath, inRun));
    if (!out.Open()) return;
    if (v.SPC == 0) return Finish(session, out);
    const std::uint32_t chunkSectors = v.SPC >= kSaveChunkSectors ? kSaveChunkSectors : 1;
    std::array<std::uint8_t, kSaveChunkSectors * 512> buf{};
    std::uint64_t written = 0;
    for (const FileRun& run : runs) {
        for (std::uint64_t i = 0; i < run.length; ++i) {
            const std::uint64_t s0 = v.Cluster0Start + std::uint64_t(v.SPC) * (std::uint64_t(run.firstCluster) + i);
            for (std::uint32_t k = 0; k < v.SPC; k += chunkSectors) {
                if (StopFile(p)) return Finish(session, out);
                const std::uint32_t sectors = std::min(chunkSectors, v.SPC - k);
                const std::uint64_t chunk = std::uint64_t(sectors) * 512;
                if (run.sparse)
                    buf.fill(0);
                else
                    ReadChunk(session, s0 + k, sectors, buf.data());
                const std::uint64_t n = std::min<std::uint64_t>(chunk, size - written);
                out.Write(buf.data(), n);
                p.bytesSaved += chunk;
                written += n;
                if (inRun) UpdateSaveProgress(session, written, size);
                if (written >= size) return Finish(session, out);
            }
        }
    }
    Finish(session, out);
}

void SaveNtfsFile(Session& session, std::string& destPath, const std::string& displayName, std::uint32_t size,
                  std::uint64_t recordSector, bool inRun, bool isDeleted) {
    SaveProgress& p = session.save.Progress;
    p.SkipRequested = 0;
    if (inRun) {
        if (!EntryChecks(session, destPath, displayName, isDeleted, true)) return;
        UpdateSaveProgress(session, 0, size);
    }
    MftRecordBuffer record{};
    session.Read(recordSector, kMftRecordSectors, record.data());
    ApplyUpdateSequence(record);
    const DataAttribute data = LocateDataAttribute(record);
    if (!data.found || data.location == kDataNone) return;
    if (data.location == kDataResident) {
        const std::size_t at = data.offset + 24;
        if (at + size > 1023) return;
        DestFile out(CreateOrReport(session, destPath, inRun));
        if (!out.Open()) return;
        out.Write(record.data() + at, size);
        p.bytesSaved += 512;
        if (inRun) UpdateSaveProgress(session, size, size);
        return Finish(session, out);
    }
    FileRunList runs;
    if (!DecodeFileRuns(record, data.offset, runs) || runs.empty()) return;
    WriteFileRuns(session, destPath, runs, size, inRun);
}

}  // namespace salvora
