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

std::uint64_t BootSectorScale(const LeView& boot) {
    const std::uint32_t bps = boot.u16(11);
    return bps == 1024 || bps == 2048 || bps == 4096 ? bps / 512 : 1;
}

bool IsClusterSectors(std::uint64_t c) { return c >= 1 && c <= 4096 && (c & (c - 1)) == 0; }

FatBootGeometry DecodeFatBootGeometry(const LeView& v, bool fat32) {
    const std::uint64_t k = BootSectorScale(v);
    FatBootGeometry g;
    g.bytesPerSector = static_cast<std::uint32_t>(k * 512);
    g.sectorsPerCluster = v.u8(13) * k;
    g.reserved = v.u16(14) * k;
    g.sectorsPerFat = (fat32 ? v.u32(36) : v.u16(22)) * k;
    // The root's entries fill whole sectors of the volume's own size.
    g.rootSectors = fat32 ? 0 : (std::uint64_t(v.u16(17)) * 32 + g.bytesPerSector - 1) / g.bytesPerSector * k;
    g.rootCluster = fat32 ? v.u32(44) : 0;
    // A volume under 32 MiB keeps its size in the 16-bit count at 19 and
    // leaves the 32-bit one at 32 zero.
    const std::uint32_t total16 = v.u16(19);
    g.totalSectors = (total16 != 0 ? total16 : v.u32(32)) * k;
    return g;
}

NtfsBootGeometry DecodeNtfsBootGeometry(const LeView& v) {
    const std::uint64_t k = BootSectorScale(v);
    NtfsBootGeometry g;
    g.bytesPerSector = static_cast<std::uint32_t>(k * 512);
    g.sectorsPerCluster = v.u8(13) * k;
    // Clusters per record, or, as a negative byte, 2^-n bytes per record.
    auto recordSectors = [&](std::size_t at) -> std::uint64_t {
        const auto n = static_cast<std::int8_t>(v.u8(at));
        if (n < 0) return -n >= 9 && -n <= 16 ? (std::uint64_t(1) << -n) / 512 : 0;
        return std::uint64_t(n) * g.sectorsPerCluster;
    };
    g.mftRecordSectors = recordSectors(64);
    g.indexRecordSectors = recordSectors(68);
    const std::uint64_t total = v.u64(40);
    g.totalSectors = total > UINT64_MAX / k ? UINT64_MAX : total * k;
    g.mftCluster = v.u64(48);
    g.mftMirrorCluster = v.u64(56);
    return g;
}

namespace {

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
    Sector s;
    ReadOne(session, lba, s);
    return s.view().matches(0, "FILE");
}

// FAT clusters reach 64 KiB on 512-byte sectors and 512 KiB on 4096-byte ones.
constexpr std::uint64_t kMaxDeducedClusterSectors = 1024;

bool IsMftRecordSectors(std::uint64_t m) { return m == 2 || m == 4 || m == 8; }

// cluster * spc + start, or the last sector number when that would overflow.
std::uint64_t ClusterToSector(std::uint64_t cluster, std::uint64_t spc, std::uint64_t start) {
    if (cluster > (std::numeric_limits<std::uint64_t>::max() - start) / std::max<std::uint64_t>(spc, 1))
        return std::numeric_limits<std::uint64_t>::max();
    return cluster * spc + start;
}

// The FAT geometry of a boot sector at `start` into `p`. Cluster 0 may lie
// before the volume (2 clusters before the data), so its number wraps modulo
// 2^64 as the sums that use it do.
void TakeFatGeometry(FsParams& p, const FatBootGeometry& g, std::uint64_t start, const char* type) {
    const std::uint64_t dataStart = start + g.reserved + 2 * g.sectorsPerFat + g.rootSectors;
    p.SPF = g.sectorsPerFat;
    p.SPC = g.sectorsPerCluster;
    p.RootSectors = g.rootSectors;
    p.ReserveSectors = g.reserved;
    p.firstFAT = start + g.reserved;
    p.secondFAT = start + g.reserved + g.sectorsPerFat;
    p.Cluster0Start = dataStart - 2 * g.sectorsPerCluster;
    p.BytesPerSector = g.bytesPerSector;
    p.FileSystem = type;
}

