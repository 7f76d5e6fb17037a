#include "fat/dir_walk.h"

#include "base/text.h"
#include "disk/sector_reader.h"
#include "fat/cluster_chain.h"
#include "fat/dir_entry.h"
#include "fat/file_kind.h"
#include "session/session.h"

namespace salvora {

namespace {

// Reads one sector; an unreadable one reads as zeros, never as the sector
// the buffer held before.
void ReadOneSector(Session& session, std::uint64_t lba, SectorBytes& buf) {
    buf.fill(0);
    if (!ReadSectors(session, lba, 1, buf.data())) buf.fill(0);
}

enum class EntryWalk { Next, EndOfDirectory };

// Examines the 16 entries of one sector for the file list.
EntryWalk ListSectorFiles(Session& session, const SectorBytes& buf, std::uint64_t lba, bool fat32Clusters,
                          bool inherited, const SectorTrail& trail, int& row) {
    RecordTable& list = session.tables.ResultList;
    LeView view(buf.data(), buf.size());
    for (std::size_t e = 0; e < kEntriesPerSector; ++e) {
        const std::size_t off = e * kDirEntrySize;
        std::optional<FatDirEntry> entry = DecodeDirEntry(view, off);
        if (!entry || entry->IsEnd()) return EntryWalk::EndOfDirectory;
        if (entry->IsDot() || entry->IsLongName() || entry->IsDirectory()) continue;
        std::string name;
        bool deleted = false;
        if (!EntryDisplayName(session, buf, off, lba, *entry, name, deleted, trail.Before())) continue;
        FileRow file;
        FileKindResult kind = ClassifyByName(name, deleted || inherited);
        file.name = std::move(name);
        file.icon = kind.icon;
        file.type = std::move(kind.type);
        file.size = Dec(entry->size);
        file.date = FormatFatDate(entry->date);
        file.time = FormatFatTime(entry->time);
        file.debug1 = Dec(entry->FirstCluster(fat32Clusters));
        InsertFileRow(list, row, file);
        ++row;
    }
    return EntryWalk::Next;
}

}  // namespace

int ListFatFiles(Session& session, int firstRow, std::uint32_t dirCluster, bool inheritedDeleted) {
    const FsParams& p = session.state.VolumeParams;
    const std::string& type = p.FileSystem;
    const bool fat32 = type == "FAT32";
    int row = firstRow;
    std::uint32_t cluster = dirCluster;
    if (cluster == 0 && fat32) cluster = p.RootStart;
    SectorBytes buf{};
    SectorTrail trail;

    if (cluster != 0) {
        // A chain list of its own: a save run may be filling the shared one.
        ClusterList chain;
        ReadClusterChain(session, cluster, chain);
        bool done = false;
        for (std::size_t i = 0; i < chain.size() && !done; ++i) {
            for (std::uint32_t k = 0; k < p.SPC && !done; ++k) {
                if (session.StopRequested()) {
                    done = true;
                    break;
                }
                const std::uint64_t lba = ClusterSector(session, chain[i]) + k;
                ReadOneSector(session, lba, buf);
                // In a cluster chain the end mark ends the whole listing.
                if (ListSectorFiles(session, buf, lba, fat32, inheritedDeleted, trail, row) ==
                    EntryWalk::EndOfDirectory)
                    done = true;
                trail.Push(lba);
            }
        }
    } else if (type == "FAT16" || type == "FAT12") {
        // The fixed root goes on past an end mark with its next sector.
        for (std::uint32_t k = 0; k < p.RootSectors; ++k) {
            if (session.StopRequested()) break;
            const std::uint64_t lba = std::uint64_t(p.RootStart) + k;
            ReadOneSector(session, lba, buf);
            ListSectorFiles(session, buf, lba, false, inheritedDeleted, trail, row);
            trail.Push(lba);
        }
    }
    return row;
}

int NameChildFolders(Session& session, std::uint64_t sector, std::uint32_t parentCluster) {
    return NameChildFolders(session, sector, parentCluster, std::nullopt);
}

int NameChildFolders(Session& session, std::uint64_t sector, std::uint32_t parentCluster,
                     std::optional<std::span<const std::uint64_t>> before) {
    const bool fat32 = session.state.VolumeParams.FileSystem == "FAT32";
    SectorBytes buf{};
    ReadOneSector(session, sector, buf);
    LeView view(buf.data(), buf.size());
    for (std::size_t e = 0; e < kEntriesPerSector; ++e) {
        const std::size_t off = e * kDirEntrySize;
        std::optional<FatDirEntry> entry = DecodeDirEntry(view, off);
        if (!entry || entry->IsEnd()) return 0;
        if (entry->IsDot() || entry->IsLongName()) continue;
        const std::uint32_t first = entry->FirstCluster(fat32);
        std::string name;
        bool deleted = false;
        if (!EntryDisplayName(session, buf, off, sector, *entry, name, deleted, before)) continue;
        FolderNode* node = session.fat.FolderList.FindFirst(first, parentCluster);
        if (!node) continue;
        session.window.SetItemText(TreeId::Folder, node->item, name);
        node->name = std::move(name);
        if (deleted) node->deleted = true;
    }
    return 1;
}

void ExpandFolderNode(Session& session, TreeItem item) {
    FolderNode* node = session.fat.FolderList.FindByItem(item);
    if (!node) return;
    if (node->self == LostFolderId) {
        node->named = true;
        return;
    }
    if (node->named) return;
    node->named = true;
    const std::uint32_t self = node->self;
    const std::uint32_t spc = session.state.VolumeParams.SPC;
    ClusterList chain;
    ReadClusterChain(session, self, chain);
    SectorTrail trail;
    bool done = false;
    for (std::size_t i = 0; i < chain.size() && !done; ++i) {
        for (std::uint32_t k = 0; k < spc && !done; ++k) {
            const std::uint64_t lba = ClusterSector(session, chain[i]) + k;
            if (session.StopRequested() || NameChildFolders(session, lba, self, trail.Before()) == 0) done = true;
            trail.Push(lba);
        }
    }
}

void OnFolderItemExpanding(Session& session, TreeId tree, TreeItem item, bool expanding) {
    (void)expanding;  // collapsing an item that was never read reads it too
    if (tree != TreeId::Folder) return;
    ExpandFolderNode(session, item);
}

void InstallFolderExpansion(Session& session) {
    session.window.SetExpandingHandler(
        [&session](TreeId tree, TreeItem item, bool expanding) { OnFolderItemExpanding(session, tree, item, expanding); });
}

}  // namespace salvora
