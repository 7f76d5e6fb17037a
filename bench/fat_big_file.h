#pragma once
// The volume of the save benchmarks: FAT32 of 4 KiB clusters at sector 2048
// of an image, holding BIG.BIN of `mb` random megabytes (kept beside it as
// big.bin) and `spareMb` megabytes of free room.
#include <cstdint>
#include <string>

#include "tests/support/image_tools.h"

namespace salvora::testing {

struct FatBigFile {
    static constexpr std::uint32_t kStart = 2048;
    std::string image, source;
    std::uint32_t sectors = 0;

    FatBigFile(const TempDir& dir, long mb, long spareMb)
        : image(dir / "disk.img"), source(dir / "big.bin"),
          sectors(static_cast<std::uint32_t>((mb + spareMb) * 2048)) {
        CreateSparseFile(image, std::uint64_t(kStart + sectors) * 512);
        MakeFat(image, kStart, sectors, 32, "-s 8");
        MustRun("head -c " + std::to_string(mb) + "M /dev/urandom > " + ShellQuote(source));
        MustRun("mcopy -i " + ShellQuote(MtoolsTarget(image, kStart)) + " " + ShellQuote(source) + " ::/BIG.BIN");
    }
};

}  // namespace salvora::testing
