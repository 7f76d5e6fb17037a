#include "ui/window/browse_view.h"

#include "base/text.h"
#include "session/session.h"
#include "ui/window/wizard_dlg.h"
#include "wizard/browse.h"

namespace salvora::ui {

BrowseView::BrowseView(CWizardDlg& window) : QObject(&window), window_(window) {}

void BrowseView::TreePressed(TreeItem item, TreeHit hit) {
    if (hit == TreeHit::CheckBox) return;
    ClickFolderItem(window_.Wizard(), item);
}

void BrowseView::TreeExpanding(TreeItem item, bool expanding) {
    // The expansion step runs in the window operations themselves (MemoryWindow).
    if (expanding)
        window_.Expand(TreeId::Folder, item);
    else
        window_.Collapse(TreeId::Folder, item);
}

void BrowseView::ListActivated(int row) {
    RecordTable& list = window_.GetSession().tables.ResultList;
    const std::string type = list.Cell(row, 1);
    if (type.size() < 6) return;
    const std::string tail = type.substr(type.size() - 6);
    if (tail != "FOLDER" && tail != "Folder") return;
    const TreeItem item = static_cast<TreeItem>(DecimalToInt64(list.Cell(row, 7)));
    ShowFolderContents(window_.Wizard(), item);
}

}  // namespace salvora::ui
