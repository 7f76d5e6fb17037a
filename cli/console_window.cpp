/*
 * Shows a window's messages, progress and questions as text on the error stream. The output and
 * question methods take mutex_ and then use helpers ending in Locked, which expect it to be held;
 * the mutex is not recursive, so a method holding it must not call one that locks again. At most
 * one bar's line is live on the terminal, described by liveBar_ and liveLength_. Text lines clear
 * it first and redraw it below if the bar still runs. Questions read a line when CanAskLocked
 * allows it; otherwise the configured answer is printed and returned.
 */
#include "cli/console_window.h"

#include <algorithm>
#include <iostream>
#include <string_view>
#include <utility>

#include <sys/ioctl.h>
#include <unistd.h>

#include "base/text.h"
#include "cli/terminal_text.h"
#include "window/control_ids.h"

namespace salvora {
namespace {

constexpr int kBarWidth = 24;
// A bar on a terminal is redrawn at most this often unless its percentage moves.
constexpr auto kRedrawInterval = std::chrono::milliseconds(200);
// Into a file or a pipe a bar prints a line when it starts, every tenth of
// the way, at its end, and otherwise at most this often: a log of a long scan
// stays readable.
constexpr int kPlainStep = 10;
constexpr auto kPlainInterval = std::chrono::seconds(5);

// Strips '\r' at the end only: getline removes the '\n' of a CRLF line but leaves the '\r', which
// would spoil comparisons such as "y". Text made up of blanks comes back empty.
std::string Trim(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\r' || s.back() == '\t')) s.pop_back();
    std::size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    return s.substr(i);
}

const char* BadSectorName(BadSectorAnswer a) {
    switch (a) {
        case BadSectorAnswer::Retry: return "Retry";
        case BadSectorAnswer::Skip: return "Skip";
        case BadSectorAnswer::RetryAll: return "Retry All";
        case BadSectorAnswer::SkipAll: return "Skip All";
    }
    // Reached only by a value outside the enumerators; without it the function would end with no
    // return value.
    return "Skip";
}

const char* ReplaceName(ReplaceButton b) {
    switch (b) {
        case ReplaceButton::Overwrite: return "Overwrite";
        case ReplaceButton::Skip: return "Skip";
        case ReplaceButton::Rename: return "Rename";
        case ReplaceButton::Abort: return "Abort";
    }
    return "Skip";
}

const char* WriteErrorName(WriteErrorChoice c) {
    switch (c) {
        case WriteErrorChoice::Abort: return "Abort";
        case WriteErrorChoice::Skip: return "Skip";
        case WriteErrorChoice::SkipAll: return "Skip All";
    }
    return "Skip";
}

}  // namespace

ConsoleStreams ConsoleStreams::Process() {
    ConsoleStreams s;
    s.err = &std::cerr;
    s.in = &std::cin;
    s.errIsTerminal = ::isatty(STDERR_FILENO) == 1;
    s.inIsTerminal = ::isatty(STDIN_FILENO) == 1;
    winsize ws{};
    // The default of 80 stays when the error stream is no terminal, when the call fails, or when
    // 20 columns or fewer are reported, 0 included.
    if (s.errIsTerminal && ::ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 20) s.terminalWidth = ws.ws_col;
    return s;
}

ConsoleWindow::ConsoleWindow(ConsoleOptions options, ConsoleStreams streams)
    : options_(std::move(options)), streams_(std::move(streams)) {
    // After this, err and now can be used without a check. in may stay null, so CanAskLocked and
    // AskLineLocked test it.
    if (!streams_.err) streams_.err = &std::cerr;
    if (!streams_.now) streams_.now = [] { return std::chrono::steady_clock::now(); };
}

// Ends a live bar's line so that whatever is printed next starts on its own. The streams are held
// by plain pointer and used here, so they must outlive the window.
ConsoleWindow::~ConsoleWindow() { FinishLine(); }

void ConsoleWindow::SetOptions(ConsoleOptions options) {
    std::lock_guard<std::mutex> lock(mutex_);
    options_ = std::move(options);
}

ConsoleOptions ConsoleWindow::Options() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return options_;
}

// Leaves the last drawn bar on screen, unlike ClearLiveLocked, which blanks it. The bar itself
// keeps running, and its next redraw starts on the new line.
void ConsoleWindow::FinishLine() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (liveBar_ != 0) {
        *streams_.err << '\n';
        streams_.err->flush();
        liveBar_ = 0;
        liveLength_ = 0;
    }
}

