#pragma once
// The window of the tests: records every text, state, progress step and
// message box, keeps the trees in memory, and answers prompts from scripts.
// Safe to call from a worker thread while the test thread reads it. Texts and
// states live in the shared control store; this adds every text ever set.
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "window/memory_window.h"
#include "window/window_ops.h"

namespace salvora::testing {

struct MessageRecord {
    std::string text;
    std::string caption;
    unsigned flags = 0;
};

class RecordingWindow : public MemoryWindow {
public:
    void SetText(int id, const std::string& text) override;
    void Enable(int id, bool enabled) override;
    void SetProgress(int id, int position) override;
    // Runs after every bar move, on the mover's thread: a test plays the
    // window's timer between the moves of a worker.
    void OnProgress(std::function<void(int id, int position)> hook);
    int MessageBox(const std::string& text, const std::string& caption, unsigned flags) override;

    void ShowWaitDialog() override;
    void CloseWaitDialog() override;
    BadSectorAnswer AskBadSector() override;
    std::optional<std::string> AskDestinationFolder() override;
    ReplaceChoice AskReplace(const std::string& existingPath, const std::string& renamePath) override;
    WriteErrorChoice AskWriteError() override;
    std::optional<std::string> AskLogFile(bool forSaving) override;
    // Recorded, and each note shown as a message box as a plain front end does.
    void ShowSummary(const RunSummary& summary) override;

    // Scripts: answers given in order; when a script runs out, message boxes
    // answer Yes (or OK) and the bad-sector prompt answers Skip.
    void QueueMessageAnswer(int answer);
    void QueueBadSectorAnswer(BadSectorAnswer answer);
    // nullopt answers Cancel. Without a script, Cancel.
    void QueueDestination(std::optional<std::string> path);
    // Without a script: Skip. Empty paths in a scripted choice keep the proposed ones.
    void QueueReplace(ReplaceChoice choice);
    void QueueWriteError(WriteErrorChoice choice);  // without a script: Skip
    void QueueLogFile(std::optional<std::string> path);  // without a script: Cancel
    // Every (existing, proposed) pair the replace prompt was opened with.
    std::vector<std::pair<std::string, std::string>> ReplacePrompts() const;
    int WriteErrorPrompts() const;

    // What was recorded.
    std::vector<MessageRecord> Messages() const;
    std::vector<std::string> TextHistory(int id) const;  // every text set on a control, in order
    std::vector<bool> EnableHistory(int id) const;       // every enable (true) and disable (false), in order
    bool IsShown(int id) const { return Controls().IsShown(id); }      // default: shown
    bool IsEnabled(int id) const { return Controls().IsEnabled(id); }  // default: enabled
    int Progress(int id) const { return Controls().Progress(id); }
    std::string ProgressText(int id) const { return Controls().ProgressText(id); }
    std::vector<RunSummary> Summaries() const;
    int BadSectorPrompts() const;
    int WaitDialogsOpen() const;

private:
    mutable std::mutex mutex_;
    std::map<int, std::vector<std::string>> texts_;
    std::map<int, std::vector<bool>> enables_;
    std::function<void(int, int)> onProgress_;
    std::vector<MessageRecord> messages_;
    std::vector<RunSummary> summaries_;
    std::deque<int> messageAnswers_;
    std::deque<BadSectorAnswer> badSectorAnswers_;
    int badSectorPrompts_ = 0;
    std::deque<std::optional<std::string>> destinations_, logFiles_;
    std::deque<ReplaceChoice> replaceAnswers_;
    std::deque<WriteErrorChoice> writeErrorAnswers_;
    std::vector<std::pair<std::string, std::string>> replacePrompts_;
    int writeErrorPrompts_ = 0;
    int waitDialogs_ = 0;
};

}  // namespace salvora::testing
