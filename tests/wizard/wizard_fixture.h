#pragma once
// The page logic on the recording window: a session whose inventory store
// lists one generated disk image as Disk0, and the wizard that drives it.
// Workers are waited for as they start, so every command has finished when
// it returns.
#include <gtest/gtest.h>

#include <string>

#include "disk/inventory_store.h"
#include "fat/dir_walk.h"
#include "tests/support/image_tools.h"
#include "window/control_ids.h"
#include "wizard/window_template.h"
#include "wizard/wizard.h"

namespace salvora::testing {

inline constexpr std::uint32_t kWizardVolumeStart = 2048;

// An MBR disk with one FAT volume: two folders with files, a nested folder,
// and a folder deleted with what it held.
inline std::string MakeWizardFatDisk(const TempDir& dir, int bits = 16, std::uint32_t sectors = 32768) {
    const std::string image = dir / "disk.img";
    MakeMbrFatDisk(image, kWizardVolumeStart, sectors, bits, bits == 32 ? "-s 1" : "-s 4");
    const std::string t = ShellQuote(MtoolsTarget(image, kWizardVolumeStart));
    MustRun("printf 'first letter\\n' > " + ShellQuote(dir / "a.txt"));
    MustRun("head -c 70000 /dev/urandom > " + ShellQuote(dir / "b.bin"));
    MustRun("mmd -i " + t + " ::/Letters ::/Letters/Old ::/Pictures ::/Gone");
    MustRun("mcopy -i " + t + " " + ShellQuote(dir / "a.txt") + " ::/Letters/first.txt");
    MustRun("mcopy -i " + t + " " + ShellQuote(dir / "b.bin") + " ::/Pictures/photo.bin");
    MustRun("mcopy -i " + t + " " + ShellQuote(dir / "a.txt") + " ::/Letters/Old/older.txt");
    MustRun("mcopy -i " + t + " " + ShellQuote(dir / "a.txt") + " ::/top.txt");
    MustRun("mcopy -i " + t + " " + ShellQuote(dir / "a.txt") + " ::/Gone/lost.txt");
    MustRun("mdeltree -i " + t + " ::/Gone");
    return image;
}

struct WizardFixture {
    TempDir dir;
    InventoryStore store{dir / "registry"};
    TestSession t;
    JoiningWorkerHost workers;
    WizardContext wizard{t.session, store, workers, {}};

    WizardFixture() {
        // An installation folder without the inventory tool: only images are listed.
        EXPECT_TRUE(store.CreateKey(inventory_keys::kInstall));
        EXPECT_TRUE(store.SetString(inventory_keys::kInstall, inventory_keys::kInstallDirValue, dir.path()));
        ApplyOpeningStates(t.window);
        InstallFolderExpansion(t.session);
    }
    RecordingWindow& window() { return t.window; }
    Session& session() { return t.session; }
    ScanState& state() { return t.session.state; }

    void Open(const std::string& image) {
        DiskListingResult r = OpenMainWindow(wizard, {{image}, dir / "no-tool"});
        ASSERT_EQ(r.imageDisks.size(), 1u);
        ASSERT_EQ(r.imageDisks[0], 0);
    }
    // The first item of a tree whose text is `text`, depth first.
    TreeItem Find(TreeId tree, const std::string& text, TreeItem from = kNoItem) {
        for (TreeItem c = t.window.FirstChild(tree, from); c != kNoItem; c = t.window.NextSibling(tree, c)) {
            if (t.window.GetItemText(tree, c) == text) return c;
            if (TreeItem found = Find(tree, text, c)) return found;
        }
        return kNoItem;
    }
    // Disk page: choose Disk0 and a mode, then Next to the partition page.
    void ToPartitionPage(int modeRadio) {
        ClickDiskItem(wizard, state().DiskItems[0]);
        ChooseSearchMode(wizard, modeRadio);
        Next(wizard);
        ASSERT_EQ(state().WizardStep, kStepPartition);
    }
    // Partition page: Next with the first partition; the scan runs to its end.
    void Scan(int modeRadio) {
        ToPartitionPage(modeRadio);
        Next(wizard);
    }
    // Analysis page: Next with the first volume; the browse preparation runs.
    void Browse() {
        ASSERT_EQ(state().WizardStep, kStepAnalysis);
        ASSERT_TRUE(t.window.IsEnabled(ctl::kNext));
        Next(wizard);
        ASSERT_EQ(state().WizardStep, kStepBrowse);
    }
    std::string Status() { return t.window.GetText(ctl::kStatusLine); }
};

}  // namespace salvora::testing
