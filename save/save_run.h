#pragma once
// The save run: the count pass behind the wait dialog, then the save pass that
// copies every counted file under SaveDestination while the Saving dialog
// shows progress. Stop and Skip come from the window's thread through
// SaveProgress (StopSave, SkipSaveFile); what was written stays.
#include <string>
#include <thread>

#include "output/destination.h"
#include "save/save_report.h"
#include "session/save_state.h"

namespace salvora {

struct Session;
struct FoundFile;

enum class SaveRunResult {
    Finished,       // every counted file was visited
    Stopped,        // Stop (or an Abort answer) ended the run
    Refused,        // the destination cannot be used; a message box said why
    NoDestination,  // SaveDestination is empty
};

// The whole run on the calling thread (the save worker). CountSource and
// SaveOptions choose the files; replaceAnswer is the remembered answer the
// run starts with (ReplaceOverwrite: ask), and write errors are asked anew.
// Every file taken is written into the report beside them (SaveReport) and
// counted in SaveState::Tally; once the save pass began, the run ends with
// one summary in a message box (SaveSummaryText), stopped or not, unless the
// program is ending.
SaveRunResult RunSave(Session& session, int replaceAnswer = ReplaceOverwrite);

// RunSave on a worker thread; SaveWorker is set before it starts and cleared
// when it ends. The caller joins or detaches the thread.
std::thread StartSave(Session& session, int replaceAnswer = ReplaceOverwrite);

// Buttons of the Saving dialog (and of the count's wait dialog).
void StopSave(Session& session);
void SkipSaveFile(Session& session);

// The save pass's step for one counted file: its folders below the
// destination (each name made safe), then SaveFatFile or SaveNtfsFile.
void SaveFoundFile(Session& session, const FoundFile& file);

}  // namespace salvora