void ConsoleWindow::WriteAbove(std::ostream& out, const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Saved first because ClearLiveLocked sets liveBar_ to 0.
    const int live = liveBar_;
    ClearLiveLocked();
    // out may be another stream on the same terminal with its own buffer. Flushing err before the
    // line, and out before the bar is redrawn, keeps the blanks, the line and the bar in that
    // order on screen.
    streams_.err->flush();
    out << TerminalText(line) << '\n';
    out.flush();
    if (live != 0) {
        auto it = bars_.find(live);
        if (it != bars_.end() && it->second.running) {
            it->second.drawn = {};
            DrawBarLocked(live, it->second);
        }
    }
}

// ---- output ----

void ConsoleWindow::ClearLiveLocked() {
    // With no live bar nothing is written, so a file or pipe gets no stray carriage returns.
    // Otherwise the row is overwritten with liveLength_ blanks and the cursor goes back to its
    // start.
    if (liveBar_ == 0) return;
    *streams_.err << '\r' << std::string(liveLength_, ' ') << '\r';
    liveBar_ = 0;
    liveLength_ = 0;
}

void ConsoleWindow::WriteLineLocked(const std::string& line) {
    // A bar being redrawn gives way to the line and comes back below it.
    const int live = liveBar_;
    ClearLiveLocked();
    *streams_.err << TerminalText(line) << '\n';
    if (live != 0) {
        auto it = bars_.find(live);
        if (it != bars_.end() && it->second.running) {
            it->second.drawn = {};
            DrawBarLocked(live, it->second);
        }
    }
    streams_.err->flush();
}

std::string ConsoleWindow::BarLabelLocked(int id) const {
    int caption = 0;
    if (id == ctl::kProgress) caption = ctl::kProgressCaption;
    else if (id == ctl::kPartitionProgress) caption = ctl::kPartitionProgressCaption;
    // An id without a caption control, or one whose caption is blank, falls through to "Progress".
    if (caption) {
        const std::string text = Trim(Controls().Text(caption));
        if (!text.empty()) return text;
    }
    return "Progress";
}

void ConsoleWindow::DrawBarLocked(int id, Bar& bar) {
    const auto now = streams_.now();
    std::string pct = std::to_string(bar.position) + "% Completed";
    const std::string times =
        "  " + ProgressTimesText(std::chrono::duration_cast<std::chrono::milliseconds>(now - bar.started).count(),
                                 bar.position);
    // Rounds down: 50 gives 12 of 24 marks and 99 gives 23, so the bar looks full only at 100.
    // SetProgress clamps the position to 0-100, which keeps both string lengths from going
    // negative.
    const int filled = bar.position * kBarWidth / 100;
    std::string line = " [" + std::string(filled, '#') + std::string(kBarWidth - filled, '-') + "] " + pct;
    // A text that only repeats the percentage is left out.
    if (!bar.text.empty() && bar.text.find("% Completed") == std::string::npos) line += "  " + TerminalText(bar.text);
    line += times;
    std::string label = TerminalText(BarLabelLocked(id));
    // One column stays free, because filling the last one can make the terminal wrap, and '\r'
    // would then no longer return to the start of the same row.
    const std::size_t width = streams_.terminalWidth > 1 ? std::size_t(streams_.terminalWidth - 1) : 79;
    // The label gives way first, so the percentage and times survive: with a width of 79 and a
    // line of 60, a label of 25 is cut to 19. If the line alone is too long, the label vanishes
    // and the line is cut below.
    if (label.size() + line.size() > width) label.resize(width > line.size() ? width - line.size() : 0);
    line = label + line;
    if (line.size() > width) line.resize(width);

    if (liveBar_ != 0 && liveBar_ != id) ClearLiveLocked();
    *streams_.err << '\r' << line;
    // Blanks cover what a longer earlier drawing left to the right.
    if (line.size() < liveLength_) *streams_.err << std::string(liveLength_ - line.size(), ' ');
    streams_.err->flush();
    liveLength_ = std::max(line.size(), liveLength_);
    // Only terminal output gets this far, so liveBar_ stays 0 when writing to a file or pipe.
    liveBar_ = id;
    bar.drawn = now;
}

