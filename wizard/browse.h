#pragma once
// The browse page: the contents of a folder in the file list, the path of a
// tree item, a click in the folder tree, and Save over the list's rows. The
// keyboard, the check boxes, the context menus and Open build on these.
#include <string>

#include "base/file_filter.h"
#include "wizard/wizard.h"

namespace salvora {
class DesktopLauncher;
}

namespace salvora {

// The type texts of subfolder rows: "Folder" when a folder is opened from the
// list or with Enter, "FOLDER" after a click in the tree.
enum class FolderRowStyle { Opened, Clicked };

// The item's path in the folder tree, the root's text left out ("A\B\C").
std::string GetItemPath(WindowOps& window, TreeId tree, TreeItem item);

// Fills ResultList with the folder of item: its subfolders from FolderList,
// then its files (none for "Lost"). A deleted folder marks its subfolders
// deleted as they are listed, so the mark spreads down as folders are opened.
void ShowFolderContents(WizardContext& wizard, TreeItem item, FolderRowStyle style = FolderRowStyle::Opened);

// Where a press in the folder tree landed.
enum class TreeHit {
    Label,     // the item's icon, its label or right of it (kNoItem: beside every item)
    Button,    // the expand button or the indent: the tree expands or collapses it
    CheckBox,  // the item's check box
};

// A press in the folder tree. On a label: the current-folder field, the
// open-folder images and the folder's contents; on a check box: ToggleCheck.
void ClickFolderItem(WizardContext& wizard, TreeItem item, TreeHit hit = TreeHit::Label);

// The three-state check box of an item: the item and everything below it take
// the new state, then every ancestor is checked, unchecked or partly checked
// from its children. An item without a check box is left alone.
void ToggleCheck(WindowOps& window, TreeId tree, TreeItem item);

// Opening a folder from a folder row of the list or with Enter in the tree
// (kNoItem: nothing): its path, the open-folder image and its contents, with
// the subfolders typed "Folder".
void OpenFolder(WizardContext& wizard, TreeItem item);
// The up button: the folder above the open one, as a click on it in the
// tree opens it; nothing at the top.
void OpenParentFolder(WizardContext& wizard);

// The find bar's search over the whole scan: the list becomes every file of
// the scan the filter passes, each with its folder, and the current-folder
// line says what was searched (`what`, as typed) and what was found. An
// inactive filter ends the search instead. A search still running ends
// first; so does it when a folder is opened.
void SearchWholeScan(WizardContext& wizard, const FileFilter& filter, const std::string& what);
// The list shows the open folder again (the root when none) when it held a
// search's rows.
void EndScanSearch(WizardContext& wizard);

// The user (or a key) expands or collapses a folder item: the tree's
// expansion step first, then the listing flags decide whether the folder is
// opened in the list.
void ExpandFolderItem(WizardContext& wizard, TreeItem item, bool expanding);

// Enter, "Open" and a double-click on a row of the list (the row under the
// selection mark): a folder row opens the folder, a file row is extracted
// into the temporary folder and handed to the launcher.
enum class RowAction { None, Folder, File };
RowAction ActivateListRow(WizardContext& wizard, int row, DesktopLauncher& launcher);

// The keys the main window looks at before the focused control does.
enum class BrowseKey { Tab, Enter, Space, Left, Right, Up, Down, F6, F7, Other };
// The controls the keyboard can be in or be sent to.
enum class KeyFocus { Unchanged, DiskTree, PartitionTree, FileSystemTree, FolderTree, List, Other };
struct KeyOutcome {
    KeyFocus focus = KeyFocus::Unchanged;  // where the keyboard goes now
    bool reachesControl = true;            // the focused control still gets the key
    bool dialogNavigation = true;          // the dialog may move the focus or press its default button
    bool listHotRowZero = false;           // F7: row 0 becomes the list's current row
};
// focused: the control that has the keyboard; target: for Up and Down, the
// item the tree would select next (kNoItem: none). Enter in the disk, partition
// and file-systems trees and Space in the folder tree act on the selected item
// as a click on its label or check box does, so the road needs no mouse.
KeyOutcome PreTranslateKey(WizardContext& wizard, BrowseKey key, KeyFocus focused, TreeItem target = kNoItem);

// Whether a right press may open a context menu: the list's ("Open", "Save",
// "Save All") needs the browse page and a selected row; the folder tree's
// ("Save") the browse page, and it makes the checked folders what is counted.
bool ListMenuAllowed(WizardContext& wizard);
bool FolderTreeMenuAllowed(WizardContext& wizard);

// "SAVE" (1160) and the list's "Save": the File Saving prompt, then a save run
// over the list's rows as the settings choose them. True when a run started.
bool SaveFromList(WizardContext& wizard);
// "Save All" of the list's menu: every row selected, then Save.
bool SaveAllFromList(WizardContext& wizard);
// "Save" of the folder tree's menu: a save run over the checked folders.
bool SaveCheckedFolders(WizardContext& wizard);
// The select-all command (1161): every row selected from the analysis page
// on; true when the list should take the keyboard (it has rows).
bool SelectAllRows(WizardContext& wizard);

}  // namespace salvora
