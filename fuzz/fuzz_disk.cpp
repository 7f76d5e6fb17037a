/*
 * Turns fuzzer input into a disk a session can read. ReadSparseDisk draws sector records through
 * InputReader, whose position only moves forward, into a map keyed by sector number. FuzzSession
 * then mounts a block source, such as that disk, as the current one.
 */
#include "fuzz/fuzz_disk.h"

#include <algorithm>
#include <cstring>

namespace salvora::fuzz {

std::uint64_t InputReader::Number(std::size_t width) {
    std::uint64_t v = 0;
    // Stopping at the end leaves the missing high bytes zero: 34 12 read as four bytes gives
    // 0x1234.
    for (std::size_t i = 0; i < width && used_ < bytes_.size(); ++i) v |= std::uint64_t(bytes_[used_++]) << (8 * i);
    return v;
}

std::span<const std::uint8_t> InputReader::Take(std::size_t n) {
    n = std::min(n, Left());
    auto out = bytes_.subspan(used_, n);
    used_ += n;
    return out;
}

ssize_t SparseDisk::ReadAt(std::uint64_t offset, void* buffer, std::size_t len) {
    const std::uint64_t size = Size();
    if (offset >= size) return 0;
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(len, size - offset));
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::size_t done = 0;
    while (done < n) {
        const std::uint64_t at = offset + done;
        const std::size_t inSector = static_cast<std::size_t>(at % 512);
        // Each pass stays within one sector: 100 bytes from offset 500 are copied as 12, then 88.
        const std::size_t k = std::min(n - done, 512 - inSector);
        if (const Sector* s = Find(at / 512))
            std::memcpy(out + done, s->data() + inSector, k);
        else
            std::memset(out + done, 0, k);
        done += k;
    }
    return static_cast<ssize_t>(n);
}

SparseDisk::Sector* SparseDisk::Mutable(std::uint64_t lba) {
    if (lba >= sectors_) return nullptr;
    // A new sector starts zeroed; an existing one keeps its bytes.
    auto it = data_.try_emplace(lba).first;
    return &it->second;
}

const SparseDisk::Sector* SparseDisk::Find(std::uint64_t lba) const {
    auto it = data_.find(lba);
    return it == data_.end() ? nullptr : &it->second;
}

std::shared_ptr<SparseDisk> ReadSparseDisk(InputReader& in, std::uint64_t maxSectors) {
    const std::uint64_t sectors = 1 + in.U32() % std::max<std::uint64_t>(maxSectors, 1);
    auto disk = std::make_shared<SparseDisk>(sectors);
    while (in.Left() > 0) {
        const std::uint64_t lba = in.U32() % sectors;
        const auto bytes = in.Take(512);
        // Never null, since lba was reduced modulo the disk's size.
        SparseDisk::Sector* s = disk->Mutable(lba);
        std::copy(bytes.begin(), bytes.end(), s->begin());
        // Clears what an earlier, longer record for the same sector left behind.
        std::fill(s->begin() + static_cast<std::ptrdiff_t>(bytes.size()), s->end(), 0);
    }
    return disk;
}

FuzzSession::FuzzSession(std::shared_ptr<BlockSource> disk) {
    // The provider ignores the path, so the name mapped below is arbitrary.
    session.disk.SetProvider(std::make_shared<OneSourceProvider>(std::move(disk)));
    session.disk.AccessMethod = 'N';
    session.disk.MapDisk(1, "fuzz-disk");
    session.state.CurrentDisk = 1;
    session.state.SelectedDiskLabel = "Disk1";
}

}  // namespace salvora::fuzz