// ---- controls ----

void ConsoleWindow::SetTextListener(std::function<void(int)> listener) {
    std::lock_guard<std::mutex> lock(mutex_);
    textListener_ = std::move(listener);
}

void ConsoleWindow::SetText(int id, const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Compared before the base class receives the new text, since the old one is needed. A status
    // set again unchanged prints no second line.
    const bool changed = Controls().Text(id) != text;
    MemoryWindow::SetText(id, text);
    if (id == ctl::kStatusLine && changed && options_.showProgress && !Trim(text).empty()) WriteLineLocked(text);
    // Called on every set, even when the text is the same or progress output is off.
    if (textListener_) textListener_(id);
}

void ConsoleWindow::Show(int id, bool visible) {
    std::lock_guard<std::mutex> lock(mutex_);
    MemoryWindow::Show(id, visible);
    auto it = bars_.find(id);
    // Showing a bar needs no work here; hiding one ends its run. A live line is closed with a
    // newline and not blanked, so its last state stays visible.
    if (!visible && it != bars_.end()) {
        // A hidden bar starts its clock again when it next moves.
        if (liveBar_ == id) {
            *streams_.err << '\n';
            streams_.err->flush();
            liveBar_ = 0;
            liveLength_ = 0;
        }
        // Plain output ends on where the bar stopped, as it did line by line.
        if (!streams_.errIsTerminal && options_.showProgress && it->second.running &&
            it->second.printed != it->second.position)
            PrintPlainLocked(id, it->second);
        // With running false, the next SetProgress starts a new run. In plain output, a bar last
        // printed at 40 and hidden at 47 has just written its 47% line.
        it->second.running = false;
        it->second.printed = -1;
    }
}

void ConsoleWindow::PrintPlainLocked(int id, Bar& bar) {
    // Both the step and the interval in SetProgress are measured from this line.
    bar.printed = bar.position;
    bar.printedAt = streams_.now();
    *streams_.err << TerminalText(BarLabelLocked(id) + ": " + std::to_string(bar.position) + "% Completed") << '\n';
    streams_.err->flush();
}

void ConsoleWindow::SetProgress(int id, int position) {
    std::lock_guard<std::mutex> lock(mutex_);
    position = std::clamp(position, 0, 100);
    MemoryWindow::SetProgress(id, position);
    // Creates the bar on first use with running false, so the first call for an id always starts a
    // run.
    Bar& bar = bars_[id];
    const auto now = streams_.now();
    // A bar that starts over is a new run of work.
    if (!bar.running || position < bar.position) {
        // A fall from 80 to 5, for example, lands here: the elapsed time restarts, and the reset
        // marks make either kind of output show the bar at once.
        bar.running = true;
        bar.started = now;
        bar.printed = -1;
        bar.drawn = {};
    }
    // A zero drawn time means not drawn in this run. Without that test a new bar at 0 would equal
    // its default position and not count as moved.
    const bool moved = position != bar.position || bar.drawn == std::chrono::steady_clock::time_point{};
    bar.position = position;
    // Position and start time are kept up to date even when nothing is shown, so turning progress
    // on later gives the right elapsed time.
    if (!options_.showProgress) return;
    if (streams_.errIsTerminal) {
        // An unchanged percentage is still redrawn after the interval, which keeps the times
        // moving.
        if (moved || now - bar.drawn >= kRedrawInterval) DrawBarLocked(id, bar);
        return;
    }
    if (bar.printed == position) return;
    // Steps count from the last printed line, not from round tens: after 23%, 32 stays silent
    // until five seconds have passed, while 33 prints at once. The check above keeps a percentage
    // from being printed twice in a row within a run.
    if (bar.printed < 0 || position == 100 || position >= bar.printed + kPlainStep ||
        now - bar.printedAt >= kPlainInterval)
        PrintPlainLocked(id, bar);
}

void ConsoleWindow::SetProgressText(int id, const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    MemoryWindow::SetProgressText(id, text);
    Bar& bar = bars_[id];
    // Stored even for a bar that is not running, for its next drawing. Below, the liveBar_ test
    // stops a mere text change from taking the row away from another bar.
    bar.text = text;
    // Plain output follows the percentage only; a terminal shows the text
    // with the next redraw.
    if (options_.showProgress && streams_.errIsTerminal && bar.running && liveBar_ == id && streams_.now() - bar.drawn >= kRedrawInterval)
        DrawBarLocked(id, bar);
}

