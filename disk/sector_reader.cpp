#include "disk/sector_reader.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include "base/text.h"

namespace salvora {

namespace {

// Set by QuietBadSectors on its thread.
thread_local bool quietBadSectors = false;

std::string FloppyName() {
    std::string name = kFloppyDeviceName;
    // Drive letter in upper case.
    for (char& c : name)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return name;
}

// A device that cannot be opened is normally just absent; one that exists
// but may not be read (a disk of the "disk" group, the program started
// without sudo) would otherwise look like an empty disk. Say so, once per
// device.
void ReportIfNoPermission(Session& session, const BlockSourceProvider* provider, const std::string& path) {
    AccessRefusal why = provider ? provider->Refusal(path) : AccessRefusal::None;
    if (why == AccessRefusal::None) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            ::close(fd);
            return;
        }
        if (!IsRightsError(errno)) return;
        why = AccessRefusal::NoRights;
    }
    if (session.disk.FirstDenial(path))
        session.window.MessageBox(NoPermissionMessage(path, why), kAppCaption, kErrorBox);
}

bool ReadWhole(BlockSource& src, std::uint64_t offset, std::uint8_t* out, std::size_t len) {
    return src.ReadAt(offset, out, len) == static_cast<ssize_t>(len);
}

std::shared_ptr<BlockSource> SourceOf(Session& session, const std::string& deviceName) {
    static const std::string floppy = FloppyName();
    const std::string& logical = session.state.FloppySelected() ? floppy : deviceName;
    // Opened outside the map's lock: opening a dying device can take long,
    // and the window's thread resolves names too.
    std::string path;
    auto provider = session.disk.Route(logical, path);
    if (path.empty()) return nullptr;
    std::shared_ptr<BlockSource> src = provider ? provider->Open(path) : nullptr;
    if (!src) ReportIfNoPermission(session, provider.get(), path);
    return src;
}

}  // namespace

bool IsRightsError(int error) { return error == EACCES || (error == EPERM && ::geteuid() != 0); }

std::string NoPermissionMessage(const std::string& devicePath, AccessRefusal why) {
    const std::string groupAdvice =
        "or add your user to the \"disk\" group (sudo usermod -aG disk $USER) and log in again.";
    switch (why) {
        case AccessRefusal::NotAuthorized:
            return "Cannot read " + devicePath +
                   ": reading it was not allowed (the administrator's password was not given).\nChoose the disk "
                   "again (on the command line, run the command again) and give the password when the system asks "
                   "for it, or run the program as root (with sudo).";
        case AccessRefusal::NoService:
            return "Cannot read " + devicePath +
                   ": permission denied, and udisks2, the service that lets a user read a disk after giving the "
                   "administrator's password, is not running.\nInstall it (sudo apt install udisks2), or run the "
                   "program as root (with sudo), " + groupAdvice;
        case AccessRefusal::Failed:
            return "Cannot read " + devicePath +
                   ": permission denied, and udisks2 could not open it for reading.\nRun the program as root (with "
                   "sudo), " + groupAdvice;
        case AccessRefusal::None:
        case AccessRefusal::NoRights: break;
    }
    return "Cannot read " + devicePath +
           ": permission denied.\nReading a disk needs the rights to open it: run the program as root (with sudo), " +
           groupAdvice;
}

