#pragma once
// How the main window dresses its controls: each skinned button's text,
// tooltip and faces (normal, pressed and, for Back and Next, disabled), the
// labels drawn on white, and the red-on-white heading.
#include <array>

#include "ui/skin/pictures.h"

namespace salvora::ui {

struct SkinnedButtonSpec {
    int id;
    const char* text;
    const char* tooltip;
    int normal, pressed, disabled;  // skin numbers; 0: none
};

inline constexpr std::array<SkinnedButtonSpec, 11> kMainWindowButtons{{
    {1164, "HELP", "Help", 1325, 1326, 0},
    {1166, "SETTINGS", "Settings", 1323, 1324, 0},
    {1159, "LOAD LOG", "Load Log", 1332, 1333, 0},
    {1254, "SAVE LOG", "Save Log", 1336, 1337, 0},
    {1160, "SAVE", "Save", 1338, 1339, 0},
    {1144, "&Back", "Back", 1340, 1341, 1342},
    {1147, "&Next", "Next", 1343, 1344, 1345},
    {1156, "Search More Partitions", "Search More Partitions", 1346, 1347, 0},
    {1157, "Stop Search Partitions", "Stop Search Partitions", 1377, 1378, 0},
    {1204, "Stop Searching", "Stop Search", 1375, 1376, 0},
    {1217, "S&tart Recovery", "Start Recovery", 1338, 1339, 0},
}};

// Labels with a white background (CColorStatic): the current folder, the
// analysis caption and the analysis values.
inline constexpr std::array<int, 9> kMainWindowWhiteLabels{1205, 1206, 1187, 1189, 1197, 1195, 1191, 1193, 1199};

// The heading 1323 "Recovery Process Steps": white, text in red 255, green 80, blue 50.
inline constexpr int kStepsHeading = 1323;
inline constexpr unsigned kStepsHeadingRgb = 0xFF5032;

// The main window's background and its mode.
inline constexpr int kMainWindowBackground = kMainBackground;
inline constexpr int kMainWindowBackgroundMode = kStretch;

}  // namespace salvora::ui
