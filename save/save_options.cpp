/*
 * Keeps the choices of the settings dialog and tests dates against them. Opening fills defaults
 * into the live options and hands back a copy; radio clicks change the live options directly, and
 * closing either stores the date selections or puts the copy back. Dates are held as zero-based
 * list indices and become calendar numbers when applied.
 */
#include "save/save_options.h"

#include "window/control_ids.h"

namespace salvora {

// Counts a month as 30 days, so keys serve for comparing dates, not for measuring time. 1970-01-01
// gives ((1970 * 12 + 1) * 30 + 1) * 24 = 17021544.
std::int64_t DateKey(int year, int month, int day) {
    return ((std::int64_t(year) * 12 + month) * 30 + day) * 24;
}

bool SaveDateWindow::Passes(int year, int month, int day) const {
    if (!On()) return true;
    const std::int64_t key = DateKey(year, month, day);
    // Both ends are included; with the lower key above the upper one, no date passes.
    return DateKey(LowerYear, LowerMonth, LowerDay) <= key && key <= DateKey(UpperYear, UpperMonth, UpperDay);
}

namespace {

// A list without a selection reports -1; anything outside the list is taken
// as its first item so the window never holds impossible dates.
int ListIndex(int index, int items) { return index >= 0 && index < items ? index : 0; }

}  // namespace

// The copy is taken after the defaults are filled in, so cancelling brings those back, not the
// unset zeros.
SaveOptions OpenRecoverySettings(SaveOptions& options) {
    // An index of 0 in an "Earlier" field counts as unset.
    if (options.EarlierYear == 0) options.EarlierYear = kYearItems - 1;
    if (options.EarlierMonth == 0) options.EarlierMonth = kMonthItems - 1;
    if (options.EarlierDay == 0) options.EarlierDay = kDayItems - 1;
    options.AfterDay = 0;
    return options;
}

bool ClickRecoverySettingsRadio(SaveOptions& options, int controlId) {
    switch (controlId) {
        case ctl::kSettingsChainAuto: options.ChainMode = kChainAuto; return true;
        case ctl::kSettingsChainFat1: options.ChainMode = kChainFat1; return true;
        case ctl::kSettingsChainFat2: options.ChainMode = kChainFat2; return true;
        case ctl::kSettingsChainContiguous: options.ChainMode = kChainContiguous; return true;
        case ctl::kSettingsIncludeDeleted: options.DeletedMode = kIncludeDeleted; return true;
        case ctl::kSettingsExcludeDeleted: options.DeletedMode = kExcludeDeleted; return true;
        case ctl::kSettingsDeletedOnly: options.DeletedMode = kDeletedOnly; return true;
        case ctl::kSettingsSaveSelected: options.SaveMode = kSaveSelected; return true;
        case ctl::kSettingsSaveAll: options.SaveMode = kSaveAll; return true;
        case ctl::kSettingsInvertSelection: options.SaveMode = kInvertSelection; return true;
        default: return false;
    }
}

// Indices 30, 11 and 60 become day 31, month 12 and year 1970 + 60 = 2030.
SaveDateWindow DateWindowFromSelections(const SaveOptions& o) {
    SaveDateWindow w;
    w.UpperDay = o.EarlierDay + 1;
    w.UpperMonth = o.EarlierMonth + 1;
    w.UpperYear = kFirstListYear + o.EarlierYear;
    w.LowerDay = o.AfterDay + 1;
    w.LowerMonth = o.AfterMonth + 1;
    w.LowerYear = kFirstListYear + o.AfterYear;
    return w;
}

void ApplyRecoverySettings(SaveOptions& options, const DateSelections& chosen) {
    options.EarlierDay = ListIndex(chosen.EarlierDay, kDayItems);
    options.EarlierMonth = ListIndex(chosen.EarlierMonth, kMonthItems);
    options.EarlierYear = ListIndex(chosen.EarlierYear, kYearItems);
    options.AfterDay = ListIndex(chosen.AfterDay, kDayItems);
    options.AfterMonth = ListIndex(chosen.AfterMonth, kMonthItems);
    options.AfterYear = ListIndex(chosen.AfterYear, kYearItems);
    // Must come last: the window is built from the range-checked indices stored above, not from
    // chosen.
    options.DateWindow = DateWindowFromSelections(options);
}

void CancelRecoverySettings(SaveOptions& options, const SaveOptions& snapshot) { options = snapshot; }

}  // namespace salvora