// ---- questions ----

bool ConsoleWindow::CanAskLocked() const {
    // Only the input has to be a terminal; prompts go to the error stream even if that is
    // redirected.
    return options_.interactive && streams_.inIsTerminal && streams_.in != nullptr;
}

// The caller's lock is held while waiting for input, so other threads' output waits for the
// answer. The cleared bar is not redrawn here; it returns with its next progress update.
std::optional<std::string> ConsoleWindow::AskLineLocked(const std::string& prompt) {
    ClearLiveLocked();
    *streams_.err << TerminalText(prompt);
    streams_.err->flush();
    std::string line;
    if (!streams_.in || !std::getline(*streams_.in, line)) {
        *streams_.err << '\n';
        return std::nullopt;  // end of input: the configured answer
    }
    // An empty string means Enter was pressed, nullopt that input ended; callers treat the two
    // differently.
    return Trim(line);
}

int ConsoleWindow::MessageBox(const std::string& text, const std::string& caption, unsigned flags) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Remembered for AskDestinationFolder, which reads it as a refusal of the folder it last gave.
    if (flags & kMbIconError) errorSinceDestination_ = true;
    const std::string head = caption.empty() ? text : caption + ": " + text;
    if (!(flags & kMbYesNo)) {
        // A message of several lines (a save's summary) keeps its lines.
        for (std::size_t at = 0; at <= head.size();) {
            // For "a\nb" (size 3) this writes "a", moves to 2, writes "b", moves to 4 and stops.
            // The <= in the loop lets an empty message still print one empty line.
            std::size_t nl = head.find('\n', at);
            if (nl == std::string::npos) nl = head.size();
            WriteLineLocked(head.substr(at, nl - at));
            at = nl + 1;
        }
        return kIdOk;
    }
    // Any configured value but kIdYes counts as No. The result is also the answer for Enter and
    // for end of input, and is the capital letter in the prompt.
    const int fallback = options_.yesNoAnswer == kIdYes ? kIdYes : kIdNo;
    if (CanAskLocked()) {
        for (;;) {
            auto a = AskLineLocked(head + (fallback == kIdYes ? " [Y/n] " : " [y/N] "));
            if (!a) return fallback;
            std::string s = AsciiLower(*a);
            if (s.empty()) return fallback;
            if (s == "y" || s == "yes") return kIdYes;
            if (s == "n" || s == "no") return kIdNo;
        }
    }
    WriteLineLocked(head + " [" + (fallback == kIdYes ? "Yes" : "No") + "]");
    return fallback;
}

BadSectorAnswer ConsoleWindow::AskBadSector() {
    std::lock_guard<std::mutex> lock(mutex_);
    const BadSectorAnswer fallback = options_.badSectorAnswer;
    const std::string head = "Bad Sector Encountered: Bad Sector encountered .";
    if (CanAskLocked()) {
        for (;;) {
            auto a = AskLineLocked(head + " [r]etry, [s]kip, retry [a]ll, skip a[l]l? ");
            // Only end of input gives the configured answer; Enter gives Skip whatever the options
            // say.
            if (!a) return fallback;
            std::string s = AsciiLower(*a);
            if (s == "r" || s == "retry") return BadSectorAnswer::Retry;
            if (s == "s" || s == "skip" || s.empty()) return BadSectorAnswer::Skip;  // Esc counts as Skip
            if (s == "a" || s == "retry all") return BadSectorAnswer::RetryAll;
            if (s == "l" || s == "skip all") return BadSectorAnswer::SkipAll;
        }
    }
    WriteLineLocked(head + " [" + BadSectorName(fallback) + "]");
    return fallback;
}

std::optional<std::string> ConsoleWindow::AskDestinationFolder() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (CanAskLocked()) {
        auto a = AskLineLocked("File Saving: Enter Path for Saving (empty to cancel): ");
        // End of input cancels too; the configured folder plays no part once the user can be
        // asked.
        if (!a || a->empty()) return std::nullopt;
        return a;
    }
    // The caller asks again while the folder cannot be used; a configured
    // answer that drew an error box would be refused forever, so it cancels.
    const bool refused = destinationGiven_ && errorSinceDestination_;
    // The first call returns the folder and sets destinationGiven_. If an error box follows, the
    // second call is refused, cancels and leaves both flags false, so a third call offers the
    // folder again.
    destinationGiven_ = !refused && options_.destinationFolder.has_value();
    // Cleared with each answer, so an error box shown earlier does not count against this one.
    errorSinceDestination_ = false;
    if (refused) {
        WriteLineLocked("File Saving: [Cancel]");
        return std::nullopt;
    }
    WriteLineLocked("File Saving: " + (options_.destinationFolder ? *options_.destinationFolder : "[Cancel]"));
    return options_.destinationFolder;
}

