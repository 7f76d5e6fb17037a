#pragma once
// The worker procedures that run the engines in their fixed order once the
// partition page has fixed the selection, and the Stop Searching command.
// A stop is cooperative: Stop Searching raises the session's stop request,
// the running engine returns with what it found, and the worker itself
// finishes the stage from the tables as far as they got. The window's thread
// never waits for a worker.
#include <thread>

namespace salvora {

struct Session;

// The scan of the selection (standard or professional, FAT16/FAT32/NTFS, and
// FAT12 for the floppy). Clears ScanWorker as its last action.
void RunScan(Session& session);

// Numbers the MFT records found by a professional NTFS sweep and prepares the
// analysis page. Clears ScanWorker at its end.
void NumberingWorker(Session& session);

// Prepares the browse page for the volume chosen after a professional
// analysis (SelectedFileSystem). Clears BrowseWorker at its end.
void BrowseSetup(Session& session);

// Next on the analysis page: the status line, the "Lost" row in professional
// mode. The caller then starts BrowseSetup (StartBrowse).
void NextOnAnalysisPage(Session& session);

// Button "Stop Searching".
void StopSearching(Session& session);

// Start the workers (ScanWorker / BrowseWorker set before the thread runs).
// The caller joins or detaches the thread.
std::thread StartScan(Session& session);
std::thread StartBrowse(Session& session);

// The browse-page file list columns.
void SetFileListColumns(Session& session);

}  // namespace salvora
