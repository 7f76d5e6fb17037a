/*
 * Searches the current disk for volumes on a worker thread, lists them in the partition tree and
 * keeps the page's controls in step. SearchMorePartitions claims the PartitionSearchWorker flag,
 * prepares the page and starts ScanCylinders. That loop merges two series of positions, cylinder
 * boundaries and aligned sectors, passes what it reads to ProbeVolume and appends the hits.
 * StopSearchPartitions merely raises a request, which the loop polls. The worker restores the page
 * before it clears the flag, and a new search can start only after that.
 */
#include "partition/partition_search.h"

#include <algorithm>
#include <array>
#include <set>
#include <vector>

#include "base/text.h"
#include "disk/sector_reader.h"
#include "partition/fs_identify.h"
#include "partition/partition_table.h"
#include "partition/volume_params.h"
#include "session/session.h"
#include "window/control_ids.h"

namespace salvora {

namespace {

namespace keys = inventory_keys;

constexpr int kPlaceholderImage = 1;

// The six controls of the professional selection.
constexpr std::array<int, 6> kSelectionControls = {ctl::kPartitionType,        ctl::kStartSector,
                                                   ctl::kEndSector,            ctl::kStartSectorCaption,
                                                   ctl::kEndSectorCaption,     ctl::kPartitionTypeCaption};

bool HasBootSignature(const std::array<std::uint8_t, 512>& s) { return s[510] == 0x55 && s[511] == 0xAA; }

// Each tree item is deleted before its entry is reset, because the entry holds the only handle
// used here to reach it. The count is capped so that the loop stays inside the arrays.
void ClearDiskList(Session& session, TreeItem diskNode) {
    WindowOps& w = session.window;
    PartitionList& list = session.state.Partitions[session.state.CurrentDisk];
    if (list.count <= 0) w.Collapse(TreeId::Partition, diskNode);
    const int count = list.count < kMaxPartitions ? list.count : kMaxPartitions;
    for (int i = 0; i < count; ++i) {
        if (list.entries[i].item != kNoItem) w.DeleteItem(TreeId::Partition, list.entries[i].item);
        list.entries[i] = PartitionEntry{};
        list.names[i].clear();
    }
    list.count = 0;
}

// The placeholder child the search command adds so that an empty disk node
// can be expanded.
void RemovePlaceholder(Session& session, TreeItem diskNode) {
    WindowOps& w = session.window;
    for (TreeItem c = w.FirstChild(TreeId::Partition, diskNode); c != kNoItem; c = w.NextSibling(TreeId::Partition, c)) {
        if (w.GetItemText(TreeId::Partition, c).empty()) {
            w.DeleteItem(TreeId::Partition, c);
            // The deleted item can no longer be asked for its next sibling, so the walk has to end
            // here.
            break;
        }
    }
    w.Enable(ctl::kTreeControl, true);
    w.Expand(TreeId::Partition, diskNode);
}

// SearchMorePartitions hides these controls in every mode; only the professional mode gets them
// back.
void ShowSelectionControls(Session& session) {
    if (session.state.SearchMode != kModeProfessional) return;
    for (int id : kSelectionControls) session.window.Show(id, true);
}

// The page after a search that ran to its end.
void FinishPage(Session& session) {
    WindowOps& w = session.window;
    const PartitionList& list = session.state.Partitions[session.state.CurrentDisk];
    if (list.count > 0) {
        // The first entry of the list becomes the proposed selection. A name outside these four,
        // such as "ext4", leaves the type at the "UNKNOWN" that ScanCylinders wrote.
        const std::string& name = list.names[0];
        if (name == "FAT16" || name == "FAT32" || name == "NTFS" || name == "exFAT") w.SetText(ctl::kPartitionType, name);
        w.SetText(ctl::kStartSector, Dec64(list.entries[0].start));
        w.SetText(ctl::kEndSector, Dec64(list.entries[0].end));
    }
    w.SetProgress(ctl::kPartitionProgress, 100);
    // LOAD LOG was disabled when the search started; it comes back with Back and Next.
    for (int id : {ctl::kBack, ctl::kNext, ctl::kSearchPartitions, ctl::kLoadLog}) w.Enable(id, true);
    w.Show(ctl::kPartitionProgress, false);
    w.Show(ctl::kPartitionProgressCaption, false);
    w.Show(ctl::kSearchPartitions, true);
    // Nothing is left to stop.
    w.Show(ctl::kStopSearchPartitions, false);
    if (session.state.SearchMode == kModeProfessional) {
        ShowSelectionControls(session);
        for (int id : {ctl::kPartitionType, ctl::kStartSector, ctl::kEndSector}) w.Enable(id, true);
    }
}

// The page after a confirmed stop: Next stays as the search left it.
void StoppedPage(Session& session) {
    WindowOps& w = session.window;
    w.Enable(ctl::kSearchPartitions, true);
    w.Show(ctl::kSearchPartitions, true);
    w.Show(ctl::kPartitionProgress, false);
    w.Show(ctl::kPartitionProgressCaption, false);
    w.Show(ctl::kStopSearchPartitions, false);
    w.Enable(ctl::kBack, true);
    w.Enable(ctl::kLoadLog, true);
    ShowSelectionControls(session);
}

}  // namespace

// Expects a sector whose 55 AA signature the caller has checked. The short labels are the tails of
// "FAT32" at 82 and "FAT16" at 54. An empty name means that none matched.
ProbedVolume ProbeBootSector(const LeView& sector) {
    ProbedVolume v;
    if (sector.matches(85, "32")) v.name = "FAT32";
    else if (sector.matches(57, "16")) v.name = "FAT16";
    else if (sector.matches(3, "NTFS")) v.name = "NTFS";
    else return v;
    // Counts are of the volume's own sectors; sizes here are 512-byte sectors.
    const std::uint64_t k = BootSectorScale(sector);
    if (v.name == "NTFS") {
        v.sectors = DecodeNtfsBootGeometry(sector).totalSectors;
    } else {
        // A small volume keeps its size in the 16-bit count and 0 in the 32-bit one.
        v.sectors = sector.u32(32);
        if (v.sectors == 0) v.sectors = sector.u16(19);
        // With a scale of 8, a count of 1000 becomes 8000 sectors of 512 bytes.
        v.sectors *= k;
    }
    return v;
}

// A signed boot sector with a FAT32, FAT16 or NTFS label is settled by ProbeBootSector; anything
// else takes the name and size from IdentifyVolumeHead. An empty name tells the caller to list
// nothing.
ProbedVolume ProbeVolume(const LeView& head) {
    const LeView first = head.sub(0, kSectorSize);
    const VolumeIdentity id = IdentifyVolumeHead(head);
    const bool signature = first.u8(510) == 0x55 && first.u8(511) == 0xAA;
    if (signature) {
        ProbedVolume v = ProbeBootSector(first);
        if (!v.name.empty()) return v;
    }
    // FAT12 is listed only with sectors larger than 512 bytes.
    if (id.kind == FsKind::Unknown || (id.kind == FsKind::Fat12 && id.bytesPerSector == 512)) return {};
    // Boot sectors are recognised only with their signature, as above.
    if (id.HasBootSector() && !signature) return {};
    return {id.Name(), id.sectors};
}

SearchGeometry ReadSearchGeometry(const InventoryStore& store, int diskNumber) {
    const std::string name = DiskValueName(diskNumber);
    SearchGeometry g;
    g.cylinders = DecimalToUInt32(ReadRegistryText(store, keys::kCylinder, name));
    g.sectorsPerTrack = DecimalToUInt32(ReadRegistryText(store, keys::kSectorsPerTrack, name));
    g.heads = DecimalToUInt32(ReadRegistryText(store, keys::kHead, name));
    if (g.sectorsPerTrack != 63) {
        // Same sector count in 255 x 63 cylinders; computed wide so that a big
        // disk's product does not wrap.
        std::uint64_t sectors = std::uint64_t(g.sectorsPerTrack) * g.heads * g.cylinders;
        // 16065 is 255 x 63. For example, 10000 cylinders of 64 heads and 32 sectors hold 20480000
        // sectors, which gives 1274 cylinders. The remainder is dropped, but the aligned probes
        // still reach it because they run to the disk's own sector count.
        std::uint64_t cylinders = sectors / 16065;
        g.cylinders = cylinders > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(cylinders);
        g.heads = 255;
        g.sectorsPerTrack = 63;
    }
    return g;
}

void ScanCylinders(Session& session, const InventoryStore& store) {
    WindowOps& w = session.window;
    ScanState& state = session.state;
    // Has to come before CurrentDisk is used as an index. The flag is cleared on this path too, or
    // later searches would be refused.
    if (state.CurrentDisk >= kMaxDisks) {
        state.PartitionSearchWorker = false;
        return;
    }
    const bool selectionPage = state.SearchMode == kModeProfessional || state.SearchMode == kModeRaw;
    if (selectionPage)
        for (int id : {ctl::kPartitionType, ctl::kStartSector, ctl::kEndSector}) w.Enable(id, false);
    for (int id : {ctl::kBack, ctl::kNext, ctl::kSearchPartitions}) w.Enable(id, false);
    w.Show(ctl::kPartitionProgress, true);
    w.Show(ctl::kPartitionProgressCaption, true);
    w.SetText(ctl::kPartitionProgressCaption, "Searching Partition...");
    w.SetText(ctl::kPartitionType, "UNKNOWN");
    w.SetText(ctl::kStartSector, "0");
    w.SetText(ctl::kEndSector, "0");

    const TreeItem diskNode = PartitionDiskNode(session);
    ClearDiskList(session, diskNode);
    // A reference, so that append below sees the count as it grows.
    const PartitionList& list = state.Partitions[state.CurrentDisk];

    const SearchGeometry g = ReadSearchGeometry(store, state.CurrentDisk);
    const std::uint64_t perCylinder = std::uint64_t(g.heads) * g.sectorsPerTrack;
    const std::uint64_t cylinderSectors = perCylinder * g.cylinders;
    const std::uint64_t diskSectors = CurrentDiskSectors(session);
    // At least 1, since the progress calculation divides by it.
    const std::uint64_t span = std::max<std::uint64_t>(std::max(cylinderSectors, diskSectors), 1);
    // A volume seen by both probes is listed once.
    std::set<std::uint64_t> found;
    // Returns false only when AppendPartition does, which ends the search. A nameless probe or a
    // position already listed returns true, so the loop goes on. The name is tested first, so a
    // position that yielded nothing is not recorded as found.
    auto append = [&](std::uint64_t lba, const ProbedVolume& v) {
        if (v.name.empty() || !found.insert(lba).second) return true;
        return AppendPartition(session, v.name, lba, lba + v.sectors, static_cast<std::uint32_t>(list.count));
    };
    // An aligned position that a cylinder probe reads anyway.
    auto probedByCylinder = [&](std::uint64_t a) {
        // The zero test also guards the modulo below.
        if (perCylinder == 0 || a >= cylinderSectors) return false;
        const std::uint64_t r = a % perCylinder;
        return r == 0 || r == g.sectorsPerTrack;
    };

    // The bar follows the position on the disk, set only when it moves.
    int shown = -1;
    auto progress = [&](std::uint64_t position) {
        // Floating point keeps the multiplication by 100 from wrapping. Positions lie below span,
        // so the last step to 100 is left to FinishPage.
        const int percent = static_cast<int>(static_cast<long double>(position) * 100 / span);
        if (percent == shown) return;
        shown = percent;
        w.SetProgress(ctl::kPartitionProgress, percent);
    };

    bool stopped = false;
    std::uint32_t k = 0;
    std::uint64_t aligned = 0;
    std::vector<std::uint8_t> head(kVolumeHeadBytes);
    // Runs until both series are used up. With no usable cylinder geometry the aligned series
    // still covers the disk.
    while (k < g.cylinders || aligned < diskSectors) {
        if (session.StopRequested()) {
            stopped = true;
            break;
        }
        const std::uint64_t base = std::uint64_t(k) * perCylinder;
        // Takes whichever position comes first, a tie going to the cylinder. With 16065 sectors
        // per cylinder, cylinder 0 is probed first, then the aligned positions below 16065, then
        // cylinder 1. This keeps the progress bar moving forward.
        if (k < g.cylinders && (aligned >= diskSectors || base <= aligned)) {
            progress(base);
            // Advanced before any continue, or a cylinder without a signature would be probed
            // forever.
            ++k;
            std::array<std::uint8_t, 512> sector{};
            // The sector one track into the cylinder is tried first, then the cylinder's start:
            // with 63 sectors per track, cylinder 2 gives 32193, then 32130.
            std::uint64_t lba = base + g.sectorsPerTrack;
            ReadSectors(session, lba, 1, sector.data());
            if (!HasBootSignature(sector)) {
                // Read results are not checked, so old bytes are cleared first; a read that leaves
                // the buffer untouched then shows no signature.
                sector.fill(0);
                lba = base;
                ReadSectors(session, lba, 1, sector.data());
                if (!HasBootSignature(sector)) continue;
            }
            if (!append(lba, ProbeVolume(LeView(sector.data(), sector.size())))) break;  // the list is full
            continue;
        }
        const std::uint64_t lba = aligned;
        aligned += kAlignmentSectors;
        if (probedByCylinder(lba)) continue;
        progress(lba);
        std::fill(head.begin(), head.end(), 0);
        // Eight sectors rather than one, so that markers beyond the first sector can be found too.
        ReadSectors(session, lba, kVolumeHeadBytes / kSectorSize, head.data());
        if (!append(lba, ProbeVolume(LeView(head.data(), head.size())))) break;
    }

    // A full list ends the loop without setting stopped, so it is shown as a finished search.
    if (stopped) StoppedPage(session);
    else FinishPage(session);
    RemovePlaceholder(session, diskNode);
    // Last, because a new search may start as soon as this is false and would use the same list
    // and controls.
    state.PartitionSearchWorker = false;
}

// Returns an empty thread when the search is refused, so check joinable() before joining. A
// running thread has to be joined or detached before its object is destroyed, and the session must
// outlive it.
std::thread SearchMorePartitions(Session& session, const InventoryStore& store) {
    WindowOps& w = session.window;
    ScanState& state = session.state;
    w.SetText(ctl::kStatusLine,
              "This process will take a few minutes to complete. Click Stop Search Partitions to stop searching for "
              "missing partitions. We recommend that you complete the search process.");
    if (session.disk.AccessMethod.load() != 'N' || state.CurrentDisk >= kMaxDisks) return {};
    // Claimed after the other refusals, which would otherwise leave the flag set with no worker to
    // clear it. The exchange tests and sets in one step, so two calls cannot both pass.
    if (state.PartitionSearchWorker.exchange(true)) return {};  // one search at a time

    w.Show(ctl::kSearchPartitions, false);
    w.Show(ctl::kPartitionProgress, true);
    w.Show(ctl::kPartitionProgressCaption, true);
    w.Show(ctl::kStopSearchPartitions, true);
    for (int id : kSelectionControls) w.Show(id, false);
    w.Enable(ctl::kLoadLog, false);
    // Added before the worker starts, so that the worker always finds it.
    if (state.Partitions[state.CurrentDisk].count == 0)
        w.InsertItem(TreeId::Partition, PartitionDiskNode(session), "", kPlaceholderImage, kPlaceholderImage);
    // A request left from an earlier search would stop this one at once. Clearing it after the
    // thread starts could lose a new request.
    session.ClearStop();
    // The store is captured by copy, so the caller's object need not outlive the call; the session
    // is captured by reference.
    return std::thread([&session, store] { ScanCylinders(session, store); });
}

void StopSearchPartitions(Session& session) {
    if (!session.state.PartitionSearchWorker.load()) return;
    // The worker keeps searching while the question is open. If it finishes first, the request
    // stays set until the next search clears it.
    if (session.window.MessageBox("Do you want to stop searching partition", "Oruv Windows", kMbYesNo) != kIdYes)
        return;
    session.window.SetText(ctl::kStatusLine,
                           "Please click on back button or again click on Search More Partitions and complete that process.");
    session.RequestStop();
}

}  // namespace salvora
