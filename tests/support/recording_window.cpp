#include "tests/support/recording_window.h"

#include <algorithm>

namespace salvora::testing {

void RecordingWindow::SetText(int id, const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    texts_[id].push_back(text);
}

std::string RecordingWindow::GetText(int id) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = texts_.find(id);
    return it == texts_.end() || it->second.empty() ? std::string() : it->second.back();
}

void RecordingWindow::Show(int id, bool visible) {
    std::lock_guard<std::mutex> lock(mutex_);
    shown_[id] = visible;
}

void RecordingWindow::Enable(int id, bool enabled) {
    std::lock_guard<std::mutex> lock(mutex_);
    enabled_[id] = enabled;
}

void RecordingWindow::SetChecked(int id, bool checked) {
    std::lock_guard<std::mutex> lock(mutex_);
    checked_[id] = checked;
}

bool RecordingWindow::IsChecked(int id) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = checked_.find(id);
    return it != checked_.end() && it->second;
}

void RecordingWindow::SetProgress(int id, int position) {
    std::lock_guard<std::mutex> lock(mutex_);
    progress_[id] = position;
}

void RecordingWindow::SetProgressText(int id, const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    progressText_[id] = text;
}

int RecordingWindow::MessageBox(const std::string& text, const std::string& caption, unsigned flags) {
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.push_back({text, caption, flags});
    if (!messageAnswers_.empty()) {
        int a = messageAnswers_.front();
        messageAnswers_.pop_front();
        return a;
    }
    return (flags & kMbYesNo) ? kIdYes : kIdOk;
}

RecordingWindow::Node* RecordingWindow::NodeOf(TreeId tree, TreeItem item) {
    if (item == kNoItem || item >= nodes_.size()) return nullptr;
    Node& n = nodes_[item];
    return (n.alive && n.tree == tree) ? &n : nullptr;
}

const RecordingWindow::Node* RecordingWindow::NodeOf(TreeId tree, TreeItem item) const {
    return const_cast<RecordingWindow*>(this)->NodeOf(tree, item);
}

std::vector<TreeItem>& RecordingWindow::ChildrenOf(TreeId tree, TreeItem item) {
    if (Node* n = NodeOf(tree, item)) return n->children;
    return topLevel_[tree];
}

TreeItem RecordingWindow::InsertItem(TreeId tree, TreeItem parent, const std::string& text, int image,
                                     int selectedImage) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (parent != kNoItem && !NodeOf(tree, parent)) return kNoItem;
    Node n;
    n.tree = tree;
    n.parent = parent;
    n.text = text;
    n.image = image;
    n.selectedImage = selectedImage;
    nodes_.push_back(std::move(n));
    TreeItem item = nodes_.size() - 1;
    ChildrenOf(tree, parent).push_back(item);
    return item;
}

void RecordingWindow::SetItemText(TreeId tree, TreeItem item, const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (Node* n = NodeOf(tree, item)) n->text = text;
}

std::string RecordingWindow::GetItemText(TreeId tree, TreeItem item) {
    std::lock_guard<std::mutex> lock(mutex_);
    const Node* n = NodeOf(tree, item);
    return n ? n->text : std::string();
}

void RecordingWindow::SetItemImage(TreeId tree, TreeItem item, int image, int selectedImage) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (Node* n = NodeOf(tree, item)) {
        n->image = image;
        n->selectedImage = selectedImage;
    }
}

void RecordingWindow::SetCheckState(TreeId tree, TreeItem item, int state) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (Node* n = NodeOf(tree, item)) n->state = state;
}

int RecordingWindow::GetCheckState(TreeId tree, TreeItem item) {
    std::lock_guard<std::mutex> lock(mutex_);
    const Node* n = NodeOf(tree, item);
    return n ? n->state : kNoCheck;
}

void RecordingWindow::Expand(TreeId tree, TreeItem item) {
    bool notify = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        Node* n = NodeOf(tree, item);
        if (!n) return;
        // Like a native tree: only the first programmatic expansion notifies.
        notify = !n->expandedOnce;
        n->expandedOnce = true;
        n->expanded = true;
        if (notify) ++expandingNotifications_;
    }
    if (notify) RaiseExpanding(tree, item, true);
}

void RecordingWindow::Collapse(TreeId tree, TreeItem item) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (Node* n = NodeOf(tree, item)) n->expanded = false;
}

TreeItem RecordingWindow::FirstChild(TreeId tree, TreeItem item) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (item != kNoItem && !NodeOf(tree, item)) return kNoItem;
    auto& c = ChildrenOf(tree, item);
    return c.empty() ? kNoItem : c.front();
}

TreeItem RecordingWindow::NextSibling(TreeId tree, TreeItem item) {
    std::lock_guard<std::mutex> lock(mutex_);
    Node* n = NodeOf(tree, item);
    if (!n) return kNoItem;
    auto& siblings = ChildrenOf(tree, n->parent);
    auto it = std::find(siblings.begin(), siblings.end(), item);
    if (it == siblings.end() || ++it == siblings.end()) return kNoItem;
    return *it;
}

