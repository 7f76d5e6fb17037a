/*
 * Opens disks and image files read-only and reads bytes from them at given offsets. Both
 * OpenReadOnly and Adopt check the descriptor itself for its type, learn the size once and hand
 * the descriptor to a FileBlockSource, which closes it at the end. FileSourceProvider keeps one
 * shared source per path under its mutex, so repeated opens reuse a descriptor. CheckDiskPath
 * first sorts a path by stat and opens it only when it is a regular file or a block device.
 */
#include "base/block_source.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace salvora {

namespace {
// Bytes of a block device or a regular file.
std::uint64_t SizeOf(int fd, const struct stat& st) {
    if (!S_ISBLK(st.st_mode)) return static_cast<std::uint64_t>(st.st_size);
    std::uint64_t bytes = 0;
    // A failed ioctl counts as size 0, and DiskPathCheck::Usable turns down a block device of that
    // size.
    return ::ioctl(fd, BLKGETSIZE64, &bytes) == 0 ? bytes : 0;
}
}  // namespace

std::shared_ptr<FileBlockSource> FileBlockSource::OpenReadOnly(const std::string& path) {
    // The examined disk is never opened for writing. O_NONBLOCK keeps the
    // open of a FIFO from waiting; the type is checked on the descriptor.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return nullptr;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !(S_ISBLK(st.st_mode) || S_ISREG(st.st_mode))) {
        // close may change errno, and CheckDiskPath reads errno after a failed open, so it is
        // saved first.
        const int saved = errno;
        ::close(fd);
        errno = saved ? saved : ENODEV;
        return nullptr;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return std::shared_ptr<FileBlockSource>(new FileBlockSource(fd, SizeOf(fd, st)));
}

std::shared_ptr<FileBlockSource> FileBlockSource::Adopt(int fd) {
    if (fd < 0) return nullptr;
    struct stat st {};
    const int flags = ::fcntl(fd, F_GETFL);
    // Nothing that could write the examined disk is kept.
    if (flags < 0 || (flags & O_ACCMODE) != O_RDONLY || ::fstat(fd, &st) != 0 ||
        !(S_ISBLK(st.st_mode) || S_ISREG(st.st_mode))) {
        ::close(fd);
        // Set after close, so that close cannot replace it.
        errno = EBADF;
        return nullptr;
    }
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    return std::shared_ptr<FileBlockSource>(new FileBlockSource(fd, SizeOf(fd, st)));
}

FileBlockSource::~FileBlockSource() { ::close(fd_); }

ssize_t FileBlockSource::ReadAt(std::uint64_t offset, void* buffer, std::size_t len) {
    auto* out = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < len) {
        // pread may deliver less than asked: with len 4096 and 1024 bytes delivered, the next turn
        // asks for 3072 bytes at offset + 1024.
        ssize_t n = ::pread(fd_, out + done, len - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            // An error after some bytes were read still gives -1; the count so far is not
            // reported.
            return -1;
        }
        if (n == 0) break;  // end of the device or image
        done += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

std::shared_ptr<BlockSource> FileSourceProvider::Open(const std::string& path) {
    // Held during the open as well, so two threads asking for one path at once share a single
    // descriptor.
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = open_.find(path);
    if (it != open_.end()) return it->second;
    auto src = FileBlockSource::OpenReadOnly(path);
    // A failure is not remembered, so the next call tries the path again.
    if (src) open_.emplace(path, src);
    return src;
}

void FileSourceProvider::Forget(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Drops only the provider's reference: the descriptor stays open while a caller still holds
    // the source.
    open_.erase(path);
}

std::uint64_t DeviceSizeBytes(const std::string& path) {
    auto src = FileBlockSource::OpenReadOnly(path);
    return src ? src->Size() : 0;
}

DiskPathCheck CheckDiskPath(const std::string& path, BlockSourceProvider* provider) {
    DiskPathCheck c;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        c.error = errno;
        c.kind = errno == ENOENT || errno == ENOTDIR ? DiskPathKind::Missing : DiskPathKind::Unreadable;
        return c;
    }
    if (S_ISDIR(st.st_mode)) c.kind = DiskPathKind::Folder;
    else if (S_ISFIFO(st.st_mode)) c.kind = DiskPathKind::Fifo;
    else if (S_ISSOCK(st.st_mode)) c.kind = DiskPathKind::Socket;
    else if (S_ISCHR(st.st_mode)) c.kind = DiskPathKind::CharacterDevice;
    else if (S_ISREG(st.st_mode)) c.kind = DiskPathKind::Image;
    else if (S_ISBLK(st.st_mode)) c.kind = DiskPathKind::BlockDevice;
    else c.kind = DiskPathKind::OtherKind;
    if (c.kind != DiskPathKind::Image && c.kind != DiskPathKind::BlockDevice) return c;

    // c.kind becomes Unreadable when the open fails, but the choice to ask the provider for its
    // refusal still needs the kind found by stat.
    const DiskPathKind kind = c.kind;
    std::shared_ptr<BlockSource> src;
    if (provider && kind == DiskPathKind::BlockDevice) src = provider->Open(path);
    else src = FileBlockSource::OpenReadOnly(path);
    if (!src) {
        c.error = errno;
        c.kind = DiskPathKind::Unreadable;
        if (provider && kind == DiskPathKind::BlockDevice) c.refusal = provider->Refusal(path);
        if (c.refusal == AccessRefusal::None && (c.error == EACCES || c.error == EPERM))
            c.refusal = AccessRefusal::NoRights;
        return c;
    }
    c.kind = kind;
    c.sizeBytes = src->Size();
    return c;
}

}  // namespace salvora
