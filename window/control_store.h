#pragma once
// Texts and states of the window's controls, by control id, kept in memory
// for the front ends without widgets (the console and the recording window of
// the tests). Thread-safe. A control never touched is shown and enabled, with
// an empty text, unchecked, at position 0.
#include <map>
#include <mutex>
#include <string>

namespace salvora {

class ControlStore {
public:
    void SetText(int id, const std::string& text);
    std::string Text(int id) const;
    void Show(int id, bool visible);
    bool IsShown(int id) const;
    void Enable(int id, bool enabled);
    bool IsEnabled(int id) const;
    void SetChecked(int id, bool checked);
    bool IsChecked(int id) const;
    void SetProgress(int id, int position);
    int Progress(int id) const;
    void SetProgressText(int id, const std::string& text);
    std::string ProgressText(int id) const;

private:
    struct Control {
        std::string text;
        std::string progressText;
        int progress = 0;
        bool shown = true;
        bool enabled = true;
        bool checked = false;
    };
    const Control* Find(int id) const;

    mutable std::mutex mutex_;
    std::map<int, Control> controls_;
};

}  // namespace salvora
