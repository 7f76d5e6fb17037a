#pragma once
// Options, counters, destination and remembered answers of saving, held by the session.
#include <string>

namespace salvora {

struct SaveState {
    // Folder chosen for recovered files.
    std::string SaveDestination;
};

}  // namespace salvora
