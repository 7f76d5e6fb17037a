/*
 * Stands in for the user in tests: it records what the program shows and answers its questions
 * from queues the test fills beforehand. Questions take the oldest queued answer, or a fixed
 * default once the queue is empty, so none of them blocks waiting for a person. One mutex guards
 * the records and the queues, so a test can read them while another thread drives the window, and
 * the getters hand out copies. Calls into the base classes and the progress hook run with the
 * mutex released.
 */
#include "tests/support/recording_window.h"

#include <algorithm>

namespace salvora::testing {

void RecordingWindow::SetText(int id, const std::string& text) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Repeated texts are kept too, so the history shows each call and not only each change.
        texts_[id].push_back(text);
    }
    MemoryWindow::SetText(id, text);
}

void RecordingWindow::SetProgress(int id, int position) {
    MemoryWindow::SetProgress(id, position);
    // The hook is copied under the lock and called after it is released. It may then use this
    // window, even replace itself through OnProgress, without locking the same mutex twice. By
    // that time the base class already has the new position.
    std::function<void(int, int)> hook;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        hook = onProgress_;
    }
    if (hook) hook(id, position);
}

void RecordingWindow::OnProgress(std::function<void(int id, int position)> hook) {
    std::lock_guard<std::mutex> lock(mutex_);
    // An empty function removes the hook, as SetProgress tests it before the call.
    onProgress_ = std::move(hook);
}

void RecordingWindow::Enable(int id, bool enabled) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        enables_[id].push_back(enabled);
    }
    MemoryWindow::Enable(id, enabled);
}

int RecordingWindow::MessageBox(const std::string& text, const std::string& caption, unsigned flags) {
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.push_back({text, caption, flags});
    if (!messageAnswers_.empty()) {
        // A queued answer is returned as it is, without a check that a box with these flags offers
        // that button.
        int a = messageAnswers_.front();
        messageAnswers_.pop_front();
        return a;
    }
    return (flags & kMbYesNo) ? kIdYes : kIdOk;
}

void RecordingWindow::ShowWaitDialog() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++waitDialogs_;
}

void RecordingWindow::CloseWaitDialog() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Counts the dialogs open now, not those ever shown; a close without a matching show leaves it
    // at 0.
    if (waitDialogs_ > 0) --waitDialogs_;
}

BadSectorAnswer RecordingWindow::AskBadSector() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++badSectorPrompts_;
    // The prompt is counted even when no answer was queued, so a test can check that it appeared.
    if (badSectorAnswers_.empty()) return BadSectorAnswer::Skip;
    BadSectorAnswer a = badSectorAnswers_.front();
    badSectorAnswers_.pop_front();
    return a;
}

std::optional<std::string> RecordingWindow::AskDestinationFolder() {
    std::lock_guard<std::mutex> lock(mutex_);
    // An empty queue gives the caller the same result as a queued nullopt.
    if (destinations_.empty()) return std::nullopt;
    auto a = destinations_.front();
    destinations_.pop_front();
    return a;
}

ReplaceChoice RecordingWindow::AskReplace(const std::string& existingPath, const std::string& renamePath) {
    std::lock_guard<std::mutex> lock(mutex_);
    replacePrompts_.emplace_back(existingPath, renamePath);
    ReplaceChoice c{ReplaceButton::Skip, false, existingPath, renamePath};
    if (!replaceAnswers_.empty()) {
        c = replaceAnswers_.front();
        replaceAnswers_.pop_front();
        // Empty paths in a queued answer are filled from the prompt, so a test can queue just a
        // button. A path the test did set is kept, which is how it plays a user who edits the
        // name.
        if (c.existingPath.empty()) c.existingPath = existingPath;
        if (c.renamePath.empty()) c.renamePath = renamePath;
    }
    return c;
}

WriteErrorChoice RecordingWindow::AskWriteError() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++writeErrorPrompts_;
    if (writeErrorAnswers_.empty()) return WriteErrorChoice::Skip;
    auto a = writeErrorAnswers_.front();
    writeErrorAnswers_.pop_front();
    return a;
}

// The argument is ignored: requests of both kinds draw on the same queue, in the order they come.
std::optional<std::string> RecordingWindow::AskLogFile(bool) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (logFiles_.empty()) return std::nullopt;
    auto a = logFiles_.front();
    logFiles_.pop_front();
    return a;
}

void RecordingWindow::QueueDestination(std::optional<std::string> path) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Queue nullopt to give one request no folder while later ones still get theirs.
    destinations_.push_back(std::move(path));
}

void RecordingWindow::QueueReplace(ReplaceChoice choice) {
    std::lock_guard<std::mutex> lock(mutex_);
    replaceAnswers_.push_back(std::move(choice));
}

void RecordingWindow::QueueWriteError(WriteErrorChoice choice) {
    std::lock_guard<std::mutex> lock(mutex_);
    writeErrorAnswers_.push_back(choice);
}

void RecordingWindow::QueueLogFile(std::optional<std::string> path) {
    std::lock_guard<std::mutex> lock(mutex_);
    logFiles_.push_back(std::move(path));
}

std::vector<std::pair<std::string, std::string>> RecordingWindow::ReplacePrompts() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // The copy is made before the lock is released, so the caller's list does not change under it.
    return replacePrompts_;
}

int RecordingWindow::WriteErrorPrompts() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return writeErrorPrompts_;
}

void RecordingWindow::QueueMessageAnswer(int answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    messageAnswers_.push_back(answer);
}

void RecordingWindow::QueueBadSectorAnswer(BadSectorAnswer answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    badSectorAnswers_.push_back(answer);
}

std::vector<MessageRecord> RecordingWindow::Messages() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
}

std::vector<std::string> RecordingWindow::TextHistory(int id) const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Looked up with find, as operator[] would add an entry and cannot be used in a const method.
    // An id that was never set gives an empty history.
    auto it = texts_.find(id);
    return it == texts_.end() ? std::vector<std::string>{} : it->second;
}

std::vector<bool> RecordingWindow::EnableHistory(int id) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = enables_.find(id);
    return it == enables_.end() ? std::vector<bool>{} : it->second;
}

int RecordingWindow::BadSectorPrompts() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return badSectorPrompts_;
}

int RecordingWindow::WaitDialogsOpen() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Back at 0 once each wait dialog shown has been closed.
    return waitDialogs_;
}

void RecordingWindow::ShowSummary(const RunSummary& summary) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        summaries_.push_back(summary);
    }
    // Called outside the lock, so whatever it calls on this window can take the mutex again.
    WindowOps::ShowSummary(summary);
}

std::vector<RunSummary> RecordingWindow::Summaries() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return summaries_;
}

}  // namespace salvora::testing
