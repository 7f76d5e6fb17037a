/*
 * Hands out one shared block source per device or image, opening it directly where that is allowed
 * and through the opener where permission is lacking. Open tries its two maps first, then queues
 * on asking_, looks again and only then opens or asks. Both maps are guarded by mutex_, which is
 * released during the open and the dialog, so readers of sources already open are not held up.
 * What Open records as refused is what the refusal queries report until it is forgotten.
 */
#include "disk/backup_source.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace salvora {

BackupSourceProvider::Direct BackupSourceProvider::FileSystem() {
    Direct d;
    d.open = [](const std::string& path) -> std::shared_ptr<BlockSource> { return FileBlockSource::OpenReadOnly(path); };
    // stat follows links, so a link to a device counts as one; a path that cannot be examined does
    // not, and nobody is asked about it.
    d.isBlockDevice = [](const std::string& path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 && S_ISBLK(st.st_mode);
    };
    return d;
}

BackupSourceProvider::BackupSourceProvider(std::shared_ptr<BackupOpener> opener, Direct direct)
    : opener_(std::move(opener)), direct_(std::move(direct)) {}

namespace {
// One dialog per device, whatever name leads to it (a relative path, a link
// under /dev/disk/by-id).
std::string Canonical(const std::string& path) {
    char buf[PATH_MAX];
    // A path that cannot be resolved, such as a missing one, serves as its own key.
    return ::realpath(path.c_str(), buf) ? std::string(buf) : path;
}
}  // namespace

std::shared_ptr<BlockSource> BackupSourceProvider::Open(const std::string& given) {
    {
        // Every read comes here: the name as given is looked up first.
        std::lock_guard<std::mutex> lock(mutex_);
        if (auto it = open_.find(given); it != open_.end()) return it->second;
    }
    const std::string path = Canonical(given);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (auto it = open_.find(path); it != open_.end()) return it->second;
        if (refused_.count(path)) {
            errno = EACCES;
            return nullptr;
        }
    }
    std::lock_guard<std::mutex> asking(asking_);
    {
        // Another reader may have asked while this one waited.
        std::lock_guard<std::mutex> lock(mutex_);
        if (auto it = open_.find(path); it != open_.end()) return it->second;
        if (refused_.count(path)) {
            errno = EACCES;
            return nullptr;
        }
    }
    std::shared_ptr<BlockSource> src = direct_.open(path);
    // Saved at once, since later calls may overwrite errno.
    const int error = errno;
    // Other failures, such as a missing file, return with their own errno and are not remembered,
    // so the next call tries again.
    if (!src && (error == EACCES || error == EPERM) && opener_ && direct_.isBlockDevice(path)) {
        BackupOpenResult r = opener_->OpenForBackup(path);
        if (r.fd >= 0) {
            src = FileBlockSource::Adopt(r.fd);
            if (!src) r = {-1, AccessRefusal::Failed, "udisks2 handed over a descriptor that is not read-only"};
        }
        if (!src) {
            std::lock_guard<std::mutex> lock(mutex_);
            // None is stored as Failed, because Refusal() answers None for a path without a
            // recorded refusal.
            refused_[path] = {r.refusal == AccessRefusal::None ? AccessRefusal::Failed : r.refusal, r.detail};
            errno = EACCES;
            return nullptr;
        }
    }
    if (!src) {
        errno = error;
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // Stored under both names, so the first lookup succeeds next time for either; emplace leaves
    // an existing entry as it is.
    open_.emplace(path, src);
    open_.emplace(given, src);
    return src;
}

AccessRefusal BackupSourceProvider::Refusal(const std::string& path) const {
    const std::string key = Canonical(path);
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = refused_.find(key);
    return it == refused_.end() ? AccessRefusal::None : it->second.why;
}

std::string BackupSourceProvider::RefusalDetail(const std::string& path) const {
    const std::string key = Canonical(path);
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = refused_.find(key);
    return it == refused_.end() ? std::string() : it->second.detail;
}

// Only refusals go; sources already open stay in use.
void BackupSourceProvider::ForgetRefusals() {
    std::lock_guard<std::mutex> lock(mutex_);
    refused_.clear();
}

}  // namespace salvora
