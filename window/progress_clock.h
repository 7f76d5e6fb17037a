#pragma once
// The times shown beside a progress bar, read from the bar on the window's own
// timer: a worker only moves the bar and never waits for the clock.
#include <cstdint>
#include <string>

#include "base/text.h"

namespace salvora {

class ProgressClock {
public:
    // The bar as the timer sees it at nowMs (a steady clock); the text to show
    // beside it, empty while it is hidden.
    std::string Observe(bool shown, int position, std::int64_t nowMs) {
        if (!shown) {
            startedMs_ = -1;
            return {};
        }
        // A bar that starts over is a new run of work, as on the command line.
        if (startedMs_ < 0 || position < position_) startedMs_ = nowMs;
        position_ = position;
        return ProgressTimesText(nowMs - startedMs_, position);
    }

private:
    std::int64_t startedMs_ = -1;
    int position_ = 0;
};

}  // namespace salvora
