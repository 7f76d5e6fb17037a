/*
 * Maps backslash-separated key paths onto folders and values onto files, so that two programs can
 * share settings through the file system. Reads, writes and deletions of values get their file
 * from ValueFile, which builds on KeyFolder, so name checks and the choice between the shared root
 * and this run's folder are made in one place. BeginRun has to come before inventory keys are
 * created, because it changes where they resolve and carries nothing over. Copies of a store made
 * after it share the run folder through a shared pointer; a copy made earlier keeps using the
 * root.
 */
#include "disk/inventory_store.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace salvora {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kValueSuffix = ".value";

bool EndsWithSuffix(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// A key name must stay one folder inside its parent, and never be mistaken
// for a value file.
bool UsableKeyName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    if (name.find('/') != std::string_view::npos || name.find('\0') != std::string_view::npos) return false;
    return !EndsWithSuffix(name, kValueSuffix);
}

bool IsDirectory(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A write may take only part of the data, so the loop moves on by what was accepted, and a signal
// that interrupts it is not counted as a failure.
bool WriteAll(int fd, const char* data, std::size_t len) {
    while (len > 0) {
        ssize_t n = ::write(fd, data, len);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        len -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

// A run's inventory folder; removed with the last copy of the store.
struct InventoryStore::RunFolder {
    std::string path;
    // Runs when the last shared pointer goes. The error code overload keeps a failed removal from
    // throwing out of a destructor.
    ~RunFolder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

namespace {

// Folders of runs whose program is gone: "<pid>-XXXXXX" with no such process.
void RemoveEndedRuns(const std::string& runs) {
    std::error_code ec;
    for (fs::directory_iterator it(runs, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const std::size_t dash = name.find('-');
        // A name without a dash, or starting with one, holds no process number and is left alone.
        if (dash == 0 || dash == std::string::npos) continue;
        char* stop = nullptr;
        const long pid = std::strtol(name.c_str(), &stop, 10);
        // The digits must reach exactly to the dash: "123-abcdef" gives 123, while "12x-abcdef"
        // stops at the x and is skipped. Zero and negative numbers must not get through, since
        // kill would take them as process groups.
        if (stop != name.c_str() + dash || pid <= 0) continue;
        // Signal 0 delivers nothing and only tests for the process. Only ESRCH proves it gone;
        // EPERM means it runs under another user, so its folder stays.
        if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        std::error_code removeEc;
        fs::remove_all(it->path(), removeEc);
    }
}

}  // namespace

InventoryStore::InventoryStore() : root_(DefaultRoot()) {}

bool InventoryStore::BeginRun() {
    if (run_) return true;
    if (root_.empty()) return false;
    const std::string runs = root_ + "/runs";
    std::error_code ec;
    // The error is not looked at here, because mkdtemp below fails when the folder is absent.
    fs::create_directories(runs, ec);
    RemoveEndedRuns(runs);
    std::string pattern = runs + "/" + std::to_string(::getpid()) + "-XXXXXX";
    if (!::mkdtemp(pattern.data())) return false;
    // Made only once the folder exists, so the destructor never has a folder to remove that this
    // run did not create. mkdtemp has by now replaced the X characters in pattern with the real
    // name.
    run_ = std::make_shared<RunFolder>();
    run_->path = pattern;
    return true;
}

std::string InventoryStore::InventoryRoot() const { return run_ ? run_->path : root_; }

InventoryStore::InventoryStore(std::string root) : root_(std::move(root)) {}

std::string InventoryStore::DefaultRoot() {
    const char* explicitRoot = std::getenv("SALVORA_REGISTRY");
    if (explicitRoot && *explicitRoot) return explicitRoot;
    // XDG asks to ignore a relative XDG_STATE_HOME.
    const char* state = std::getenv("XDG_STATE_HOME");
    std::string base;
    if (state && state[0] == '/') {
        base = state;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || !*home) return {};
        base = std::string(home) + "/.local/state";
    }
    return base + "/SalvoraDataRetriever/registry";
}

std::string InventoryStore::KeyFolder(std::string_view keyPath) const {
    if (root_.empty()) return {};
    // The inventory's keys are this run's own once it has begun.
    const std::string_view inventory = inventory_keys::kInventory;
    // The prefix must end at a key boundary: "QELM\Tarn" and "QELM\Tarn\Size" belong to the
    // inventory, but "QELM\TarnX" does not and stays in the root.
    const bool ofInventory = keyPath.substr(0, inventory.size()) == inventory &&
                             (keyPath.size() == inventory.size() || keyPath[inventory.size()] == '\\');
    std::string folder = run_ && ofInventory ? run_->path : root_;
    std::size_t pos = 0;
    // Position equal to the length is still examined, so a trailing backslash, as in "QELM\",
    // yields an empty last part and the path is refused. An empty key path skips the loop and
    // means the root folder itself. After BeginRun, "QELM\Tarn\Size" becomes the run folder plus
    // "/QELM/Tarn/Size".
    while (pos <= keyPath.size() && !keyPath.empty()) {
        std::size_t next = keyPath.find('\\', pos);
        std::string_view part = keyPath.substr(pos, next == std::string_view::npos ? std::string_view::npos : next - pos);
        if (!UsableKeyName(part)) return {};
        folder += '/';
        folder += part;
        if (next == std::string_view::npos) break;
        pos = next + 1;
    }
    return folder;
}

std::string InventoryStore::ValueFile(std::string_view keyPath, std::string_view valueName) const {
    // "." and ".." need no check here, unlike in key names, since the suffix turns them into
    // ordinary file names.
    if (valueName.find('/') != std::string_view::npos || valueName.find('\0') != std::string_view::npos) return {};
    std::string folder = KeyFolder(keyPath);
    if (folder.empty()) return {};
    return folder + "/" + std::string(valueName) + std::string(kValueSuffix);
}

bool InventoryStore::OpenKey(std::string_view keyPath, KeyAccess access) const {
    std::string folder = KeyFolder(keyPath);
    if (!IsDirectory(folder)) return false;
    const bool wantRead = access == KeyAccess::Read || access == KeyAccess::Full;
    const bool wantWrite = access == KeyAccess::SetValue || access == KeyAccess::Full;
    const bool wantDelete = access == KeyAccess::Delete || access == KeyAccess::Full;
    if (wantRead && ::access(folder.c_str(), R_OK | X_OK) != 0) return false;
    if (wantWrite && ::access(folder.c_str(), W_OK | X_OK) != 0) return false;
    // Removing a folder changes its parent, so the rights that count are the parent's. Subkeys are
    // not looked for here, so DeleteKey may still refuse a key that opens for deletion.
    if (wantDelete) {
        if (keyPath.empty()) return false;  // the root itself is never deleted
        std::string parent = fs::path(folder).parent_path().string();
        if (::access(parent.c_str(), W_OK | X_OK) != 0) return false;
    }
    return true;
}

bool InventoryStore::CreateKey(std::string_view keyPath) const {
    std::string folder = KeyFolder(keyPath);
    if (folder.empty()) return false;
    std::error_code ec;
    fs::create_directories(folder, ec);
    // The folder itself decides the result, so a key that already existed counts as success.
    return IsDirectory(folder);
}

bool InventoryStore::DeleteKey(std::string_view keyPath) const {
    if (keyPath.empty()) return false;
    std::string folder = KeyFolder(keyPath);
    if (!IsDirectory(folder)) return false;
    std::error_code ec;
    // Files are gathered first and removed only after the whole folder has been listed, so a key
    // found to have a subkey loses none of its values.
    std::vector<fs::path> files;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeEc;
        if (it->is_directory(typeEc)) return false;  // subkeys must go first
        files.push_back(it->path());
    }
    if (ec) return false;
    for (const auto& f : files) fs::remove(f, ec);
    // Failed removals above need no check of their own: rmdir refuses a folder that is not empty.
    return ::rmdir(folder.c_str()) == 0;
}

bool InventoryStore::DeleteValue(std::string_view keyPath, std::string_view valueName) const {
    std::string file = ValueFile(keyPath, valueName);
    return !file.empty() && ::unlink(file.c_str()) == 0;
}

bool InventoryStore::SetString(std::string_view keyPath, std::string_view valueName, std::string_view text) const {
    std::string file = ValueFile(keyPath, valueName);
    std::string folder = KeyFolder(keyPath);
    if (file.empty() || !IsDirectory(folder)) return false;
    // The temporary file lies in the key's own folder, because rename cannot cross file systems.
    // Its name lacks the value suffix, so ValueFile never resolves to it.
    std::string tmpl = folder + "/.tmp-XXXXXX";
    int fd = ::mkstemp(tmpl.data());
    if (fd < 0) return false;
    std::string bytes(text);
    bytes.push_back('\0');
    bool ok = WriteAll(fd, bytes.data(), bytes.size());
    // close comes first in the expression so that the descriptor is released even after a failed
    // write; an error it reports also keeps the old value in place.
    ok = (::close(fd) == 0) && ok;
    // The rename makes the new value appear whole or not at all.
    if (ok && ::rename(tmpl.c_str(), file.c_str()) == 0) return true;
    ::unlink(tmpl.c_str());
    return false;
}

std::optional<std::vector<char>> InventoryStore::QueryValue(std::string_view keyPath, std::string_view valueName,
                                                            std::size_t maxBytes) const {
    std::string file = ValueFile(keyPath, valueName);
    if (file.empty()) return std::nullopt;
    // A value file that is a symbolic link is not followed and reads as missing.
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    // Checked on the open descriptor, so the answer concerns the very file that is read, even if a
    // rename replaces the value meanwhile. A size equal to maxBytes passes.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > maxBytes) {
        ::close(fd);
        return std::nullopt;
    }
    // One byte more than allowed tells a value that grew since the fstat.
    std::vector<char> data(maxBytes + 1);
    std::size_t got = 0;
    while (got < data.size()) {
        ssize_t n = ::read(fd, data.data() + got, data.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (got > maxBytes) return std::nullopt;
    data.resize(got);
    return data;
}

std::string ReadRegistryText(const InventoryStore& root, std::string_view keyPath, std::string_view valueName) {
    auto value = root.QueryValue(keyPath, valueName, kRegistryTextBuffer);
    if (!value) return {};
    // A value stored without its zero byte ends with the value itself.
    std::string text;
    for (char c : *value) {
        if (c == '\0') break;
        text.push_back(c);
    }
    return text;
}

std::string DiskValueName(int diskNumber) { return "Disk" + std::to_string(diskNumber); }

}  // namespace salvora