TreeItem RecordingWindow::Parent(TreeId tree, TreeItem item) {
    std::lock_guard<std::mutex> lock(mutex_);
    Node* n = NodeOf(tree, item);
    return n ? n->parent : kNoItem;
}

bool RecordingWindow::HasChildren(TreeId tree, TreeItem item) {
    std::lock_guard<std::mutex> lock(mutex_);
    Node* n = NodeOf(tree, item);
    return n && !n->children.empty();
}

void RecordingWindow::DeleteLocked(TreeId tree, TreeItem item) {
    Node* n = NodeOf(tree, item);
    if (!n) return;
    for (TreeItem c : std::vector<TreeItem>(n->children)) DeleteLocked(tree, c);
    n->alive = false;
    auto& siblings = ChildrenOf(tree, n->parent);
    siblings.erase(std::remove(siblings.begin(), siblings.end(), item), siblings.end());
    if (selected_[tree] == item) selected_[tree] = kNoItem;
}

void RecordingWindow::DeleteItem(TreeId tree, TreeItem item) {
    std::lock_guard<std::mutex> lock(mutex_);
    DeleteLocked(tree, item);
}

void RecordingWindow::DeleteAllItems(TreeId tree) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (TreeItem top : std::vector<TreeItem>(topLevel_[tree])) DeleteLocked(tree, top);
}

void RecordingWindow::SelectItem(TreeId tree, TreeItem item) {
    std::lock_guard<std::mutex> lock(mutex_);
    selected_[tree] = item;
}

void RecordingWindow::ShowWaitDialog() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++waitDialogs_;
}

void RecordingWindow::CloseWaitDialog() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (waitDialogs_ > 0) --waitDialogs_;
}

BadSectorAnswer RecordingWindow::AskBadSector() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++badSectorPrompts_;
    if (badSectorAnswers_.empty()) return BadSectorAnswer::Skip;
    BadSectorAnswer a = badSectorAnswers_.front();
    badSectorAnswers_.pop_front();
    return a;
}

std::optional<std::string> RecordingWindow::AskDestinationFolder() {
    std::lock_guard<std::mutex> lock(mutex_);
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

std::optional<std::string> RecordingWindow::AskLogFile(bool) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (logFiles_.empty()) return std::nullopt;
    auto a = logFiles_.front();
    logFiles_.pop_front();
    return a;
}

void RecordingWindow::QueueDestination(std::optional<std::string> path) {
    std::lock_guard<std::mutex> lock(mutex_);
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
    auto it = texts_.find(id);
    return it == texts_.end() ? std::vector<std::string>{} : it->second;
}

bool RecordingWindow::IsShown(int id) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = shown_.find(id);
    return it == shown_.end() || it->second;
}

bool RecordingWindow::IsEnabled(int id) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = enabled_.find(id);
    return it == enabled_.end() || it->second;
}

int RecordingWindow::Progress(int id) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = progress_.find(id);
    return it == progress_.end() ? 0 : it->second;
}

std::string RecordingWindow::ProgressText(int id) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = progressText_.find(id);
    return it == progressText_.end() ? std::string() : it->second;
}

int RecordingWindow::BadSectorPrompts() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return badSectorPrompts_;
}

int RecordingWindow::WaitDialogsOpen() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return waitDialogs_;
}

int RecordingWindow::ExpandingNotifications() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return expandingNotifications_;
}

void RecordingWindow::DumpLocked(TreeId tree, TreeItem item, int depth, std::string& out) const {
    const Node* n = NodeOf(tree, item);
    if (!n) return;
    out.append(static_cast<std::size_t>(depth) * 2, ' ');
    out += n->text;
    out += '\n';
    for (TreeItem c : n->children) DumpLocked(tree, c, depth + 1, out);
}

std::string RecordingWindow::DumpTree(TreeId tree, TreeItem item) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string out;
    if (item != kNoItem) {
        DumpLocked(tree, item, 0, out);
        return out;
    }
    auto it = topLevel_.find(tree);
    if (it == topLevel_.end()) return out;
    for (TreeItem top : it->second) DumpLocked(tree, top, 0, out);
    return out;
}

bool RecordingWindow::IsExpanded(TreeId tree, TreeItem item) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const Node* n = NodeOf(tree, item);
    return n && n->expanded;
}

int RecordingWindow::ItemImage(TreeId tree, TreeItem item) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const Node* n = NodeOf(tree, item);
    return n ? n->image : -1;
}

TreeItem RecordingWindow::Selected(TreeId tree) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = selected_.find(tree);
    return it == selected_.end() ? kNoItem : it->second;
}

}  // namespace salvora::testing
