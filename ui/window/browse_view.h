#pragma once
// The browse page's side of the window: what the folder tree and the file
// list do with the user's mouse and keys. The page logic of the browse page
// lives in the core (wizard/browse.h); this class only turns the views'
// events into its calls, so the trees' and the list's fuller behaviour
// (check boxes, keys, menus, Open) is added here.
#include <QObject>

#include "window/window_ops.h"

class QKeyEvent;
class QModelIndex;

namespace salvora::ui {

class CWizardDlg;

// Where a press landed on a tree item.
enum class TreeHit { Nowhere, Item, CheckBox };

class BrowseView : public QObject {
    Q_OBJECT
public:
    explicit BrowseView(CWizardDlg& window);

    // A left press in the folder tree (kNoItem: beside every item).
    void TreePressed(TreeItem item, TreeHit hit);
    // The user expanded or collapsed a folder item in the view.
    void TreeExpanding(TreeItem item, bool expanding);
    // Double-click or Enter on a row of the file list.
    void ListActivated(int row);

private:
    CWizardDlg& window_;
};

}  // namespace salvora::ui
