/*
 * Runs the open, click, apply and cancel functions of the recovery settings directly on a
 * SaveOptions value. The date fields hold list indices counted from 0, and Apply turns them into
 * the real dates of DateWindow. Opening fills in default dates and returns a snapshot; Cancel
 * needs that snapshot because radio clicks change the options at once.
 */
#include <gtest/gtest.h>

#include "save/save_options.h"
#include "window/control_ids.h"

namespace salvora {
namespace {

TEST(RecoverySettings, FirstOpeningShowsDefaultDatesAndWindowStaysOff) {
    SaveOptions o;
    SaveOptions snap = OpenRecoverySettings(o);
    // Day and month are index + 1 and the year is 1970 + index, so 30, 11, 60 stand for
    // 31/12/2030.
    EXPECT_EQ(o.EarlierDay, 30);    // "31"
    EXPECT_EQ(o.EarlierMonth, 11);  // "12"
    EXPECT_EQ(o.EarlierYear, 60);   // "2030"
    EXPECT_EQ(o.AfterDay, 0);
    EXPECT_EQ(o.AfterMonth, 0);
    EXPECT_EQ(o.AfterYear, 0);
    EXPECT_EQ(snap, o);
    EXPECT_FALSE(o.DateWindow.On());  // nothing converts until Apply
    EXPECT_TRUE(o.DateWindow.Passes(1900, 1, 1));
}

TEST(RecoverySettings, ApplyStoresIndicesAndUnsetEarlierFieldsShowDefaultsAgain) {
    SaveOptions o;
    OpenRecoverySettings(o);
    // Earlier 01/03/2005, After 15/06/2001.
    ApplyRecoverySettings(o, {0, 2, 35, 14, 5, 31});
    EXPECT_EQ(o.EarlierDay, 0);
    EXPECT_EQ(o.AfterDay, 14);
    EXPECT_EQ(o.DateWindow, (SaveDateWindow{1, 3, 2005, 15, 6, 2001}));
    EXPECT_TRUE(o.DateWindow.On());
    EXPECT_TRUE(o.DateWindow.Passes(2001, 6, 15));   // lower end included
    EXPECT_TRUE(o.DateWindow.Passes(2005, 3, 1));    // upper end included
    EXPECT_FALSE(o.DateWindow.Passes(2001, 6, 14));
    EXPECT_FALSE(o.DateWindow.Passes(2005, 3, 2));
    EXPECT_TRUE(o.DateWindow.Passes(2003, 12, 31));

    // Reopening: the earlier day index 0 counts as unset, the after day is reset.
    OpenRecoverySettings(o);
    // Month and year keep their indices; applying these values unchanged would give 31/03/2005 and
    // 01/06/2001.
    EXPECT_EQ(o.EarlierDay, 30);
    EXPECT_EQ(o.EarlierMonth, 2);
    EXPECT_EQ(o.EarlierYear, 35);
    EXPECT_EQ(o.AfterDay, 0);
    EXPECT_EQ(o.AfterMonth, 5);
    EXPECT_EQ(o.AfterYear, 31);
}

TEST(RecoverySettings, RadiosActAtOnceAndCancelRestoresEverything) {
    SaveOptions o;
    o.ChainMode = kChainFat1;
    SaveOptions snap = OpenRecoverySettings(o);
    // Copied after opening, so it includes the default dates: Cancel returns to the state just
    // after opening, not to the one before it.
    const SaveOptions before = o;
    struct Click {
        int id;
        int SaveOptions::*field;
        int value;
    };
    const Click clicks[] = {
        {ctl::kSettingsChainAuto, &SaveOptions::ChainMode, kChainAuto},
        {ctl::kSettingsChainFat1, &SaveOptions::ChainMode, kChainFat1},
        {ctl::kSettingsChainFat2, &SaveOptions::ChainMode, kChainFat2},
        {ctl::kSettingsChainContiguous, &SaveOptions::ChainMode, kChainContiguous},
        {ctl::kSettingsIncludeDeleted, &SaveOptions::DeletedMode, kIncludeDeleted},
        {ctl::kSettingsExcludeDeleted, &SaveOptions::DeletedMode, kExcludeDeleted},
        {ctl::kSettingsDeletedOnly, &SaveOptions::DeletedMode, kDeletedOnly},
        {ctl::kSettingsSaveSelected, &SaveOptions::SaveMode, kSaveSelected},
        {ctl::kSettingsSaveAll, &SaveOptions::SaveMode, kSaveAll},
        {ctl::kSettingsInvertSelection, &SaveOptions::SaveMode, kInvertSelection},
    };
    // The chain clicks end on kChainContiguous, so finding kChainFat1 again after Cancel proves a
    // real restore.
    for (const Click& c : clicks) {
        EXPECT_TRUE(ClickRecoverySettingsRadio(o, c.id));
        EXPECT_EQ(o.*c.field, c.value) << c.id;
    }
    EXPECT_FALSE(ClickRecoverySettingsRadio(o, 1228));  // bad-sector box keeps no value
    CancelRecoverySettings(o, snap);
    EXPECT_EQ(o, before);
    EXPECT_EQ(o.ChainMode, kChainFat1);

    // Radio clicks survive Apply.
    snap = OpenRecoverySettings(o);
    ClickRecoverySettingsRadio(o, ctl::kSettingsExcludeDeleted);
    ApplyRecoverySettings(o, {o.EarlierDay, o.EarlierMonth, o.EarlierYear, o.AfterDay, o.AfterMonth, o.AfterYear});
    EXPECT_EQ(o.DeletedMode, kExcludeDeleted);
    EXPECT_EQ(o.DateWindow, (SaveDateWindow{31, 12, 2030, 1, 1, 1970}));
}

TEST(RecoverySettings, WindowWithUpperYearBelowLowerIsOffAndBadIndicesTakeFirstItem) {
    SaveOptions o;
    ApplyRecoverySettings(o, {0, 0, 10, 0, 0, 20});  // earlier 1980 < after 1990
    EXPECT_FALSE(o.DateWindow.On());
    EXPECT_TRUE(o.DateWindow.Passes(1975, 1, 1));
    // An index outside its list falls back to 0: days run 0 to 30, months 0 to 11, years 0 to 60,
    // so 31, 12 and 61 are each one too far.
    ApplyRecoverySettings(o, {-1, 12, 61, 31, -5, 0});
    EXPECT_EQ(o.DateWindow, (SaveDateWindow{1, 1, 1970, 1, 1, 1970}));
}

}  // namespace
}  // namespace salvora
