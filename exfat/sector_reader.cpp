/*
 * Reads sectors of an image through a lambda that shares ownership of the opened source.
 */
#include "exfat/sector_reader.h"

#include <memory>

#include "base/block_source.h"

namespace salvora {

ExfatSectorReader ExfatImageReader(const std::string& path) {
    std::shared_ptr<BlockSource> source = FileBlockSource::OpenReadOnly(path);
    if (!source) return {};
    return [source](std::uint64_t lba, std::uint32_t count, std::uint8_t* out) {
        const std::uint64_t bytes = std::uint64_t(count) * 512;
        // Comparing lba first keeps the unsigned subtraction from wrapping; a partial last sector
        // is out of reach.
        if (lba > source->Size() / 512 || source->Size() / 512 - lba < count) return false;
        return source->ReadAt(lba * 512, out, bytes) == static_cast<ssize_t>(bytes);
    };
}

}  // namespace salvora
