#include "save/save_run.h"

#include <ctime>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "save/save_engine.h"
#include "save/save_prompts.h"
#include "save/selection_count.h"
#include "scan/session.h"

namespace salvora {

namespace {

std::string ExaminedPath(Session& session) {
    if (session.state.FloppySelected()) return session.disk.Resolve("\\\\.\\A:");
    return session.disk.Resolve(session.CurrentDevice());
}

// Undoes the octal escapes of a mountinfo field ("\040" for a space).
std::string Unescape(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 3 < s.size()) {
            const std::string oct = s.substr(i + 1, 3);
            if (oct.size() == 3 && oct.find_first_not_of("01234567") == std::string::npos) {
                out += static_cast<char>(std::stoi(oct, nullptr, 8));
                i += 3;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

// True when `folder` lies on a file system mounted straight from the examined
// image file (a FUSE driver given the image, say), which writes into it.
bool OnMountOfImage(const std::string& image, const struct stat& folder) {
    struct stat img {};
    if (::stat(image.c_str(), &img) != 0 || !S_ISREG(img.st_mode)) return false;
    std::ifstream in("/proc/self/mountinfo");
    std::string line;
    const std::string dev = std::to_string(major(folder.st_dev)) + ":" + std::to_string(minor(folder.st_dev));
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string id, parent, majmin;
        fields >> id >> parent >> majmin;
        if (majmin != dev) continue;
        const std::size_t sep = line.find(" - ");
        if (sep == std::string::npos) continue;
        std::istringstream tail(line.substr(sep + 3));
        std::string type, source;
        tail >> type >> source;
        struct stat src {};
        if (::stat(Unescape(source).c_str(), &src) == 0 && src.st_dev == img.st_dev && src.st_ino == img.st_ino)
            return true;
    }
    return false;
}

}  // namespace

std::string CheckSaveDestination(Session& session, const std::string& folder) {
    struct stat st {};
    if (folder.empty() || ::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return kUnableToCreateFolder + folder;
    if (IsOnExaminedDisk(session, folder)) return kDestinationOnExaminedDisk + folder;
    if (OnMountOfImage(ExaminedPath(session), st)) return kDestinationOnMountOfImage + folder;
    return "";
}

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
    return p.AbortRequested ? SaveRunResult::Stopped : SaveRunResult::Finished;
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
        SaveFatFile(session, path, file.name, file.size, static_cast<std::uint32_t>(file.location), true,
                    file.deleted);
}

}  // namespace salvora
