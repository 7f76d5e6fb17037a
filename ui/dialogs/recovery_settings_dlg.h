#pragma once
// Recovery Settings: the options of the save runs. The radio choices take
// effect as they are clicked and stay on "&Apply", which also stores the six
// date lists; "Cancel", Esc and the close box put every option back as it was
// when the dialog opened. The dialog works on a copy and writes the result
// into the options only when it closes, so a save run reading them never sees
// a half-made choice.
#include "session/save_state.h"
#include "ui/skin/skin_dialog.h"

class QComboBox;

namespace salvora::ui {

class CRecoverySettingsDlg : public CSkinDialog {
    Q_OBJECT
public:
    static constexpr int kApply = 1;
    static constexpr int kCancel = 2;
    // The date lists: "Earlier" day, month, year and "After" day, month, year.
    static constexpr int kEarlierDay = 1174, kEarlierMonth = 1241, kEarlierYear = 1242;
    static constexpr int kAfterDay = 1175, kAfterMonth = 1243, kAfterYear = 1244;
    static constexpr int kBadSectorCheck = 1228;
    static constexpr int kBadSectorTimes = 1150;

    CRecoverySettingsDlg(SaveOptions& options, QWidget* parent = nullptr);

    // Runs the dialog modally on options; true when "&Apply" closed it.
    static bool Run(SaveOptions& options, QWidget* parent = nullptr);

public slots:
    void accept() override;
    void reject() override;

private:
    QComboBox* DateList(int id, int items, int first, int width);

    SaveOptions& options_;
    SaveOptions working_;
    SaveOptions snapshot_;
};

}  // namespace salvora::ui
