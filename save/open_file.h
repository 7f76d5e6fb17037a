#pragma once
// Open on a file row: the file is extracted into the temporary folder by the
// save engine (outside a save run) and handed to the desktop.
#include <string>
#include <vector>

namespace salvora {

struct Session;

// The desktop's two requests; tests substitute their own.
class DesktopLauncher {
public:
    virtual ~DesktopLauncher() = default;
    // Opens path with its associated program; the exit status of the request
    // (xdg-open: 0 done, 3 or 4 no program could open it).
    virtual int Open(const std::string& path);
    // Lets the user choose a program for path. There is no common chooser
    // on this platform: the folder holding the file is shown in the file
    // manager, whose "Open With" offers the choice.
    virtual int ChooseApplication(const std::string& path);
};
DesktopLauncher& SystemLauncher();

// Runs a program (no shell) and waits for it; its exit status, or -1.
int RunProgram(const std::vector<std::string>& argv);

// Exit statuses of xdg-open that mean no program is associated.
inline bool NoProgramAssociated(int status) { return status == 3 || status == 4; }

// Extracts the file of ResultList row `row` and opens it. The copy goes into
// a folder of its own inside the session's private folder (Session::
// openCopies, made in TempFolder, mode 0700, removed when the session ends),
// or into `intoFolder` when one is given (created when missing, and kept).
// Returns the extracted path; empty when nothing was extracted (no FAT or
// NTFS volume, not a file row, the folder refused or the file not created).
std::string OpenRecoveredFile(Session& session, int row, DesktopLauncher& launcher = SystemLauncher(),
                              const std::string& intoFolder = "");

}  // namespace salvora
