/*
 * Copies one listed file off the scanned volume and hands the copy to the desktop.
 * OpenRecoveredFile checks the volume and the row, settles on a folder, has the save engine write
 * there and looks at the path to learn whether it worked. The launcher turns each request into an
 * xdg-open process through RunProgram, whose exit status decides whether the folder is shown
 * instead.
 */
#include "save/open_file.h"

#include <cerrno>
#include <cstdlib>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/text.h"
#include "output/destination.h"
#include "save/save_engine.h"
#include "save/save_run.h"
#include "session/row_views.h"
#include "session/session.h"

extern char** environ;

namespace salvora {

int DesktopLauncher::Open(const std::string& path) { return RunProgram({"xdg-open", path}); }

int DesktopLauncher::ChooseApplication(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    // /tmp/a.txt gives /tmp, /a.txt gives / and a bare a.txt gives the current directory.
    return RunProgram({"xdg-open", slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash)});
}

DesktopLauncher& SystemLauncher() {
    static DesktopLauncher launcher;
    return launcher;
}

int RunProgram(const std::vector<std::string>& argv) {
    if (argv.empty()) return -1;
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    // The pointers in args borrow from argv. A failed spawn returns an error number, not -1, hence
    // the test against 0.
    if (::posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
    int status = 0;
    // An interrupted wait is repeated, or the child's status would be lost.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string OpenRecoveredFile(Session& session, int row, DesktopLauncher& launcher, const std::string& intoFolder) {
    const std::string& fs = session.state.VolumeParams.FileSystem;
    const bool fat = fs == "FAT32" || fs == "FAT16" || fs == "FAT12";
    if (!fat && fs != "NTFS") return "";
    RecordTable& list = session.tables.ResultList;
    if (row < 0 || row >= list.RowCount()) return "";
    const FileRow file = FileRow::Read(list, row);
    if (!file.IsFile()) return "";
    const std::string& name = file.name;
    const std::uint64_t size = file.SizeValue();
    const std::uint64_t location = file.Location();

    std::string& temp = session.state.TempFolder;
    if (temp.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        temp = tmp && *tmp ? tmp : "/tmp";
    }
    std::string folder = intoFolder;
    if (folder.empty()) {
        // Checked before the private folder is made in it.
        const std::string refusal = CheckSaveDestination(session, temp);
        if (!refusal.empty()) {
            session.window.MessageBox(refusal, kAppCaption, kErrorBox);
            return "";
        }
        folder = session.openCopies.NewFolder(temp);
        if (folder.empty()) return "";
    }
    const std::string refusal = PrepareSaveDestination(session, folder);
    if (!refusal.empty()) {
        session.window.MessageBox(refusal, kAppCaption, kErrorBox);
        return "";
    }

    std::string path = JoinPath(folder, SafeComponent(name));
    // Outside a run the engine creates files below CopyFolder, or below TempFolder when that is
    // empty, so it is set just for this call.
    session.save.CopyFolder = folder;
    if (fat)
        SaveFatFile(session, path, name, static_cast<std::uint32_t>(size), static_cast<std::uint32_t>(location), false,
                    false);
    else
        SaveNtfsFile(session, path, name, size, location, false, false);
    session.save.CopyFolder.clear();
    struct stat st {};
    // The engine returns nothing, so the file itself is the evidence: a copy cut short lies under
    // its partial name and counts as not extracted.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return "";

    if (NoProgramAssociated(launcher.Open(path))) launcher.ChooseApplication(path);
    return path;
}

}  // namespace salvora
