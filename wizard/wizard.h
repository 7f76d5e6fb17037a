#pragma once
// The page logic of the main window: what Next and Back do on every page, the
// search-mode and range buttons, "Search Entire Disk", the clicks in the disk,
// partition and file-systems trees, the buttons that start and stop workers,
// and the opening of the window. It acts on the window only through the
// window operations, so the recording window of the tests runs it as the
// desktop window does. Every command runs on the window's thread; the workers
// it starts go to the WorkerHost.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "disk/disk_listing.h"
#include "disk/inventory_store.h"
#include "window/progress_clock.h"
#include "window/window_ops.h"
#include "wizard/worker_host.h"

namespace salvora {

struct Session;

// What the folder tree and the file list share on the browse page. The
// window's keys write it and the listings on workers read it.
struct ViewState {
    std::atomic<int> TreeHasFocus{1};
    std::atomic<TreeItem> OpenFolderItem{kNoItem};
    std::atomic<bool> ListNextExpansion{false};
    std::atomic<bool> ListOnExpansion{false};
};

// A file being copied for Open: what the window shows while it lasts.
struct OpenCopy {
    std::atomic<bool> running{false};
    std::string name;                      // set before running, read while it is
    std::atomic<std::uint64_t> size{0};    // bytes of the file
    std::atomic<std::uint64_t> base{0};    // the save counter's bytes when the copy began
};

// The find bar's search over the whole scan. A newer search or a move to a
// folder raises the generation, which ends the search that runs.
struct ScanSearch {
    std::atomic<unsigned> generation{0};
    std::atomic<int> pending{0};      // searches handed over and not yet ended
    std::atomic<bool> shown{false};   // the list holds a search's rows, not a folder's
    std::atomic<unsigned> moves{0};   // folders the user opened (ending a search is none)
};

// The clocks beside the bars, kept by the window's thread.
struct ProgressClocks {
    ProgressClock analysis;
    ProgressClock raw;
};

struct WizardContext {
    Session& session;
    InventoryStore& store;
    WorkerHost& workers;
    ViewState view{};
    OpenCopy open{};
    ProgressClocks clocks{};
    ScanSearch search{};
};

// ---- opening ------------------------------------------------------------

struct OpeningOptions {
    std::vector<std::string> imageFiles;  // listed as further disks
    std::string toolPath;                 // the inventory tool; empty: from the installation folder
};

// After the controls exist: the installation folder (a message when none is
// recorded), the columns and fixed rows of the visible tables, the disk
// listing, Save/Save Log/Load Log hidden, the temporary folder and the first
// status line.
DiskListingResult OpenMainWindow(WizardContext& wizard, const OpeningOptions& options);

// A listed disk whose device exists but cannot be opened, with the system's reason.
struct RefusedDevice {
    std::string path;
    int error = 0;  // errno of the open
};
// Devices of the listed disks that exist but cannot be opened; those refused
// for lack of rights only when `withRights` (else a later read asks for them).
std::vector<RefusedDevice> UnreadableDevices(Session& session, bool withRights = true);
// What the user is told about them: for a lack of rights, which and how to
// get them; for anything else, what the system said of each.
std::string UnreadableDevicesText(const std::vector<RefusedDevice>& devices);
// What the user is told about an image named on the command line that was not listed.
std::string RefusedImageText(const std::string& path, const std::string& refusal);

// ---- the pages --------------------------------------------------------------

void Next(WizardContext& wizard);
void Back(WizardContext& wizard);

// Radio buttons 1171, 1172, 1173 of the disk page.
void ChooseSearchMode(WizardContext& wizard, int radioId);
// Check box 1203 of the partition page, in its new state.
void ToggleSearchEntireDisk(WizardContext& wizard, bool checked);
// Radio buttons 1213 ("Entire Disk") and 1214 ("Sector Range") of the raw page.
void ChooseRawRange(WizardContext& wizard, int radioId);

// A click on an item's label in the disk tree (kNoItem: beside every item).
void ClickDiskItem(WizardContext& wizard, TreeItem item);
// The same in the partition tree: the partition's details and fields.
void ClickPartitionItem(WizardContext& wizard, TreeItem item);
// The same in the file-systems tree: that volume becomes the chosen one.
void ClickFileSystemItem(WizardContext& wizard, TreeItem item);

// On the window's timer: elapsed and remaining time beside the analysis bar
// and the raw page's bar, shown while the bar is. nowMs is a steady clock.
void ShowProgressTimes(WizardContext& wizard, std::int64_t nowMs);

// ---- buttons that start or stop workers ---------------------------------------

void StopSearchingCommand(WizardContext& wizard);         // 1204
void SearchMorePartitionsCommand(WizardContext& wizard);  // 1156
void StopSearchPartitionsCommand(WizardContext& wizard);  // 1157
void LoadLogButton(WizardContext& wizard);                // 1159
void SaveLogButton(WizardContext& wizard);                // 1254
void RawStartStopButton(WizardContext& wizard);           // 1217
// Check box 1227 of the raw page: ordinary ZIP archives and .docx/.xlsx/.pptx too.
void ToggleRawAnyZip(WizardContext& wizard, bool checked);
// The raw page's choices as the run's typed request: the checked types, and
// the range boxes read once here (their messages when they hold no number).
bool TakeRawRequest(WizardContext& wizard);

}  // namespace salvora
