#pragma once
// Geometry of one volume. Sector numbers are absolute LBAs of the disk in
// 512-byte units, whatever the volume's own sector size: a volume of
// 4096-byte sectors has its counts scaled here, so every engine reads it as
// it reads any other.
#include <cstdint>
#include <string>

namespace salvora {

struct FsParams {
    std::uint64_t SPF = 0;             // sectors per FAT
    std::uint64_t SPC = 0;             // sectors per cluster
    std::uint64_t RootSectors = 0;     // fixed root directory sectors (FAT16/FAT12)
    std::uint64_t RootStart = 0;       // root sector (FAT16/FAT12) or root cluster (FAT32)
    std::uint64_t ReserveSectors = 0;  // sectors before the first FAT
    std::uint64_t Cluster0Start = 0;   // cluster n begins at Cluster0Start + n * SPC (modulo 2^64)
    std::uint64_t firstFAT = 0;
    std::uint64_t secondFAT = 0;
    std::uint64_t MftStart = 0;          // 0 when not confirmed
    std::uint64_t MftMirrorStart = 0;    // 0 when not confirmed
    std::uint64_t MftRecordSectors = 0;  // 2 (1024-byte records) to 8 (4096-byte records)
    std::uint64_t IndexRecordSectors = 0;
    std::string FileSystem;  // "FAT12", "FAT16", "FAT32" or "NTFS"
    std::uint32_t BytesPerSector = 512;  // the volume's own logical sector size
};

}  // namespace salvora
