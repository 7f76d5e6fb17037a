#pragma once
// The window of the command-line front end: the status line and the progress
// bars go to standard error (a redrawn bar on a terminal, plain lines
// otherwise), message boxes are printed, and questions are answered from the
// options the front end set, or on the terminal when interactive mode is on
// and standard input is one. Trees are kept in memory for the front end to
// print. Safe to call from worker threads.
#include <chrono>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "window/memory_window.h"
#include "window/window_ops.h"

namespace salvora {

// Answers given without asking.
struct ConsoleOptions {
    // Ask on the terminal; ignored when standard input is not a terminal.
    bool interactive = false;
    // Yes/No message boxes (OK boxes always answer OK).
    int yesNoAnswer = kIdNo;
    // The bad-sector prompt: salvage what can be read, and stop asking.
    BadSectorAnswer badSectorAnswer = BadSectorAnswer::RetryAll;
    // File Saving; nullopt answers Cancel. Asked again after an error box
    // (the folder could not be used), the configured folder answers Cancel.
    std::optional<std::string> destinationFolder;
    // Replace File Confirmation: the button and "Apply answer to all".
    ReplaceButton replaceButton = ReplaceButton::Skip;
    bool replaceApplyToAll = false;
    // Error Writing Destination.
    WriteErrorChoice writeErrorChoice = WriteErrorChoice::Skip;
    // Recovery log to load / to write; nullopt answers Cancel.
    std::optional<std::string> logFileToOpen;
    std::optional<std::string> logFileToSave;
    // Progress bars and status lines (--quiet and --json turn them off);
    // message boxes and questions are printed all the same.
    bool showProgress = true;
};

// Where the console talks. Process() gives standard error and input with
// their terminal state; tests pass string streams.
struct ConsoleStreams {
    std::ostream* err = nullptr;
    std::istream* in = nullptr;
    bool errIsTerminal = false;
    bool inIsTerminal = false;
    int terminalWidth = 80;
    std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };

    static ConsoleStreams Process();
};

class ConsoleWindow : public MemoryWindow {
public:
    explicit ConsoleWindow(ConsoleOptions options = {}, ConsoleStreams streams = ConsoleStreams::Process());
    ~ConsoleWindow() override;

    void SetOptions(ConsoleOptions options);
    ConsoleOptions Options() const;
    // Ends a progress line being redrawn, so that other output starts on a
    // line of its own.
    void FinishLine();
    // Writes a line to `out` (standard output, say) without breaking the bar
    // being redrawn on the terminal.
    void WriteAbove(std::ostream& out, const std::string& line);

    // Called with a control's id each time its text is set (under the
    // console's lock: it must be quick and must not call back).
    void SetTextListener(std::function<void(int)> listener);

    void SetText(int id, const std::string& text) override;
    void Show(int id, bool visible) override;
    void SetProgress(int id, int position) override;
    void SetProgressText(int id, const std::string& text) override;
    int MessageBox(const std::string& text, const std::string& caption, unsigned flags) override;

    void ShowWaitDialog() override;
    void CloseWaitDialog() override;
    BadSectorAnswer AskBadSector() override;
    std::optional<std::string> AskDestinationFolder() override;
    ReplaceChoice AskReplace(const std::string& existingPath, const std::string& renamePath) override;
    WriteErrorChoice AskWriteError() override;
    std::optional<std::string> AskLogFile(bool forSaving) override;

    // State for the front end.
    bool IsShown(int id) const { return Controls().IsShown(id); }      // default: shown
    bool IsEnabled(int id) const { return Controls().IsEnabled(id); }  // default: enabled
    int Progress(int id) const { return Controls().Progress(id); }
    bool WaitDialogOpen() const;

private:
    struct Bar {
        int position = 0;
        int printed = -1;  // last percentage written as a plain line
        std::chrono::steady_clock::time_point printedAt{};
        bool running = false;
        std::string text;
        std::chrono::steady_clock::time_point started{};
        std::chrono::steady_clock::time_point drawn{};
    };

    // Output; callers hold mutex_.
    void WriteLineLocked(const std::string& line);
    void DrawBarLocked(int id, Bar& bar);
    void ClearLiveLocked();
    void PrintPlainLocked(int id, Bar& bar);
    std::string BarLabelLocked(int id) const;
    std::optional<std::string> AskLineLocked(const std::string& prompt);
    bool CanAskLocked() const;

    mutable std::mutex mutex_;
    ConsoleOptions options_;
    ConsoleStreams streams_;
    std::map<int, Bar> bars_;
    int liveBar_ = 0;              // the bar whose line is on the terminal, 0 when none
    std::size_t liveLength_ = 0;   // characters of that line
    int waitDialogs_ = 0;
    std::function<void(int)> textListener_;
    bool destinationGiven_ = false;      // the configured folder was the last answer
    bool errorSinceDestination_ = false;  // an error box came after it
};

}  // namespace salvora
