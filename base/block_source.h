#pragma once
// The seam below the sector reader: a read-only byte source per device path.
// Production opens block devices and image files with O_RDONLY; tests put
// sources in front that fail chosen sectors.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include <sys/types.h>

namespace salvora {

class BlockSource {
public:
    virtual ~BlockSource() = default;
    // Reads up to len bytes at offset. Returns the bytes delivered (fewer only
    // at the end of the source), or -1 when the medium reports an error.
    virtual ssize_t ReadAt(std::uint64_t offset, void* buffer, std::size_t len) = 0;
    // Size in bytes.
    virtual std::uint64_t Size() const = 0;
};

// Why a device that exists could not be opened for lack of rights, as far as
// the provider knows: told apart because each asks the user for something
// else.
enum class AccessRefusal {
    None,           // not refused (or the provider cannot tell)
    NoRights,       // the user may not open it and nothing could ask for more
    NotAuthorized,  // the administrator's password was asked for and not given
    NoService,      // the service that grants access (udisks2) is not there
    Failed,         // that service failed otherwise
};

class BlockSourceProvider {
public:
    virtual ~BlockSourceProvider() = default;
    // Source for a real path, or nullptr when it cannot be opened.
    virtual std::shared_ptr<BlockSource> Open(const std::string& path) = 0;
    // Why the last Open of path gave nothing, when it was for lack of rights.
    virtual AccessRefusal Refusal(const std::string& /*path*/) const { return AccessRefusal::None; }
};

// pread on a read-only descriptor. pread keeps no file position, so one
// descriptor serves every thread.
class FileBlockSource : public BlockSource {
public:
    // Only regular files and block devices are opened; the open never waits
    // (a FIFO given as a disk would wait for a writer forever).
    static std::shared_ptr<FileBlockSource> OpenReadOnly(const std::string& path);
    // Takes over a descriptor opened elsewhere (handed over by a service):
    // closed and refused unless it is open read-only on a regular file or a
    // block device.
    static std::shared_ptr<FileBlockSource> Adopt(int fd);
    ~FileBlockSource() override;
    ssize_t ReadAt(std::uint64_t offset, void* buffer, std::size_t len) override;
    std::uint64_t Size() const override { return size_; }

private:
    FileBlockSource(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
    int fd_;
    std::uint64_t size_;
};

// Opens each path once and keeps the descriptor for later reads.
class FileSourceProvider : public BlockSourceProvider {
public:
    std::shared_ptr<BlockSource> Open(const std::string& path) override;
    void Forget(const std::string& path);

private:
    std::mutex mutex_;
    std::unordered_map<std::string, std::shared_ptr<BlockSource>> open_;
};

// Size in bytes of a device or image path, 0 when it cannot be opened.
std::uint64_t DeviceSizeBytes(const std::string& path);

// What a path given as a disk is, found without opening anything that could
// wait: only a regular file or a block device is opened, to learn its size.
enum class DiskPathKind { Image, BlockDevice, Missing, Folder, Fifo, Socket, CharacterDevice, OtherKind, Unreadable };
struct DiskPathCheck {
    DiskPathKind kind = DiskPathKind::Missing;
    std::uint64_t sizeBytes = 0;
    int error = 0;  // errno of a failed stat or open
    AccessRefusal refusal = AccessRefusal::None;
    // An image or block device that can be read and holds bytes.
    bool Usable() const {
        // A file shorter than one sector holds nothing a disk could: a 25-byte
        // note is no disk image.
        return (kind == DiskPathKind::Image && sizeBytes >= 512) ||
               (kind == DiskPathKind::BlockDevice && sizeBytes > 0);
    }
};
// With a provider, a block device is opened through it (which may ask for
// the rights to read it, and keeps what it opened for the reads after).
DiskPathCheck CheckDiskPath(const std::string& path, BlockSourceProvider* provider = nullptr);

}  // namespace salvora
