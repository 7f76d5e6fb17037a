/*
 * Turns what a session stores into something the exFAT engine can work on, and back. A volume is
 * put together from three parts: a reader over the session's disk, the stored geometry with its
 * doubtful fields corrected, and a limit on the sectors it may read. AssessExfatFiles opens such a
 * volume, rebuilds an entry set from each stored record and leaves the engine's verdicts in the
 * session's allocation, under the same index as the record.
 */
#include "exfat/session_volume.h"

#include "disk/sector_reader.h"
#include "session/save_state.h"
#include "session/session.h"

namespace salvora {

// The returned reader holds references to the session and to `unread`, so both must outlive it and
// the volume it is given to.
ExfatSectorReader ExfatSessionReader(Session& session, SectorRanges* unread) {
    return [&session, unread](std::uint64_t lba, std::uint32_t count, std::uint8_t* out) {
        if (count != 1) return ReadSectorsAtOnce(session, lba, count, out);
        if (unread) {
            const std::size_t before = unread->size();
            const std::uint64_t sectors = SectorCount(*unread);
            ReadSectorsNoting(session, lba, 1, out, *unread);
            // Success is judged by whether the noted ranges changed. Both figures are needed: a
            // range that merely grows raises the sector total but leaves the number of ranges as
            // it was.
            return unread->size() == before && SectorCount(*unread) == sectors;
        }
        return ReadSectors(session, lba, 1, out) != 0;
    };
}

ExfatVolumeState ExfatStateOf(const ExfatGeometry& g) {
    ExfatVolumeState s;
    s.known = true;
    s.volumeStart = g.volumeStart;
    s.volumeSectors = g.volumeSectors;
    s.fatStart = g.fatStart;
    s.fatSectors = g.fatSectors;
    s.heapStart = g.heapStart;
    s.clusterCount = g.clusterCount;
    s.rootCluster = g.rootCluster;
    s.serialNumber = g.serialNumber;
    s.sectorShift = g.sectorShift;
    s.clusterShift = g.clusterShift;
    s.fatCount = g.fatCount;
    s.activeFat = g.activeFat;
    return s;
}

ExfatGeometry ExfatGeometryFromState(const ExfatVolumeState& s) {
    ExfatGeometry g;
    g.volumeStart = s.volumeStart;
    g.volumeSectors = s.volumeSectors;
    g.fatStart = s.fatStart;
    g.fatSectors = s.fatSectors;
    g.heapStart = s.heapStart;
    g.clusterCount = s.clusterCount;
    g.rootCluster = s.rootCluster;
    g.serialNumber = s.serialNumber;
    // A log is hostile input too: shifts outside the format's bounds would
    // make cluster sizes the engine's arithmetic does not expect.
    g.sectorShift = s.sectorShift >= kExfatMinSectorShift && s.sectorShift <= kExfatMaxSectorShift ? s.sectorShift : 9;
    // Checked against the sector shift as corrected above, so the two lines must keep this order.
    g.clusterShift = g.sectorShift + s.clusterShift <= kExfatMaxClusterBytesShift ? s.clusterShift : 0;
    g.fatCount = s.fatCount == 2 ? 2 : 1;
    // The second FAT can be active only where there are two, which keeps the engine's FAT index
    // within the copies the geometry names.
    g.activeFat = s.activeFat && g.fatCount == 2 ? 1 : 0;
    return g;
}

ExfatFileRecord ExfatRecordOf(const ExfatEntrySet& set) {
    ExfatFileRecord r;
    r.dataLength = set.dataLength;
    r.validDataLength = set.validDataLength;
    r.firstCluster = set.firstCluster;
    r.attributes = set.attributes;
    r.streamFlags = set.streamFlags;
    r.deleted = set.deleted;
    r.modified = set.modified.FileTime();
    return r;
}

// The modified time is not carried back. Layout and Recoverability work from the lengths, first
// cluster, stream flags and deleted mark alone.
ExfatEntrySet ExfatSetOf(const ExfatFileRecord& r) {
    ExfatEntrySet set;
    set.dataLength = r.dataLength;
    set.validDataLength = r.validDataLength;
    set.firstCluster = r.firstCluster;
    set.attributes = r.attributes;
    set.streamFlags = r.streamFlags;
    set.deleted = r.deleted;
    return set;
}

ExfatChainMode ExfatChainModeOf(int chainMode) {
    switch (chainMode) {
        case kChainFat1: return ExfatChainMode::FirstFat;
        case kChainFat2: return ExfatChainMode::SecondFat;
        case kChainContiguous: return ExfatChainMode::Contiguous;
        default: return ExfatChainMode::Auto;
    }
}

std::uint64_t ExfatReadLimit(Session& session) {
    std::uint64_t end = CurrentDiskSectors(session);
    const std::uint64_t rangeEnd = session.state.Selection.EndSector;
    // EndSector is inclusive, hence the + 1; 0 and UINT64_MAX set no bound. With a disk of 1000
    // sectors, an EndSector of 499 gives 500, while 999 leaves 1000. An `end` of 0 means the
    // disk's size is not known, and any set range then decides.
    if (rangeEnd > 0 && rangeEnd < UINT64_MAX && (end == 0 || rangeEnd + 1 < end)) end = rangeEnd + 1;
    return end;
}

void AssessExfatFiles(Session& session) {
    VolumeAllocation& judged = session.allocation;
    // Cleared before the volume is opened, so that a session without a known volume keeps no
    // verdicts from an earlier scan.
    judged.Clear();
    std::optional<ExfatVolume> volume = OpenSessionExfat(session);
    if (!volume) return;
    const std::vector<ExfatFileRecord>& files = session.exfat.files;
    // Every file: a live set in a deleted folder is listed as deleted too.
    for (std::size_t i = 0; i < files.size() && !session.StopRequested(); ++i)
        judged.Note(i, volume->Recoverability(ExfatSetOf(files[i])));
    judged.known = volume->Bitmap() != nullptr;
    judged.Seal();
}

std::optional<ExfatVolume> OpenSessionExfat(Session& session, SectorRanges* unread) {
    const ExfatVolumeState& state = session.exfat.volume;
    if (!state.known) return std::nullopt;
    std::optional<ExfatVolume> volume(std::in_place, ExfatSessionReader(session, unread), ExfatGeometryFromState(state));
    volume->LimitToDisk(ExfatReadLimit(session));
    return volume;
}

}  // namespace salvora
