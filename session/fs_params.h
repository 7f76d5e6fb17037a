#pragma once
// Geometry of one volume. Sector numbers are absolute LBAs of the disk.
#include <cstdint>
#include <string>

namespace salvora {

struct FsParams {
    std::uint32_t SPF = 0;             // sectors per FAT
    std::uint32_t SPC = 0;             // sectors per cluster
    std::uint32_t RootSectors = 0;     // fixed root directory sectors (FAT16/FAT12)
    std::uint32_t RootStart = 0;       // root sector (FAT16/FAT12) or root cluster (FAT32)
    std::uint32_t ReserveSectors = 0;  // sectors before the first FAT
    std::uint32_t Cluster0Start = 0;   // cluster n begins at Cluster0Start + n * SPC
    std::uint32_t firstFAT = 0;
    std::uint32_t secondFAT = 0;
    std::uint32_t MftStart = 0;          // 0 when not confirmed
    std::uint32_t MftMirrorStart = 0;    // 0 when not confirmed
    std::uint32_t MftRecordSectors = 0;  // 2, 4, 6 or 8
    std::uint32_t IndexRecordSectors = 0;
    std::string FileSystem;  // "FAT12", "FAT16", "FAT32" or "NTFS"
};

}  // namespace salvora
