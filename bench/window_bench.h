#pragma once
// What the window benchmarks share: the install key the window reads, an item
// found by its text, and the road from a fresh window to the first disk's
// partition page.
#include <string>

#include "disk/inventory_store.h"
#include "session/session.h"
#include "tests/support/image_tools.h"
#include "ui/window/wizard_dlg.h"

namespace salvora::bench {

inline void WriteInstallKey(InventoryStore& store, const testing::TempDir& dir) {
    store.CreateKey(inventory_keys::kInstall);
    store.SetString(inventory_keys::kInstall, inventory_keys::kInstallDirValue, dir.path());
}

inline TreeItem Find(ui::CWizardDlg& w, TreeId tree, const std::string& text, TreeItem from = kNoItem) {
    for (TreeItem c = w.FirstChild(tree, from); c != kNoItem; c = w.NextSibling(tree, c)) {
        if (w.GetItemText(tree, c) == text) return c;
        if (TreeItem found = Find(w, tree, text, c)) return found;
    }
    return kNoItem;
}

// The image listed as Disk0 of a shown window, chosen, and Next pressed.
inline void OpenFirstDisk(ui::CWizardDlg& w, Session& session, InventoryStore& store, const std::string& image,
                          const testing::TempDir& dir) {
    w.Bind(session, store);
    w.Open({{image}, dir / "no-tool"});
    w.show();
    WizardContext& z = w.Wizard();
    ClickDiskItem(z, session.state.DiskItems[0]);
    Next(z);
}

}  // namespace salvora::bench
