/*
 * Keeps one record per control id in a map, with a single mutex guarding every access. Setters
 * reach the record through operator[], which creates it on first touch with the other fields at
 * their defaults. Getters go through Find and fall back to those same defaults, so reading never
 * adds a record.
 */
#include "window/control_store.h"

namespace salvora {

// Takes no lock itself: the caller must already hold mutex_, which is not recursive, and must be
// done with the returned pointer before releasing it.
const ControlStore::Control* ControlStore::Find(int id) const {
    auto it = controls_.find(id);
    return it == controls_.end() ? nullptr : &it->second;
}

void ControlStore::SetText(int id, const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    controls_[id].text = text;
}

std::string ControlStore::Text(int id) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const Control* c = Find(id);
    return c ? c->text : std::string();
}

void ControlStore::Show(int id, bool visible) {
    std::lock_guard<std::mutex> lock(mutex_);
    controls_[id].shown = visible;
}

bool ControlStore::IsShown(int id) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const Control* c = Find(id);
    // A missing record has to answer true, as Control's own default does: after SetText(5, "x")
    // alone, id 5 has a record and still reads as shown.
    return !c || c->shown;
}

void ControlStore::Enable(int id, bool enabled) {
    std::lock_guard<std::mutex> lock(mutex_);
    controls_[id].enabled = enabled;
}

bool ControlStore::IsEnabled(int id) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const Control* c = Find(id);
    return !c || c->enabled;
}

void ControlStore::SetChecked(int id, bool checked) {
    std::lock_guard<std::mutex> lock(mutex_);
    controls_[id].checked = checked;
}

bool ControlStore::IsChecked(int id) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const Control* c = Find(id);
    return c && c->checked;
}

void ControlStore::SetProgress(int id, int position) {
    std::lock_guard<std::mutex> lock(mutex_);
    controls_[id].progress = position;
}

int ControlStore::Progress(int id) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const Control* c = Find(id);
    return c ? c->progress : 0;
}

void ControlStore::SetProgressText(int id, const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    controls_[id].progressText = text;
}

std::string ControlStore::ProgressText(int id) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const Control* c = Find(id);
    return c ? c->progressText : std::string();
}

}  // namespace salvora