// A partition entry may end before the volume it holds (a table edited by
// hand or by a tool, a volume grown after its entry): what lies past the
// entry may be another partition's, so the scan keeps within the entry.
void NotePastRange(Session& session, std::uint64_t start, std::uint64_t volumeSectors) {
    const std::uint64_t end = session.state.Selection.EndSector;  // the range's last sector
    if (end == 0 || end < start || volumeSectors == 0) return;
    const std::uint64_t inRange = end - start + 1;
    session.state.VolumePastRange = volumeSectors > inRange ? volumeSectors - inRange : 0;
}

bool ValidateFat16(Session& session, std::uint64_t start) {
    Sector boot;
    ReadOne(session, start, boot);
    if (!HasBootSignature(boot)) return false;
    const FatBootGeometry g = DecodeFatBootGeometry(boot.view(), false);

    Sector fat2;
    ReadOne(session, start + g.reserved + g.sectorsPerFat, fat2);
    if (fat2.bytes[0] != 0xF8) return false;
    // A cluster of no sectors puts every cluster on one sector.
    if (g.sectorsPerCluster == 0) return false;

    FsParams& p = session.state.ComputedParams;
    TakeFatGeometry(p, g, start, "FAT16");
    NotePastRange(session, start, g.totalSectors);
    p.RootStart = start + g.reserved + 2 * g.sectorsPerFat;
    return true;
}

bool ValidateFat32(Session& session, std::uint64_t start) {
    // The backup boot sector lies at sector 6 of the volume's own size.
    Sector boot;
    ReadOne(session, start, boot);
    std::uint64_t backup = 6 * BootSectorScale(boot.view());
    if (!HasBootSignature(boot)) {
        for (std::uint64_t at : {std::uint64_t(6), std::uint64_t(48)}) {
            ReadOne(session, start + at, boot);
            backup = at;
            if (HasBootSignature(boot)) break;
        }
        if (!HasBootSignature(boot)) return false;
    }
    FatBootGeometry g = DecodeFatBootGeometry(boot.view(), true);

    Sector fat2;
    ReadOne(session, start + g.reserved + g.sectorsPerFat, fat2);
    if (fat2.bytes[0] != 0xF8) {
        ReadOne(session, start + backup, boot);
        g = DecodeFatBootGeometry(boot.view(), true);
        ReadOne(session, start + g.reserved + g.sectorsPerFat, fat2);
        if (fat2.bytes[0] != 0xF8) {
            session.state.ComputedParams.RootStart = g.rootCluster;
            return false;
        }
    }
    FsParams& p = session.state.ComputedParams;
    p.RootStart = g.rootCluster;
    if (g.sectorsPerCluster == 0) return false;
    TakeFatGeometry(p, g, start, "FAT32");
    p.RootSectors = 0;
    NotePastRange(session, start, g.totalSectors);
    return true;
}

