#include "base/block_source.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace salvora {

std::shared_ptr<FileBlockSource> FileBlockSource::OpenReadOnly(const std::string& path) {
    // The examined disk is never opened for writing.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st {};
    std::uint64_t size = 0;
    if (::fstat(fd, &st) == 0) {
        if (S_ISBLK(st.st_mode)) {
            std::uint64_t bytes = 0;
            if (::ioctl(fd, BLKGETSIZE64, &bytes) == 0) size = bytes;
        } else if (S_ISREG(st.st_mode)) {
            size = static_cast<std::uint64_t>(st.st_size);
        } else {
            off_t end = ::lseek(fd, 0, SEEK_END);
            if (end > 0) size = static_cast<std::uint64_t>(end);
        }
    }
    return std::shared_ptr<FileBlockSource>(new FileBlockSource(fd, size));
}

FileBlockSource::~FileBlockSource() { ::close(fd_); }

ssize_t FileBlockSource::ReadAt(std::uint64_t offset, void* buffer, std::size_t len) {
    auto* out = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < len) {
        ssize_t n = ::pread(fd_, out + done, len - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) break;  // end of the device or image
        done += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

std::shared_ptr<BlockSource> FileSourceProvider::Open(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = open_.find(path);
    if (it != open_.end()) return it->second;
    auto src = FileBlockSource::OpenReadOnly(path);
    if (src) open_.emplace(path, src);
    return src;
}

void FileSourceProvider::Forget(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    open_.erase(path);
}

std::uint64_t DeviceSizeBytes(const std::string& path) {
    auto src = FileBlockSource::OpenReadOnly(path);
    return src ? src->Size() : 0;
}

}  // namespace salvora
