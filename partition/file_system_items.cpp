/*
 * Presents the rows of FileSystemTable2, first as tree items and then, for a chosen row, as lines
 * of text. Both functions leave their result in the session state as well: the item handles in row
 * order, and the chosen row with its type.
 */
#include "partition/file_system_items.h"

#include "base/text.h"
#include "session/row_views.h"
#include "session/session.h"

namespace salvora {

namespace {
constexpr int kRootImage = 2;
}  // namespace

void AddFileSystemItems(Session& session, TreeId tree) {
    WindowOps& w = session.window;
    TreeItem root = w.FirstChild(tree, kNoItem);
    if (root == kNoItem) root = w.InsertItem(tree, kNoItem, "File Systems", kRootImage, kRootImage);
    RecordTable& systems = session.tables.FileSystemTable2;
    const int rows = systems.RowCount();
    std::vector<TreeItem>& items = session.state.FileSystemItems;
    items.clear();
    for (int i = 0; i < rows; ++i) {
        const std::string text =
            CutToBuffer("File System " + DecSigned(i + 1) + " - " + VolumeSummary::TypeOf(systems, i), 101);
        TreeItem item = w.InsertItem(tree, root, text, 0, 0);
        // The position in this list equals the table row, while the label counts from 1: row 0
        // appears as "File System 1".
        items.push_back(item);
        if (i == 0) session.fat.FirstFileSystemItem = item;
    }
    w.Expand(tree, root);
}

void ShowVolumeLines(Session& session, int row) {
    const VolumeSummary volume = VolumeSummary::Read(session.tables.FileSystemTable2, row);
    RecordTable& list = session.tables.ResultList;
    list.AppendRow("File System - " + std::to_string(row + 1));
    list.AppendRow("Partition Type : " + volume.type);
    list.AppendRow("File System Start : " + Dec64(volume.cluster0Start));
    list.AppendRow("Sectors Per Cluster : " + Dec64(volume.sectorsPerCluster));
    // The row and its type are set together so that they describe the same volume; the stored row
    // counts from 0, unlike the number shown.
    session.state.SelectedFileSystem = row;
    session.state.SelectedFileSystemType = volume.type;
}

}  // namespace salvora
