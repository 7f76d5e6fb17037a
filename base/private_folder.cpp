/*
 * Makes a private temporary folder on the first request and a numbered subfolder in it for each
 * call. The mutex guards the path and the counter, and the destructor removes the whole tree.
 */
#include "base/private_folder.h"

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <vector>

namespace salvora {

PrivateFolder::~PrivateFolder() { Remove(); }

std::string PrivateFolder::NewFolder(const std::string& base) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (path_.empty()) {
        std::string dir = base;
        if (dir.empty()) {
            const char* tmp = std::getenv("TMPDIR");
            dir = tmp && *tmp ? tmp : "/tmp";
        }
        while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
        std::string pattern = dir + "/salvora-XXXXXX";
        // mkdtemp writes the chosen name over the X's, so it needs a writable, NUL-terminated
        // copy.
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        if (!::mkdtemp(buf.data())) return "";
        path_ = buf.data();
    }
    // Inside a folder only this user may enter, a plain mkdir is safe.
    for (int tries = 0; tries < 1000; ++tries) {
        // The counter also advances after a failed mkdir, so the next try uses another name.
        const std::string sub = path_ + "/" + std::to_string(++next_);
        if (::mkdir(sub.c_str(), 0700) == 0) return sub;
    }
    return "";
}

std::string PrivateFolder::Path() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return path_;
}

void PrivateFolder::Remove() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (path_.empty()) return;
    std::error_code ec;
    // The error_code form reports failures without throwing a filesystem error, which matters as
    // the destructor calls this.
    std::filesystem::remove_all(path_, ec);
    path_.clear();
}

}  // namespace salvora
