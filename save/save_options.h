#pragma once
// Recovery Settings: the option logic behind the dialog. The window shows the
// radios and the six date lists from SaveOptions, forwards radio clicks, and
// calls Apply or Cancel when the dialog closes.
#include "session/save_state.h"

namespace salvora {

// Items of the date lists.
inline constexpr int kDayItems = 31;    // "01" ... "31"
inline constexpr int kMonthItems = 12;  // "01" ... "12"
inline constexpr int kYearItems = 61;   // "1970" ... "2030"
inline constexpr int kFirstListYear = 1970;

// Selection indices of the six date lists when "&Apply" is pressed.
struct DateSelections {
    int EarlierDay = 0;
    int EarlierMonth = 0;
    int EarlierYear = 0;
    int AfterDay = 0;
    int AfterMonth = 0;
    int AfterYear = 0;
};

// Dialog initialisation: fills in the date defaults (an unset "Earlier" field
// shows 31/12/2030, the "After" day always shows "01") and returns the
// snapshot that Cancel restores.
SaveOptions OpenRecoverySettings(SaveOptions& options);

// A radio of the dialog was clicked (control ids 1223, 1224, 1173, 1225 for the
// chain mode; 1237, 1240, 1238 for deleted files; 1245, 1246, 1247 for the
// rows). Takes effect at once. Returns false for any other id.
bool ClickRecoverySettingsRadio(SaveOptions& options, int controlId);

// "&Apply": stores the six selections and turns them into the date window.
void ApplyRecoverySettings(SaveOptions& options, const DateSelections& chosen);

// "Cancel", Esc or the close box: everything back as it was at opening.
void CancelRecoverySettings(SaveOptions& options, const SaveOptions& snapshot);

// The date window of six selection indices: "Earlier" is the upper end,
// "After" the lower end.
SaveDateWindow DateWindowFromSelections(const SaveOptions& options);

}  // namespace salvora
