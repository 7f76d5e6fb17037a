/*
 * Keeps the main window's controls in one constant table and serves it to the code that builds or
 * resets the window. MainWindowControls and FindControl give access to the entries, and
 * ApplyOpeningStates replays their texts and flags into a WindowOps. The column functions at the
 * end are separate display rules, looked up by a list's header text. Nothing here changes after it
 * is set up, so the answers depend on the arguments alone.
 */
#include "wizard/window_template.h"

#include <map>
#include <string>

#include "window/control_ids.h"

namespace salvora {

namespace {

using K = ControlKind;

// Controls the template parks at the top edge sit where their page needs them.
// The window lays its controls out by their pages; the places here are the
// template's, and its size is the window's default at 100%.
constexpr ControlSpec kControls[] = {
    // The frame of every page.
    {1164, K::SkinButton, "HELP", 10, 153, 56, 13, false, false, "Help"},
    {1166, K::SkinButton, "SETTINGS", 9, 117, 72, 13, false, false, "Settings"},
    {1159, K::SkinButton, "LOAD LOG", 10, 190, 56, 13, true, false, "Load Log"},
    {1254, K::SkinButton, "SAVE LOG", 10, 191, 56, 13, true, false, "Save Log"},
    {1160, K::SkinButton, "SAVE", 10, 229, 61, 13, true, false, "Save"},
    {1144, K::SkinButton, "&Back", 330, 307, 52, 16, true, true, "Back"},
    {1147, K::SkinButton, "&Next", 398, 307, 49, 16, false, true, "Next"},
    {1322, K::Static, "Static", 17, 294, 276, 41, false, false},
    {1323, K::Static, "Recovery Process Steps", 103, 62, 155, 12, true, false},
    {1145, K::List, "", 235, 110, 260, 138, false, false},
    {ctl::kDiskTreeView, K::TreeView, "", 100, 74, 134, 174, false, false},
    {ctl::kPartitionTreeView, K::TreeView, "", 100, 74, 134, 174, true, false},
    {ctl::kFileSystemTreeView, K::TreeView, "", 100, 74, 134, 174, true, false},
    {ctl::kFolderTreeView, K::TreeView, "", 100, 74, 134, 174, true, false},
    // Disk page: the search modes.
    {1173, K::Radio, "Raw Recovery", 241, 77, 89, 11, true, true},
    {1171, K::Radio, "Standard Search", 241, 91, 89, 11, true, true},
    {1172, K::Radio, "Professional Search", 373, 89, 103, 13, true, true},
    // Partition page.
    {1156, K::SkinButton, "Search More Partitions", 239, 88, 114, 16, true, false, "Search More Partitions"},
    {1157, K::SkinButton, "Stop Search Partitions", 240, 88, 114, 16, true, false, "Stop Search Partitions"},
    {1184, K::Progress, "", 240, 75, 249, 11, true, false},
    {1185, K::Static, "Searching Partition...", 421, 89, 67, 10, true, false},
    {1181, K::Static, "Partition Type", 101, 257, 46, 10, true, false},
    {1174, K::Combo, "", 151, 254, 60, 54, true, false},
    {1179, K::Static, "Start Sector", 235, 257, 41, 8, true, false},
    {1177, K::Edit, "", 285, 256, 60, 14, true, false},
    {1180, K::Static, "End Sector", 372, 258, 38, 10, true, false},
    {1178, K::Edit, "", 419, 256, 60, 14, true, false},
    {1182, K::Static, "Search Mode :", 240, 62, 50, 10, true, false},
    {1183, K::Static, "", 292, 62, 100, 10, true, false},
    {1203, K::Check, "Search Entire Disk", 285, 273, 110, 11, true, false},
    // Analysis page.
    {1186, K::Progress, "", 101, 256, 379, 9, true, false},
    {1187, K::ValueStatic, "", 105, 268, 207, 8, true, false},
    {1188, K::Static, "Selected Disk", 174, 114, 100, 10, true, false},
    {1189, K::ValueStatic, "", 286, 113, 150, 10, true, false},
    {1190, K::Static, "Range", 174, 138, 100, 10, true, false},
    {1191, K::ValueStatic, "", 285, 139, 150, 10, true, false},
    {1192, K::Static, "Selected File System", 174, 160, 100, 10, true, false},
    {1193, K::ValueStatic, "", 286, 161, 150, 10, true, false},
    {1196, K::Static, "Directories Found", 174, 181, 100, 10, true, false},
    {1197, K::ValueStatic, "", 285, 181, 150, 10, true, false},
    {1194, K::Static, "Boot Sectors Found", 174, 202, 100, 10, true, false},
    {1195, K::ValueStatic, "", 286, 202, 150, 10, true, false},
    {1198, K::Static, "Selected Mode", 173, 224, 100, 10, true, false},
    {1199, K::ValueStatic, "", 285, 225, 150, 10, true, false},
    {ctl::kProgressTimes, K::Static, "", 320, 268, 160, 8, true, false},
    {1204, K::SkinButton, "Stop Searching", 357, 279, 70, 14, true, false, "Stop Search"},
    // Browse page.
    {1205, K::ValueStatic, "Current Folder  :", 102, 254, 50, 8, true, false},
    {1206, K::ValueStatic, "", 158, 254, 326, 27, true, false},
    // Raw recovery page.
    {1220, K::CheckList, "", 100, 74, 135, 62, true, false},
    {1213, K::Radio, "Entire Disk", 100, 142, 100, 10, true, false},
    {1214, K::Radio, "Sector Range", 100, 156, 100, 10, true, false},
    {1221, K::Static, "Start Sector", 100, 172, 45, 10, true, false},
    {1215, K::Edit, "", 148, 171, 60, 12, true, true},
    {1222, K::Static, "End Sector", 100, 188, 45, 10, true, false},
    {1216, K::Edit, "", 148, 187, 60, 12, true, true},
    {1217, K::SkinButton, "S&tart Recovery", 395, 284, 85, 14, true, false, "Start Recovery"},
    {ctl::kRawAnyZip, K::Check, "Also ordinary ZIP archives and .docx, .xlsx, .pptx", 100, 204, 135, 10, true, false},
    {1219, K::List, "", 240, 111, 255, 138, true, false},
    {1218, K::Progress, "", 240, 256, 255, 10, true, false},
    {1226, K::Static, "", 240, 268, 255, 9, true, false},
    {ctl::kRawProgressTimes, K::Static, "", 240, 278, 255, 9, true, false},
    // Not shown.
    {1154, K::Static, "Path for Log File : ", 464, 0, 31, 8, true, false},
    {1161, K::Hidden, "", 480, 0, 1, 1, true, false},
    {1162, K::Hidden, "", 480, 0, 1, 1, true, false},
    {1165, K::Hidden, "", 480, 0, 1, 1, true, false},
    {2, K::Hidden, "Button2", 476, 1, 19, 15, true, false},
};

}  // namespace

// The span views the constant table itself, so it stays valid for the whole run and its entries
// can be pointed to without copying.
std::span<const ControlSpec> MainWindowControls() { return kControls; }

// Walks the table from the top and returns the first entry with this id, or null when the table
// has none, so a caller must test the result before using it. The pointer leads into the constant
// table and is not to be freed.
const ControlSpec* FindControl(int id) {
    for (const ControlSpec& c : kControls)
        if (c.id == id) return &c;
    return nullptr;
}

// Sets text, visibility and enabling only. Check marks, list rows, tree items and progress values
// are left as they are, so this alone does not return a used window to its first state.
void ApplyOpeningStates(WindowOps& window) {
    for (const ControlSpec& c : kControls) {
        // Lists, trees, bars and the drop list carry an empty text in the table and get their
        // content by other calls, so they are passed over. Labels and edit boxes are written even
        // when their text is empty, which clears what they held.
        if (c.kind != ControlKind::List && c.kind != ControlKind::CheckList && c.kind != ControlKind::TreeView &&
            c.kind != ControlKind::Progress && c.kind != ControlKind::Combo)
            window.SetText(c.id, c.text);
        // The table stores the negatives, hence the two inversions. Next, with hidden false and
        // disabled true, opens visible but greyed until a search mode or a disk is chosen; Back,
        // with both true, opens neither visible nor enabled.
        window.Show(c.id, !c.hidden);
        window.Enable(c.id, !c.disabled);
    }
}

// The header must match to the letter, blanks included: " Partition Details " gives 500, while the
// same words without the outer blanks give -1. Zero is a real answer, a hidden column, so -1 is
// what tells the caller that the header is not listed.
int ColumnWidth(const std::string& header) {
    // Built once, at the first call, and only read afterwards. A new column title used in a
    // SetColumns call needs its entry here if it is to have a width of its own.
    static const std::map<std::string, int> widths = {
        {"Disk Details", 395}, {"Details", 500},      {" Partition Details ", 500}, {"Name", 150},
        {"Type", 100},         {"Size", 70},          {"Date", 100},                {"Time", 70},
        {"Debug Info 1", 0},   {"Debug Info 2", 0},   {"Debug Info 3", 0},          {"File Types", 260},
        {"State", 130},        {"Folder", 0},
        {" Files Recovered", 440},
    };
    auto it = widths.find(header);
    return it == widths.end() ? -1 : it->second;
}

// Sizes are set to the right so that their digits line up.
bool ColumnRightAligned(const std::string& header) { return header == "Size"; }

}  // namespace salvora
