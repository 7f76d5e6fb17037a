/*
 * Lists the files of a FAT directory as rows and puts names on the items of the folder tree. Both
 * jobs give a directory walker a set of rules and a visitor that it calls for the entries it
 * finds. Tree names are filled in lazily: the handler installed on the window passes an expanding
 * item to ExpandFolderNode, which walks that folder's own directory and matches its entries to
 * nodes already in FolderList. The rules and visitors hold the session by reference, so it must
 * outlive them.
 */
#include "fat/dir_walk.h"

#include "base/text.h"
#include "fat/allocation.h"
#include "fat/cluster_chain.h"
#include "fat/dir_entry.h"
#include "fat/dir_reader.h"
#include "fat/file_kind.h"
#include "session/session.h"

namespace salvora {

namespace {

// Stops a walk of the window's own thread or of a scan worker.
DirWalkRules StoppableRules(Session& session, bool filesOnly, EndMark endMark) {
    DirWalkRules rules;
    rules.filesOnly = filesOnly;
    rules.endMark = endMark;
    rules.stopped = [&session] { return session.StopRequested(); };
    return rules;
}

// The names of the child folders of parentCluster, from the entries of its directory.
DirEntryVisitor ChildFolderNamer(Session& session, std::uint32_t parentCluster) {
    const bool fat32 = session.state.VolumeParams.FileSystem == "FAT32";
    return [&session, parentCluster, fat32](DirEntryFound& e) {
        // The key is the entry's first cluster together with the parent, so an entry takes effect
        // only if the tree already has that folder under this parent. Files and other entries
        // without a node pass by, and the walk goes on.
        FolderNode* node = session.fat.FolderList.FindFirst(e.entry.FirstCluster(fat32), parentCluster);
        if (!node) return true;
        session.window.SetItemText(TreeId::Folder, node->item, e.name);
        // The move has to follow SetItemText, which still needs the text in e.name.
        node->name = std::move(e.name);
        // The mark is only ever set here; a live entry for the same node does not clear it.
        if (e.deleted) node->deleted = true;
        return true;
    };
}

}  // namespace

int ListFatFiles(Session& session, int firstRow, std::uint32_t dirCluster, bool inheritedDeleted,
                 const FileListing& how) {
    const FsParams& p = session.state.VolumeParams;
    const std::string& type = p.FileSystem;
    const bool fat32 = type == "FAT32";
    RecordTable& list = how.list ? *how.list : session.tables.ResultList;
    int row = firstRow;
    std::uint32_t cluster = dirCluster;
    // On FAT32 the root is an ordinary cluster chain, so 0 is replaced by its first cluster. On
    // FAT16 and FAT12 the 0 stays and selects the fixed root below, where RootStart is used as a
    // sector.
    if (cluster == 0 && fat32) cluster = p.RootStart;

    auto addRow = [&](bool fat32Clusters) {
        // fat32Clusters is captured by value because the visitor lives on after addRow has
        // returned; row is shared by reference, so the count reaches the return below.
        return [&, fat32Clusters](DirEntryFound& e) {
            FileRow file;
            FileKindResult kind = ClassifyByName(e.name, e.deleted || inheritedDeleted);
            file.name = std::move(e.name);
            file.icon = kind.icon;
            file.type = std::move(kind.type);
            file.size = Dec(e.entry.size);
            file.date = FormatFatDate(e.entry.date);
            file.time = FormatFatTime(e.entry.time);
            file.debug1 = Dec(e.entry.FirstCluster(fat32Clusters));
            file.debug2 = std::move(e.invalidLongName);
            if (e.deleted || inheritedDeleted)
                file.state = RecoverabilityLabel(AssessFatFile(session, e.entry.FirstCluster(fat32Clusters), e.entry.size));
            // The filter sees a finished row. A rejected one leaves row unchanged, so the kept
            // rows stay without gaps.
            if (how.keep && !how.keep(file)) return true;
            InsertFileRow(list, row, file);
            ++row;
            return true;
        };
    };
    auto rules = [&](EndMark endMark) {
        DirWalkRules r = StoppableRules(session, true, endMark);
        // The caller's stop test replaces the session's stop request; it is not combined with it.
        if (how.stopped) r.stopped = how.stopped;
        return r;
    };
    if (cluster != 0) {
        // In a cluster chain the end mark ends the whole listing.
        WalkDirectoryChain(session, cluster, rules(EndMark::EndsDirectory), addRow(fat32));
    } else if (type == "FAT16" || type == "FAT12") {
        // The fixed root goes on past an end mark with its next sector.
        WalkDirectorySectors(session, p.RootStart, p.RootSectors, rules(EndMark::EndsSector), addRow(false));
    }
    return row;
}

int NameChildFolders(Session& session, std::uint64_t sector, std::uint32_t parentCluster) {
    return NameChildFolders(session, sector, parentCluster, std::nullopt);
}

int NameChildFolders(Session& session, std::uint64_t sector, std::uint32_t parentCluster,
                     std::optional<std::span<const std::uint64_t>> before) {
    SectorBytes buf{};
    ReadDirectorySector(session, sector, buf);
    return WalkDirectorySector(session, buf, sector, before, false, ChildFolderNamer(session, parentCluster)) ==
                   SectorWalk::EndMark
               ? 0
               : 1;
}

void ExpandFolderNode(Session& session, TreeItem item) {
    FolderNode* node = session.fat.FolderList.FindByItem(item);
    if (!node) return;
    // Tested before any walk, since this node has no directory of its own to read.
    if (node->self == LostFolderId) {
        node->named = true;
        return;
    }
    if (node->named) return;
    // Set before the walk, so a notification arriving meanwhile returns at once. A walk cut short
    // by a stop is therefore not repeated at the next expansion.
    node->named = true;
    const std::uint32_t self = node->self;
    WalkDirectoryChain(session, self, StoppableRules(session, false, EndMark::EndsDirectory),
                       ChildFolderNamer(session, self));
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