ReplaceChoice ConsoleWindow::AskReplace(const std::string& existingPath, const std::string& renamePath) {
    std::lock_guard<std::mutex> lock(mutex_);
    ReplaceChoice c{options_.replaceButton, options_.replaceApplyToAll, existingPath, renamePath};
    const std::string head = "Replace File Confirmation: The File Already Exists. " + existingPath;
    if (CanAskLocked()) {
        for (;;) {
            auto a = AskLineLocked(head + " [o]verwrite, [s]kip, [r]ename to " + renamePath +
                                   ", [a]bort (add ! to apply to all)? ");
            if (!a) return c;
            std::string s = AsciiLower(*a);
            c.applyToAll = !s.empty() && s.back() == '!';
            // The mark is removed before the comparison: "o!" becomes "o" with applyToAll set, and
            // a lone "!" becomes empty, which means Skip for all.
            if (c.applyToAll) s.pop_back();
            if (s == "o" || s == "overwrite") c.button = ReplaceButton::Overwrite;
            else if (s == "s" || s == "skip" || s.empty()) c.button = ReplaceButton::Skip;
            else if (s == "r" || s == "rename") c.button = ReplaceButton::Rename;
            else if (s == "a" || s == "abort") c.button = ReplaceButton::Abort;
            else continue;
            return c;
        }
    }
    WriteLineLocked(head + " [" + ReplaceName(c.button) + (c.applyToAll ? ", all" : "") + "]");
    return c;
}

WriteErrorChoice ConsoleWindow::AskWriteError() {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::string head =
        "Error Writing Destination: Error copying current file : There may be bad sectors or error in file system "
        "or not enough space in destination.";
    if (CanAskLocked()) {
        for (;;) {
            auto a = AskLineLocked(head + " [a]bort, [s]kip, skip a[l]l? ");
            if (!a) return options_.writeErrorChoice;
            std::string s = AsciiLower(*a);
            if (s == "a" || s == "abort") return WriteErrorChoice::Abort;
            // Enter skips this file even when another choice is configured.
            if (s == "s" || s == "skip" || s.empty()) return WriteErrorChoice::Skip;
            if (s == "l" || s == "skip all") return WriteErrorChoice::SkipAll;
        }
    }
    WriteLineLocked(head + " [" + WriteErrorName(options_.writeErrorChoice) + "]");
    return options_.writeErrorChoice;
}

std::optional<std::string> ConsoleWindow::AskLogFile(bool forSaving) {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::string head = forSaving ? "Save recovery log (*.WNF)" : "Open recovery log (*.WNF)";
    if (CanAskLocked()) {
        auto a = AskLineLocked(head + ", empty to cancel: ");
        // End of input cancels as an empty line does, without falling back to the configured log
        // file.
        if (!a || a->empty()) return std::nullopt;
        return a;
    }
    // A reference into options_, valid because the lock is held until the return value has been
    // copied.
    const auto& answer = forSaving ? options_.logFileToSave : options_.logFileToOpen;
    WriteLineLocked(head + ": " + (answer ? *answer : "[Cancel]"));
    return answer;
}

// ---- wait dialog ----

void ConsoleWindow::ShowWaitDialog() {
    std::lock_guard<std::mutex> lock(mutex_);
    // A count and not a flag, so that waits can overlap: after two shows and one close the dialog
    // still counts as open.
    ++waitDialogs_;
}

void ConsoleWindow::CloseWaitDialog() {
    std::lock_guard<std::mutex> lock(mutex_);
    // A close without a matching show is ignored; a negative count would swallow the next show.
    if (waitDialogs_ > 0) --waitDialogs_;
}

// ---- state for the front end ----

bool ConsoleWindow::WaitDialogOpen() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return waitDialogs_ > 0;
}

}  // namespace salvora
