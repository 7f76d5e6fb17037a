#pragma once
// A folder of this user alone (mkdtemp, mode 0700), made on first use and
// removed with everything in it when its owner goes: where Open puts the
// copies it hands to the desktop, so they are neither readable by others,
// nor left behind, nor mixed with another program's files.
#include <mutex>
#include <string>

namespace salvora {

class PrivateFolder {
public:
    PrivateFolder() = default;
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;
    ~PrivateFolder();

    // A new, empty folder inside the private folder, which is made inside
    // `base` (TMPDIR or /tmp when empty) on the first call: each copy gets
    // its own, so two files of one name never replace each other. Empty when
    // it cannot be made.
    std::string NewFolder(const std::string& base);
    // The private folder; empty until made.
    std::string Path() const;
    // Removes it now, with everything in it.
    void Remove();

private:
    mutable std::mutex mutex_;
    std::string path_;
    unsigned next_ = 0;
};

}  // namespace salvora