bool ValidateNtfs(Session& session, std::uint64_t start, std::uint64_t end) {
    // The volume keeps a copy of its boot sector in its last sector: the last
    // 512 bytes, or the start of the last 4096-byte sector.
    auto backupAt = [&](Sector& boot) {
        for (std::uint64_t back : {std::uint64_t(0), std::uint64_t(7)}) {
            if (back > end) break;
            ReadOne(session, end - back, boot);
            if (HasBootSignature(boot)) return true;
        }
        return false;
    };
    Sector boot;
    bool onBackup = false;
    ReadOne(session, start, boot);
    if (!HasBootSignature(boot)) {
        onBackup = true;
        if (!backupAt(boot)) return false;
    }
    auto switchCopy = [&] {
        onBackup = !onBackup;
        if (onBackup) backupAt(boot);
        else ReadOne(session, start, boot);
    };

    NtfsBootGeometry g = DecodeNtfsBootGeometry(boot.view());
    if (!IsClusterSectors(g.sectorsPerCluster)) {
        switchCopy();
        g = DecodeNtfsBootGeometry(boot.view());
        if (!IsClusterSectors(g.sectorsPerCluster)) return false;
    }
    if (!IsMftRecordSectors(g.mftRecordSectors)) {
        switchCopy();
        g = DecodeNtfsBootGeometry(boot.view());
        if (!IsClusterSectors(g.sectorsPerCluster) || !IsMftRecordSectors(g.mftRecordSectors)) return false;
    }

    auto confirmAt = [&](bool mirror) -> std::uint64_t {
        auto cluster = [&] { return mirror ? g.mftMirrorCluster : g.mftCluster; };
        std::uint64_t lba = ClusterToSector(cluster(), g.sectorsPerCluster, start);
        if (BeginsWithFile(session, lba)) return lba;
        switchCopy();
        const NtfsBootGeometry other = DecodeNtfsBootGeometry(boot.view());
        lba = ClusterToSector(mirror ? other.mftMirrorCluster : other.mftCluster, g.sectorsPerCluster, start);
        return BeginsWithFile(session, lba) ? lba : 0;
    };
    const std::uint64_t mft = confirmAt(false);
    const std::uint64_t mirror = confirmAt(true);
    if (mft == 0 && mirror == 0) return false;

    FsParams& p = session.state.ComputedParams;
    p.IndexRecordSectors = g.indexRecordSectors != 0 ? g.indexRecordSectors : 8;
    p.MftStart = mft;
    p.MftMirrorStart = mirror;
    p.SPC = g.sectorsPerCluster;
    p.MftRecordSectors = g.mftRecordSectors;
    p.Cluster0Start = start;
    p.BytesPerSector = g.bytesPerSector;
    p.FileSystem = "NTFS";
    NotePastRange(session, start, g.totalSectors);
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
    session.state.VolumePastRange = 0;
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

    // The solution is worked modulo 2^64: cluster 0 may lie before the range.
    const std::uint64_t start = sel.StartSector;
    const std::uint64_t end = sel.EndSector;

    FsParams& p = session.state.ComputedParams;
    Sector sector;
    // The first FAT begins with the media byte 0xF8 and 0xFF.
    const std::uint64_t firstK = fat16 ? 0 : 30, lastK = fat16 ? 9 : 59;
    std::uint64_t reserve = fat16 ? 1 : 32;
    for (std::uint64_t k = firstK; k <= lastK; ++k) {
        if (session.StopRequested()) return false;
        ReadOne(session, start + k, sector);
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
    std::uint64_t d = 0, c = 0;
    std::uint32_t sinceProgress = 0;
    for (std::uint64_t s = start; s < end; ++s) {
        if (session.StopRequested()) return false;
        ReadOne(session, s, sector);
        const std::optional<DotEntries> dots = DecodeDotEntries(sector.view());
        if (!dots) {
            if (++sinceProgress == 500) {
                sinceProgress = 0;
                w.SetProgress(ctl::kProgress, static_cast<int>(std::min<std::uint64_t>((s - start) * 100 / (end - start), 100)));
                w.SetProgressText(ctl::kProgress, Dec64(s));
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
        const std::uint64_t b = fat16 ? low : full;
        if (b == c) continue;
        // Clusters grow with sectors: a later directory of a lower cluster
        // says nothing of the cluster size.
        if (b < c) continue;
        const std::uint64_t sectorStep = s - d, clusterStep = b - c;
        if (sectorStep % clusterStep != 0) continue;
        if (!(b < s && b < d)) continue;
        const std::uint64_t e = sectorStep / clusterStep;
        if (!IsClusterSectors(e) || e > kMaxDeducedClusterSectors) continue;
        if (d - e * c != s - e * b) continue;

        p.SPC = e;
        p.Cluster0Start = d - e * c;
        const std::uint64_t twoFats = p.Cluster0Start + 2 * e - p.ReserveSectors - start - (fat16 ? 32 : 0);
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
    if (id.kind != FsKind::Fat12 || id.bytesPerSector != 512 || !IsClusterSectors(spc) || spc > 128 || reserved == 0 || spf == 0 ||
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
