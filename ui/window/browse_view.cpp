#include "ui/window/browse_view.h"

#include "session/row_views.h"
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
    const FileRow file = FileRow::Read(window_.GetSession().tables.ResultList, row);
    if (file.IsFolder()) ShowFolderContents(window_.Wizard(), file.FolderItem());
}

}  // namespace salvora::ui