namespace {

// ReadSectors, noting in `unread` (when given) every sector that did not
// read and zeroing it in the buffer.
int ReadNoting(Session& session, const std::string& deviceName, std::uint64_t lba, std::uint32_t count, void* buffer,
               SectorRanges* unread) {
    auto* out = static_cast<std::uint8_t*>(buffer);
    auto lost = [&](std::uint32_t from, std::uint32_t n) {
        if (!unread || n == 0) return;
        AppendSectors(*unread, lba + from, n);
        std::memset(out + std::size_t(from) * kSectorSize, 0, std::size_t(n) * kSectorSize);
    };
    DiskAccess& access = session.disk;
    if (count == 0) return 1;
    if (access.AccessMethod.load() != 'N') {
        lost(0, count);
        return 0;
    }

    std::shared_ptr<BlockSource> src = SourceOf(session, deviceName);
    if (!src) {
        lost(0, count);
        return 0;
    }

    const std::uint64_t bytes = std::uint64_t(count) * kSectorSize;
    const std::uint64_t offset = lba * kSectorSize;
    const std::uint64_t size = src->Size();
    // The last sector of an image that ends inside it is read padded with
    // zeros, as the whole sector.
    const std::uint64_t paddedSize = size % kSectorSize ? size - size % kSectorSize + kSectorSize : size;

    // A run reaching past the end: nothing there can be salvaged, so no
    // prompt; the missing part reads as zeros and the read counts as failed.
    if (lba > paddedSize / kSectorSize || offset + bytes > paddedSize || offset / kSectorSize != lba) {
        std::uint64_t avail = (offset < size && offset / kSectorSize == lba) ? size - offset : 0;
        if (avail > bytes) avail = bytes;
        if (avail > 0 && src->ReadAt(offset, out, avail) < 0) {
            std::memset(out, 0, avail);
            avail = 0;
        }
        std::memset(out + avail, 0, bytes - avail);
        const auto whole = static_cast<std::uint32_t>((avail + kSectorSize - 1) / kSectorSize);
        lost(whole, count - whole);
        return 0;
    }
    if (offset + bytes > size) {
        // Ends in the padding: what the image holds, then zeros.
        const std::uint64_t avail = size - offset;
        if (src->ReadAt(offset, out, avail) == static_cast<ssize_t>(avail)) {
            std::memset(out + avail, 0, bytes - avail);
            return 1;
        }
        std::memset(out, 0, bytes);
        lost(0, count);
        return 0;
    }

    if (ReadWhole(*src, offset, out, bytes)) return 1;

    int policy = quietBadSectors ? static_cast<int>(BadSectorAnswer::SkipAll) : access.BadSectorPolicy.load();
    if (policy != static_cast<int>(BadSectorAnswer::RetryAll) && policy != static_cast<int>(BadSectorAnswer::SkipAll)) {
        policy = static_cast<int>(session.window.AskBadSector());
        access.BadSectorPolicy.store(policy);
    }
    if (policy == static_cast<int>(BadSectorAnswer::Retry) || policy == static_cast<int>(BadSectorAnswer::RetryAll)) {
        // Salvage sector by sector; a sector that still fails keeps what the
        // buffer held.
        std::uint8_t one[kSectorSize];
        for (std::uint32_t i = 0; i < count; ++i) {
            if (session.StopRequested()) {
                lost(i, count - i);
                break;
            }
            if (ReadWhole(*src, offset + std::uint64_t(i) * kSectorSize, one, kSectorSize))
                std::memcpy(out + std::size_t(i) * kSectorSize, one, kSectorSize);
            else
                lost(i, 1);
        }
    } else {
        lost(0, count);
    }
    return 0;
}

}  // namespace

QuietBadSectors::QuietBadSectors() : outer_(quietBadSectors) { quietBadSectors = true; }

QuietBadSectors::~QuietBadSectors() { quietBadSectors = outer_; }

int ReadSectors(Session& session, const std::string& deviceName, std::uint64_t lba, std::uint32_t count,
                void* buffer) {
    return ReadNoting(session, deviceName, lba, count, buffer, nullptr);
}

int ReadSectorsNoting(Session& session, std::uint64_t lba, std::uint32_t count, void* buffer, SectorRanges& unread) {
    return ReadNoting(session, session.CurrentDevice(), lba, count, buffer, &unread);
}

int ReadSectors(Session& session, std::uint64_t lba, std::uint32_t count, void* buffer) {
    return ReadSectors(session, session.CurrentDevice(), lba, count, buffer);
}

bool ReadSectorsAtOnce(Session& session, std::uint64_t lba, std::uint32_t count, void* buffer) {
    if (session.disk.AccessMethod.load() != 'N' || count == 0) return false;
    std::shared_ptr<BlockSource> src = SourceOf(session, session.CurrentDevice());
    if (!src || lba > UINT64_MAX / kSectorSize - count) return false;
    const std::uint64_t offset = lba * kSectorSize, bytes = std::uint64_t(count) * kSectorSize;
    if (offset + bytes > src->Size()) return false;
    return ReadWhole(*src, offset, static_cast<std::uint8_t*>(buffer), bytes);
}

std::uint64_t DeviceSectorCount(Session& session, const std::string& deviceName) {
    std::shared_ptr<BlockSource> src = SourceOf(session, deviceName);
    if (!src) return 0;
    const std::uint64_t size = src->Size();
    return size / kSectorSize + (size % kSectorSize ? 1 : 0);
}

std::uint64_t CurrentDiskSectors(Session& session) { return DeviceSectorCount(session, session.CurrentDevice()); }

}  // namespace salvora
