/*
 * Runs a save from start to end: it checks the destination, clears what an earlier run left,
 * counts the selection, then walks it again to copy the files and sum up the outcome. Both passes
 * work on session.save, whose Progress flags carry Stop and Skip requests into the run. During the
 * copying, RunSink passes outcomes on to the report and to the list of notable files.
 */
#include "save/save_run.h"

#include <ctime>

#include "base/text.h"
#include "output/destination.h"
#include "save/save_engine.h"
#include "save/save_prompts.h"
#include "save/selection_count.h"
#include "session/session.h"

namespace salvora {

SaveRunResult RunSave(Session& session, int replaceAnswer) {
    SaveState& save = session.save;
    SaveProgress& p = save.Progress;
    if (save.SaveDestination.empty()) return SaveRunResult::NoDestination;
    // Checked before anything is reset, so a refused run leaves the previous run's tally and
    // answers in place.
    const std::string refusal = CheckSaveDestination(session, save.SaveDestination);
    if (!refusal.empty()) {
        session.window.MessageBox(refusal, kAppCaption, kErrorBox);
        return SaveRunResult::Refused;
    }
    // Answers of an earlier run never decide silently for this one.
    save.ReplaceAnswer = replaceAnswer;
    p.SkipAllWriteErrors = 0;
    p.AbortRequested = 0;
    p.SkipRequested = 0;
    save.Display = SaveDisplay{};
    save.EncryptedFiles.clear();

    session.window.ShowWaitDialog();
    CountSelection(session);
    // A stop during the count returns before the report is created, so there is neither a report
    // file nor a summary.
    if (p.AbortRequested) return SaveRunResult::Stopped;

    p.filesSaved = 0;
    p.startTime = static_cast<std::int64_t>(std::time(nullptr));
    // Drops a Skip pressed during the count, which would otherwise carry over to the save pass.
    // AbortRequested is not cleared again.
    p.SkipRequested = 0;
    save.Tally.Reset();
    SaveReport report;
    const bool reportOpen = report.Open(session, save.SaveDestination);
    save.ReportPath = report.Path();
    NotableFiles notable;
    // The sink refers to the local report and notable, so it has to be removed before this
    // function returns.
    save.RunSink = [&](const SavedFile& f) {
        report.Add(f);
        notable.Add(f);
    };
    const FoundFileVisitor visit = [&session](const FoundFile& f) { SaveFoundFile(session, f); };
    // Follows the same CountSource as CountSelection, so both passes walk the same kind of
    // selection.
    if (save.CountSource == kCountFileList)
        WalkListSelection(session, visit);
    else
        WalkCheckedFolders(session, kNoItem, visit);
    save.RunSink = nullptr;
    ForgetExfatSaveVolume(session);
    const bool reportWhole = reportOpen && report.Close(save.Tally);
    // A program that is ending asks nothing more; the report keeps it all.
    if (!session.EndRequested()) {
        const SaveTally& t = save.Tally;
        RunSummary summary;
        summary.stopped = p.AbortRequested != 0;
        summary.folder = save.SaveDestination;
        // Files saved in part count here and in filesShort: 10 in total with 1 not saved and 2
        // short gives 9 and 2.
        summary.files = t.Total() - t.Of(SavedStatus::NotSaved);
        summary.bytes = p.bytesSaved;
        summary.filesShort = t.Of(SavedStatus::Short) + t.Of(SavedStatus::Unreadable) + t.Of(SavedStatus::Stopped);
        summary.filesNotSaved = t.Of(SavedStatus::NotSaved);
        summary.notes.push_back(SaveSummaryText(t, notable, save.EncryptedFiles, save.ReportPath,
                                                reportOpen && !reportWhole));
        session.window.ShowSummary(summary);
    }
    return p.AbortRequested ? SaveRunResult::Stopped : SaveRunResult::Finished;
}

std::thread StartSave(Session& session, int replaceAnswer) {
    session.save.SaveWorker = true;
    // The thread holds a reference to session, which must outlive it; replaceAnswer is copied.
    return std::thread([&session, replaceAnswer] {
        RunSave(session, replaceAnswer);
        session.save.SaveWorker = false;
    });
}

void StopSave(Session& session) { session.save.Progress.AbortRequested = 1; }
void SkipSaveFile(Session& session) { session.save.Progress.SkipRequested = 1; }

void SaveFoundFile(Session& session, const FoundFile& file) {
    // After a stop, any further visits return without touching the disk.
    if (session.save.Progress.AbortRequested) return;
    std::string path = session.save.SaveDestination;
    std::string source;
    // The target path takes the safe names, while source keeps the names as found for reporting.
    for (const std::string& folder : file.folders) {
        path = JoinPath(path, SafeComponent(folder));
        source += folder + "/";
    }
    path = JoinPath(path, SafeComponent(file.name));
    session.save.Subject = SaveSubject{source + file.name, file.location, file.deleted};
    if (session.state.VolumeParams.FileSystem == "NTFS")
        SaveNtfsFile(session, path, file.name, file.size, file.location, true, file.deleted);
    else if (session.state.VolumeParams.FileSystem == "exFAT")
        SaveExfatFile(session, path, file.name, file.size, file.location, true, file.deleted);
    else
        SaveFatFile(session, path, file.name, static_cast<std::uint32_t>(file.size),
                    static_cast<std::uint32_t>(file.location), true,
                    file.deleted);
}

}  // namespace salvora
