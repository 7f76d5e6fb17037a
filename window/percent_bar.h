#pragma once
// A progress bar of the window driven by a done/total count: position and
// the "% Completed" text are sent only when the percentage changes.
#include <algorithm>
#include <cstdint>
#include <string>

#include "window/window_ops.h"

namespace salvora {

// The " % Completed" text of the sweeps (spaced) and "% Completed" of the tree build.
inline std::string PercentText(int percent, bool spaced) {
    return std::to_string(percent) + (spaced ? " % Completed" : "% Completed");
}

class PercentBar {
public:
    PercentBar(WindowOps& window, int id, bool spaced) : window_(window), id_(id), spaced_(spaced) {}
    void Set(std::uint64_t done, std::uint64_t total) {
        const int pct = total == 0 ? 0 : static_cast<int>(std::min<std::uint64_t>(100, done * 100 / total));
        if (pct == last_) return;
        last_ = pct;
        window_.SetProgress(id_, pct);
        window_.SetProgressText(id_, PercentText(pct, spaced_));
    }

private:
    WindowOps& window_;
    int id_;
    bool spaced_;
    int last_ = -1;
};

}  // namespace salvora
