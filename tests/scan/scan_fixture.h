#pragma once
// A session driven through the partition page, the scan and the browse as
// the window drives them, and what a browsed volume shows next to what
// `fls` lists.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "base/text.h"
#include "disk/inventory_store.h"
#include "fat/dir_walk.h"
#include "fat/file_kind.h"
#include "scan/partition_page.h"
#include "scan/scan_drivers.h"
#include "session/fat_state.h"
#include "session/session.h"
#include "tests/support/image_tools.h"
#include "window/control_ids.h"

namespace salvora::testing {

struct DriverFixture {
    TempDir dir;
    std::unique_ptr<InventoryStore> store;
    TestSession t;

    void Prepare(const std::string& image, const std::string& fs, int mode, std::uint64_t start, std::uint64_t end) {
        store = std::make_unique<InventoryStore>(dir / "registry");
        t.Attach(image, 1);
        InstallFolderExpansion(t.session);
        t.session.state.SearchMode = static_cast<std::int16_t>(mode);
        t.window.SetText(ctl::kPartitionType, fs);
        t.window.SetText(ctl::kStartSector, std::to_string(start));
        t.window.SetText(ctl::kEndSector, std::to_string(end));
        t.window.SetText(ctl::kModeText, mode == kModeStandard ? "Standard " : "Professional");
        ASSERT_TRUE(NextOnPartitionPage(t.session, *store));
    }
    void Scan() {
        std::thread worker = StartScan(t.session);
        worker.join();
        EXPECT_FALSE(t.session.state.ScanWorker);
    }
    void Browse(int volume) {
        t.session.state.SelectedFileSystem = volume;
        NextOnAnalysisPage(t.session);
        std::thread worker = StartBrowse(t.session);
        worker.join();
        EXPECT_FALSE(t.session.state.BrowseWorker);
    }
    std::string Tree() { return t.window.DumpTree(TreeId::Folder); }
    std::string Status() { return t.window.GetText(ctl::kStatusLine); }
};

// What a browsed volume shows: every folder of the tree by its path, and
// the files each one lists when clicked.
struct Shown {
    std::string path;
    bool folder;
    bool deleted;
    auto operator<=>(const Shown&) const = default;
};

inline std::set<Shown> BrowsedVolume(Session& s) {
    WindowOps& w = s.window;
    std::set<Shown> out;
    const bool ntfs = s.state.VolumeParams.FileSystem == "NTFS";
    auto pathOf = [&](TreeItem item) {
        std::string path;
        for (TreeItem at = item; w.Parent(TreeId::Folder, at) != kNoItem; at = w.Parent(TreeId::Folder, at))
            path = w.GetItemText(TreeId::Folder, at) + (path.empty() ? "" : "/" + path);
        return path;
    };
    auto files = [&](const std::string& folder, std::uint32_t self, bool deleted) {
        s.tables.ResultList.Clear();
        if (ntfs) ListNtfsFiles(s, 0, self);
        else ListFatFiles(s, 0, self, deleted);
        for (int r = 0; r < s.tables.ResultList.RowCount(); ++r) {
            const std::string name = s.tables.ResultList.Cell(r, 0);
            out.insert({folder.empty() ? name : folder + "/" + name, false,
                        StartsWith(s.tables.ResultList.Cell(r, 1), "Deleted")});
        }
    };
    files("", ntfs ? 5 : 0, false);
    for (std::size_t k = 0; k < s.fat.FolderList.Count(); ++k) {
        const FolderNode& node = s.fat.FolderList[k];
        const std::string path = pathOf(node.item);
        if (node.self != LostFolderId) out.insert({path, true, node.deleted});
        if (ntfs || node.self != LostFolderId) files(path, node.self, node.deleted);
    }
    // The system files, as FlsVolume leaves them out.
    std::erase_if(out, [](const Shown& e) { return e.path[0] == '$'; });
    return out;
}

// `fls -r -p` of the volume: its files and folders, system files and
// virtual entries left out.
// `sectorBytes` is the disk's sector size as fls is told it (-b); start is
// in 512-byte sectors all the same.
inline std::set<Shown> FlsVolume(const std::string& image, std::uint64_t start, std::uint32_t sectorBytes = 512) {
    std::set<Shown> out;
    std::istringstream in(MustRun("fls -b " + std::to_string(sectorBytes) + " -r -p -o " +
                                  std::to_string(start / (sectorBytes / 512)) + " " + ShellQuote(image)));
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t tab = line.find('\t');
        if (tab == std::string::npos) continue;
        const std::string head = line.substr(0, tab), path = line.substr(tab + 1);
        if (path.empty() || path[0] == '$' || path.find(':') != std::string::npos) continue;
        out.insert({path, head[2] == 'd', head.find('*') != std::string::npos});
    }
    return out;
}

}  // namespace salvora::testing
