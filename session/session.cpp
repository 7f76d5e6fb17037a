/*
 * Finds the current disk's device name and tells a floppy by its label.
 */
#include "session/session.h"

#include "base/text.h"

namespace salvora {

bool ScanState::FloppySelected() const {
    std::string_view label = SelectedDiskLabel;
    if (label.size() > 6) label = label.substr(label.size() - 6);
    return label == "Floppy";
}

Session::Session(WindowOps& w) : window(w) {}

const std::string& Session::CurrentDevice() const {
    // Disk numbers from 26 up fall back to entry 0.
    std::size_t index = state.CurrentDisk < kMaxDisks ? state.CurrentDisk : 0;
    return disk.DeviceName[index];
}

}  // namespace salvora
