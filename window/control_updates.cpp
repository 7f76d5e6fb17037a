/*
 * Put merges changes into one slot per kind and id, and Take empties the map as a batch, sorted by
 * sequence number because the map is ordered by key.
 */
#include "window/control_updates.h"

#include <algorithm>

namespace salvora {

void ControlUpdates::Put(Kind kind, int id, std::string text, int value) {
    puts_.fetch_add(1, std::memory_order_relaxed);
    std::lock_guard<std::mutex> lock(mutex_);
    Slot& slot = slots_[{static_cast<int>(kind), id}];
    // A replaced change moves to the back: putting A, B, A leaves B with 2 and A with 3, so B
    // comes out first.
    slot.seq = ++seq_;
    slot.text = std::move(text);
    slot.value = value;
    count_.store(slots_.size(), std::memory_order_release);
}

std::vector<ControlUpdates::Update> ControlUpdates::Take() {
    std::map<std::pair<int, int>, Slot> taken;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (slots_.empty()) return {};
        // The swap keeps the lock short: sorting and moving the texts happen after its release,
        // without holding up Put.
        taken.swap(slots_);
        count_.store(0, std::memory_order_release);
    }
    std::vector<std::pair<std::uint64_t, Update>> ordered;
    ordered.reserve(taken.size());
    for (auto& [key, slot] : taken)
        ordered.push_back({slot.seq, Update{static_cast<Kind>(key.first), key.second, std::move(slot.text), slot.value}});
    std::sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Update> out;
    out.reserve(ordered.size());
    for (auto& entry : ordered) out.push_back(std::move(entry.second));
    return out;
}

}  // namespace salvora
