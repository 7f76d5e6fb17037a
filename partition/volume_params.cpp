#include "partition/volume_params.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <optional>

#include "base/le_view.h"
#include "base/text.h"
#include "disk/sector_reader.h"
#include "partition/fat_dir_entry.h"
#include "partition/fs_identify.h"
#include "session/session.h"
#include "window/control_ids.h"

namespace salvora {
namespace {

constexpr std::uint64_t kMax32 = std::numeric_limits<std::uint32_t>::max();

// One sector, cleared before every read: a failed read must never let the
// bytes of an earlier sector pass the checks.
struct Sector {
    std::array<std::uint8_t, kSectorSize> bytes{};
    LeView view() const { return LeView(bytes.data(), bytes.size()); }
};

void ReadOne(Session& session, std::uint64_t lba, Sector& sector) {
    sector.bytes.fill(0);
    ReadSectors(session, lba, 1, sector.bytes.data());
}

bool HasBootSignature(const Sector& s) { return s.bytes[510] == 0x55 && s.bytes[511] == 0xAA; }

bool BeginsWithFile(Session& session, std::uint64_t lba) {
    // The geometry holds 32-bit sector numbers; a sector beyond them cannot
    // be recorded, so it is never confirmed.
    if (lba > kMax32) return false;
    Sector s;
    ReadOne(session, lba, s);
    return s.view().matches(0, "FILE");
}

bool IsClusterSize(std::uint64_t c) { return c >= 1 && c <= 128 && (c & (c - 1)) == 0; }

bool IsMftRecordSize(std::uint64_t m) { return m == 2 || m == 4 || m == 6 || m == 8; }

// cluster * spc + start, or a value past 32 bits when that would overflow.
std::uint64_t ClusterToSector(std::uint64_t cluster, std::uint32_t spc, std::uint64_t start) {
    if (cluster > (std::numeric_limits<std::uint64_t>::max() - start) / std::max<std::uint32_t>(spc, 1))
        return std::numeric_limits<std::uint64_t>::max();
    return cluster * spc + start;
}

bool ValidateFat16(Session& session, std::uint64_t start) {
    Sector boot;
    ReadOne(session, start, boot);
    if (!HasBootSignature(boot)) return false;
    const LeView v = boot.view();
    const std::uint32_t c = v.u8(13), r = v.u16(14), e = v.u16(17), f = v.u16(22);

    Sector fat2;
    ReadOne(session, start + r + f, fat2);
    if (fat2.bytes[0] != 0xF8) return false;
    // A cluster of no sectors puts every cluster on one sector.
    if (c == 0) return false;
    const std::uint64_t rootEnd = start + r + 2ull * f + e / 16;
    if (rootEnd > kMax32) return false;

    FsParams& p = session.state.ComputedParams;
    const auto s32 = static_cast<std::uint32_t>(start);
    p.SPF = f;
    p.SPC = c;
    p.RootSectors = e / 16;
    p.ReserveSectors = r;
    p.firstFAT = s32 + r;
    p.secondFAT = s32 + r + f;
    p.RootStart = s32 + r + 2 * f;
    p.Cluster0Start = static_cast<std::uint32_t>(rootEnd) - 2 * c;
    p.FileSystem = "FAT16";
    return true;
}

bool ValidateFat32(Session& session, std::uint64_t start) {
    FsParams& p = session.state.ComputedParams;
    Sector boot;
    ReadOne(session, start, boot);
    if (!HasBootSignature(boot)) {
        ReadOne(session, start + 6, boot);
        if (!HasBootSignature(boot)) return false;
    }
    std::uint32_t c = 0, r = 0, f = 0;
    auto take = [&] {
        const LeView v = boot.view();
        c = v.u8(13);
        r = v.u16(14);
        f = v.u32(36);
        p.RootStart = v.u32(44);
    };
    take();

    Sector fat2;
    ReadOne(session, start + r + f, fat2);
    if (fat2.bytes[0] != 0xF8) {
        ReadOne(session, start + 6, boot);
        take();
        ReadOne(session, start + r + f, fat2);
        if (fat2.bytes[0] != 0xF8) return false;
    }
    if (c == 0) return false;
    const std::uint64_t dataStart = start + r + 2ull * f;
    if (dataStart > kMax32) return false;

    const auto s32 = static_cast<std::uint32_t>(start);
    p.SPF = f;
    p.SPC = c;
    p.RootSectors = 0;
    p.ReserveSectors = r;
    p.firstFAT = s32 + r;
    p.secondFAT = s32 + r + f;
    p.Cluster0Start = static_cast<std::uint32_t>(dataStart) - 2 * c;
    p.FileSystem = "FAT32";
    return true;
}

bool ValidateNtfs(Session& session, std::uint64_t start, std::uint64_t end) {
    // The volume keeps a copy of its boot sector in its last sector.
    Sector boot;
    bool onBackup = false;
    ReadOne(session, start, boot);
    if (!HasBootSignature(boot)) {
        onBackup = true;
        ReadOne(session, end, boot);
        if (!HasBootSignature(boot)) return false;
    }
    auto switchCopy = [&] {
        onBackup = !onBackup;
        ReadOne(session, onBackup ? end : start, boot);
    };
    auto recordSectors = [&](std::uint32_t c) -> std::uint64_t {
        const std::uint32_t v = boot.view().u32(64);
        return v == 0xF6 ? 2 : std::uint64_t(v) * c;
    };

    std::uint32_t c = boot.bytes[13];
    if (!IsClusterSize(c)) {
        switchCopy();
        c = boot.bytes[13];
        if (!IsClusterSize(c)) return false;
    }
    std::uint64_t m = recordSectors(c);
    if (!IsMftRecordSize(m)) {
        switchCopy();
        c = boot.bytes[13];
        if (!IsClusterSize(c)) return false;
        m = recordSectors(c);
        if (!IsMftRecordSize(m)) return false;
    }

    auto confirmAt = [&](std::size_t offset) -> std::uint64_t {
        std::uint64_t lba = ClusterToSector(boot.view().u64(offset), c, start);
        if (BeginsWithFile(session, lba)) return lba;
        switchCopy();
        lba = ClusterToSector(boot.view().u64(offset), c, start);
        return BeginsWithFile(session, lba) ? lba : 0;
    };
    const std::uint64_t mft = confirmAt(48);
    const std::uint64_t mirror = confirmAt(56);
    if (mft == 0 && mirror == 0) return false;

    FsParams& p = session.state.ComputedParams;
    const std::uint32_t index = boot.view().u32(68);
    p.IndexRecordSectors = index == 0xF4 ? 8 : index * c;
    p.MftStart = static_cast<std::uint32_t>(mft);
    p.MftMirrorStart = static_cast<std::uint32_t>(mirror);
    p.SPC = c;
    p.MftRecordSectors = static_cast<std::uint32_t>(m);
    p.Cluster0Start = static_cast<std::uint32_t>(start);  // below the confirmed MFT, so within 32 bits
    p.FileSystem = "NTFS";
    return true;
}

// The "." and ".." entries that open the first cluster of a subdirectory.
}  // namespace

bool ValidateVolume(Session& session) {
    Tables& t = session.tables;
    t.LostDirTable.Clear();
    t.FatEntryTable2.Clear();
    t.MftRecordTable.Clear();
    t.NtfsEntryTable.Clear();
    t.FatEntryTable.Clear();
    // The extension records an earlier sweep found belong to that sweep's disk.
    session.ntfs.extensions.clear();
    session.ntfs.pendingBases.clear();
    session.window.SetText(ctl::kStatusLine, "Validating Partition . Please Wait...");
    session.window.SetText(ctl::kProgressCaption, "Validating Partition ...");

    const PartitionSelection& sel = session.state.Selection;
    if (sel.FileSystem == "FAT16") return ValidateFat16(session, sel.StartSector);
    if (sel.FileSystem == "FAT32") return ValidateFat32(session, sel.StartSector);
    if (sel.FileSystem == "NTFS") return ValidateNtfs(session, sel.StartSector, sel.EndSector);
    return false;
}

bool CalculateFatParams(Session& session) {
    const PartitionSelection& sel = session.state.Selection;
    const bool fat16 = sel.FileSystem == "FAT16";
    if (!fat16 && sel.FileSystem != "FAT32") return false;

    WindowOps& w = session.window;
    w.SetText(ctl::kStatusLine, "Calculating Partition Params. Please Wait...");
    w.SetText(ctl::kProgressCaption, "Calculating Partition Params...");
    w.Show(ctl::kProgress, true);

    // The solution below is worked in 32-bit sector numbers; a range beyond
    // them would be scanned at the wrong place.
    if (sel.StartSector > kMax32 || sel.EndSector > kMax32) return false;
    const auto start = static_cast<std::uint32_t>(sel.StartSector);
    const auto end = static_cast<std::uint32_t>(sel.EndSector);

    FsParams& p = session.state.ComputedParams;
    Sector sector;
    // The first FAT begins with the media byte 0xF8 and 0xFF.
    const std::uint32_t firstK = fat16 ? 0 : 30, lastK = fat16 ? 9 : 59;
    std::uint32_t reserve = fat16 ? 1 : 32;
    for (std::uint32_t k = firstK; k <= lastK; ++k) {
        if (session.StopRequested()) return false;
        ReadOne(session, std::uint64_t(start) + k, sector);
        if (sector.bytes[0] == 0xF8 && sector.bytes[1] == 0xFF) reserve = k;
    }
    p.ReserveSectors = reserve;
    if (fat16) {
        p.RootSectors = 32;
    } else {
        p.RootSectors = 0;
        p.RootStart = 2;
    }

    bool haveReference = false;
    std::uint32_t d = 0, c = 0;
    std::uint32_t sinceProgress = 0;
    for (std::uint32_t s = start; s < end; ++s) {
        if (session.StopRequested()) return false;
        ReadOne(session, s, sector);
        const std::optional<DotEntries> dots = DecodeDotEntries(sector.view());
        if (!dots) {
            if (++sinceProgress == 500) {
                sinceProgress = 0;
                w.SetProgress(ctl::kProgress, static_cast<int>(std::min<std::uint64_t>(std::uint64_t(s) * 100 / end, 100)));
                w.SetProgressText(ctl::kProgress, Dec(s));
            }
            continue;
        }
        const std::uint32_t low = dots->self.clusterLow;
        const std::uint32_t full = dots->self.FirstCluster(true);
        if (!haveReference) {
            if (full >= 2 && full < 0xFFFFFFFFu) {
                haveReference = true;
                d = s;
                c = full;
            }
            continue;
        }
        const std::uint32_t b = fat16 ? low : full;
        if (b == c) continue;
        const std::uint32_t sectorStep = s - d, clusterStep = b - c;
        if (sectorStep % clusterStep != 0) continue;
        if (!(b < s && b < d)) continue;
        const std::uint32_t e = sectorStep / clusterStep;
        if (!IsClusterSize(e)) continue;
        if (d - e * c != s - e * b) continue;

        p.SPC = e;
        p.Cluster0Start = d - e * c;
        const std::uint32_t twoFats = p.Cluster0Start + 2 * e - p.ReserveSectors - start - (fat16 ? 32 : 0);
        p.SPF = twoFats / 2;
        p.firstFAT = start + p.ReserveSectors;
        p.secondFAT = p.firstFAT + p.SPF;
        if (fat16) p.RootStart = p.secondFAT + p.SPF;
        p.FileSystem = sel.FileSystem;
        return true;
    }
    return false;
}

FsParams FloppyParams() {
    FsParams p;
    p.SPF = 9;
    p.SPC = 1;
    p.RootSectors = 14;
    p.RootStart = 19;
    p.ReserveSectors = 1;
    p.Cluster0Start = 31;
    p.firstFAT = 1;
    p.secondFAT = 10;
    p.FileSystem = "FAT12";
    return p;
}

FsParams FloppyVolumeParams(Session& session) {
    Sector boot;
    ReadOne(session, 0, boot);
    const LeView v = boot.view();
    const VolumeIdentity id = IdentifyVolumeHead(v);
    const std::uint32_t spc = v.u8(13), reserved = v.u16(14), fats = v.u8(16), spf = v.u16(22);
    if (id.kind != FsKind::Fat12 || id.bytesPerSector != 512 || !IsClusterSize(spc) || reserved == 0 || spf == 0 ||
        fats < 1 || fats > 2)
        return FloppyParams();
    FsParams p;
    p.SPF = spf;
    p.SPC = spc;
    p.RootSectors = v.u16(17) / 16;
    p.ReserveSectors = reserved;
    p.firstFAT = reserved;
    p.secondFAT = fats == 2 ? reserved + spf : reserved;
    p.RootStart = reserved + fats * spf;
    if (p.RootStart + p.RootSectors < 2 * spc) return FloppyParams();
    p.Cluster0Start = p.RootStart + p.RootSectors - 2 * spc;
    p.FileSystem = "FAT12";
    return p;
}

}  // namespace salvora
