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
    if (p.AbortRequested) return SaveRunResult::Stopped;

    p.filesSaved = 0;
    p.startTime = static_cast<std::int64_t>(std::time(nullptr));
    p.SkipRequested = 0;
    const FoundFileVisitor visit = [&session](const FoundFile& f) { SaveFoundFile(session, f); };
    if (save.CountSource == kCountFileList)
        WalkListSelection(session, visit);
    else
        WalkCheckedFolders(session, kNoItem, visit);
    // One summary of the run; its notes are the messages of a plain front end.
    RunSummary summary;
    summary.stopped = p.AbortRequested != 0;
    summary.folder = save.SaveDestination;
    summary.files = p.filesSaved;
    summary.bytes = p.bytesSaved;
    summary.filesShort = p.filesShort;
    if (p.filesShort > 0) {
        summary.problems.push_back({p.firstShortName, "saved with " + Dec64(p.firstShortSaved) + " of its " +
                                                          Dec64(p.firstShortSize) + " bytes"});
        summary.notes.push_back(ShortFilesText(p));
    }
    if (!save.EncryptedFiles.empty()) {
        std::string text = kEncryptedFilesSaved;
        for (const std::string& path : save.EncryptedFiles) text += "\n" + path;
        summary.notes.push_back(text);
    }
    if (!session.EndRequested()) session.window.ShowSummary(summary);
    return summary.stopped ? SaveRunResult::Stopped : SaveRunResult::Finished;
}

std::string ShortFilesText(const SaveProgress& p) {
    const std::uint32_t n = p.filesShort;
    const std::string first = p.firstShortName + " (" + Dec64(p.firstShortSaved) + " of " +
                              Dec64(p.firstShortSize) + " bytes)";
    if (n == 1)
        return "1 file is larger than what the disk holds of it and was saved with the bytes that exist: " + first;
    return Dec(n) + " files are larger than what the disk holds of them and were saved with the bytes that exist, " +
           "such as " + first;
}

std::thread StartSave(Session& session, int replaceAnswer) {
    session.save.SaveWorker = true;
    return std::thread([&session, replaceAnswer] {
        RunSave(session, replaceAnswer);
        session.save.SaveWorker = false;
    });
}

void StopSave(Session& session) { session.save.Progress.AbortRequested = 1; }
void SkipSaveFile(Session& session) { session.save.Progress.SkipRequested = 1; }

void SaveFoundFile(Session& session, const FoundFile& file) {
    if (session.save.Progress.AbortRequested) return;
    std::string path = session.save.SaveDestination;
    for (const std::string& folder : file.folders) path = JoinPath(path, SafeComponent(folder));
    path = JoinPath(path, SafeComponent(file.name));
    if (session.state.VolumeParams.FileSystem == "NTFS")
        SaveNtfsFile(session, path, file.name, file.size, file.location, true, file.deleted);
    else
        SaveFatFile(session, path, file.name, static_cast<std::uint32_t>(file.size),
                    static_cast<std::uint32_t>(file.location), true,
                    file.deleted);
}

}  // namespace salvora
