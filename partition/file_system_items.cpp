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
    for (int i = 0; i < rows; ++i) {
        const std::string text =
            CutToBuffer("File System " + DecSigned(i + 1) + " - " + VolumeSummary::TypeOf(systems, i), 101);
        TreeItem item = w.InsertItem(tree, root, text, 0, 0);
        if (i == 0) session.fat.FirstFileSystemItem = item;
    }
    w.Expand(tree, root);
}

}  // namespace salvora
