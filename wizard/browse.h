#pragma once
// The browse page: the contents of a folder in the file list, the path of a
// tree item, a click in the folder tree, and Save over the list's rows. The
// keyboard, the check boxes, the context menus and Open build on these.
#include <string>

#include "wizard/wizard.h"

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

// A click on an item's label in the folder tree (kNoItem: beside every item):
// the current-folder field, the open-folder images and the folder's contents.
void ClickFolderItem(WizardContext& wizard, TreeItem item);

// "SAVE" (1160) and the list's "Save": the File Saving prompt, then a save run
// over the list's rows as the settings choose them. True when a run started.
bool SaveFromList(WizardContext& wizard);

}  // namespace salvora
