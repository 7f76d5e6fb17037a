#pragma once
// The main window as data: every control of dialog 1124 with its id, kind,
// text, place (in dialog units of the window's font) and the state it opens
// in. The desktop window builds its widgets from it; the page logic's tests
// put the recording window into the same opening state.
#include <span>

#include "window/window_ops.h"

namespace salvora {

enum class ControlKind {
    SkinButton,   // a button drawn from its pictures
    PushButton,   // a plain push button
    Static,       // a label
    ValueStatic,  // a label on a white field
    Edit,         // digits only
    Combo,        // drop list
    Radio,
    Check,
    List,         // a view of a record table
    CheckList,    // a view of a record table with a check box per row
    Progress,     // a bar that draws its own text
    TreeView,     // one of the four trees (they share one place)
    Hidden,       // a keyboard target without a face
};

struct ControlSpec {
    int id;
    ControlKind kind;
    const char* text;
    int x, y, w, h;  // dialog units
    bool hidden;
    bool disabled;
    const char* tooltip = nullptr;  // skinned buttons
};

// The window: 496 x 343 dialog units, caption "SalvoraDataRetriever".
inline constexpr int kWindowWidthDlu = 496;
inline constexpr int kWindowHeightDlu = 343;

std::span<const ControlSpec> MainWindowControls();
const ControlSpec* FindControl(int id);

// Hides, disables and names the controls as the window opens.
void ApplyOpeningStates(WindowOps& window);

// Display widths of the list columns by header text (pixels at 100%); 0 hides
// a column. Columns not listed take the list's width.
int ColumnWidth(const std::string& header);
bool ColumnRightAligned(const std::string& header);

}  // namespace salvora
