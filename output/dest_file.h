#pragma once
// Writing recovered files: names from the disk made into harmless path
// components, folders and files created below a root without ever following
// a link, and never onto the disk being examined.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

namespace salvora {

struct Session;

// Longest name of one path component on this platform, in bytes.
inline constexpr std::size_t kMaxComponentBytes = 255;

// An owned file descriptor.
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

// A name read from the disk as one harmless path component: "", "." and ".."
// are replaced, '/' and NUL bytes become '_', and a name longer than the
// platform allows is cut at a character boundary and marked with "~" and a
// hash of the whole name (extension kept), so two long names stay apart.
std::string SafeComponent(std::string_view name);
// Cuts a component to kMaxComponentBytes as SafeComponent does, keeping room
// for `reserve` more bytes.
std::string FitComponent(std::string_view name, std::size_t reserve = 0);
// `folder` + '/' + `name` without doubling a trailing slash.
std::string JoinPath(const std::string& folder, std::string_view name);

// Creates every folder along path, ignoring failures. The part below
// `trustedRoot` (when path lies under it) is created component by component
// without following symbolic links.
void CreateFolderChain(const std::string& path, const std::string& trustedRoot = "");

// Whether path exists (as anything, a link included). Below `root` every
// folder is entered without following links.
bool DestinationExists(const std::string& root, const std::string& path);

// Creates (or empties) the file at path, creating its folders below `root`
// without following links. Refuses a link, anything but a regular file, and
// the examined image or a file on the examined device. Fd() on failure.
Fd CreateDestination(Session& session, const std::string& root, const std::string& path);

// Buffered output of one destination file; remembers a failed write.
class DestFile {
public:
    static constexpr std::size_t kBufferBytes = 1024 * 1024;
    explicit DestFile(Fd fd) : fd_(std::move(fd)) {}
    DestFile(const DestFile&) = delete;
    DestFile& operator=(const DestFile&) = delete;
    ~DestFile() { Close(); }
    bool Open() const { return fd_.fd >= 0; }
    void Write(const std::uint8_t* data, std::size_t n);
    // n zero bytes left as a hole: a sparse file of gigabytes costs nothing
    // to save, and reads back as the zeros it holds.
    void Skip(std::uint64_t n);
    // Flushes and closes; false when any write failed.
    bool Close();

private:
    bool Flush();
    bool WriteOut(const std::uint8_t* data, std::size_t n);
    Fd fd_;
    std::vector<std::uint8_t> buf_;
    std::uint64_t end_ = 0;        // bytes the file holds so far, holes included
    bool holeAtEnd_ = false;      // the last bytes are a hole: the size is set on closing
    bool failed_ = false;
};

// A destination file written under a name of its own beside the final one
// (NAME.partial, or NAME.partial2 ... when that is taken) and given its name
// only when complete: a copy cut short by Stop, by a crash or by a full disk
// never passes for a whole file, and an existing file being replaced stays
// until its replacement is whole.
inline constexpr const char* kPartialSuffix = ".partial";

class PartialFile {
public:
    PartialFile() = default;
    PartialFile(PartialFile&&) noexcept = default;
    PartialFile& operator=(PartialFile&&) noexcept = default;
    ~PartialFile();
    // As CreateDestination for path (folders created below root without
    // following links; the leaf, when present, a regular file that is not
    // the examined disk), but the bytes go to a new partial file beside it.
    static PartialFile Create(Session& session, const std::string& root, const std::string& path);
    bool Open() const { return out_ != nullptr && out_->Open(); }
    DestFile& Out() { return *out_; }
    // Closes the copy and gives it the final name, replacing what was there.
    // False when a write failed or it could not be renamed: the partial
    // file is then removed.
    bool Commit();
    // Closes the copy and keeps it under its partial name; false (and
    // removed) when a write failed.
    bool Keep();
    const std::string& FinalPath() const { return finalPath_; }
    const std::string& PartialPath() const { return partialPath_; }

private:
    void Remove();
    Fd dir_;
    std::string leaf_, partialLeaf_;
    std::string finalPath_, partialPath_;
    std::unique_ptr<DestFile> out_;
};

}  // namespace salvora
