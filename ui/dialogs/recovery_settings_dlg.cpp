/*
 * Edits a SaveOptions through a working copy. The constructor takes a snapshot with
 * OpenRecoverySettings, then fills the controls from working_; a radio click writes to working_ at
 * once, while the date lists are read only in accept. Apply merges the dates into working_ and
 * copies it over options_, and Cancel hands options_ and the snapshot to CancelRecoverySettings.
 * Controls are found again by the ids given to RegisterControl, so each date list must be
 * registered before it is selected or read.
 */
#include "ui/dialogs/recovery_settings_dlg.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QIntValidator>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "save/save_options.h"
#include "ui/skin/pictures.h"
#include "ui/skin/static_controls.h"
#include "ui/skin/transparent_button.h"
#include "window/control_ids.h"

namespace salvora::ui {
namespace {

// Only stores the id as a property of the box; the caller still has to pass it to RegisterControl.
CColorGroupBox* Group(const char* title, int id, QWidget* parent) {
    auto* box = new CColorGroupBox(QString::fromLatin1(title), parent);
    box->SetBackColor(Qt::white);
    box->SetTextColor(Qt::black);
    box->setProperty("controlId", id);
    return box;
}

}  // namespace

CRecoverySettingsDlg::CRecoverySettingsDlg(SaveOptions& options, QWidget* parent)
    : CSkinDialog(parent), options_(options), working_(options) {
    setWindowTitle(QStringLiteral("Recovery Settings"));
    SetBackground(kSettingsBackground);
    SetBackgroundMode(kTile);
    // Runs before the controls are built, because it is handed working_, and the radios and lists
    // below show what working_ holds afterwards.
    snapshot_ = OpenRecoverySettings(working_);

    // The radio groups: each button sets its option the moment it is clicked.
    struct Radio {
        int id;
        const char* text;
        bool checked;
    };
    auto radioGroup = [&](const char* title, int groupId, std::initializer_list<Radio> radios) {
        CColorGroupBox* box = Group(title, groupId, this);
        RegisterControl(groupId, box);
        auto* column = new QVBoxLayout(box);
        for (const Radio& r : radios) {
            auto* button = new CTransparentRadio(QString::fromLatin1(r.text), box);
            // Setting the checked state does not emit clicked, so building the dialog runs no
            // click handler. If the stored mode matches none of a group's values, no button of
            // that group is checked here.
            button->setChecked(r.checked);
            // Copied for the lambda, since r refers to a list that ends with this call.
            const int id = r.id;
            connect(button, &QAbstractButton::clicked, this, [this, id] { ClickRecoverySettingsRadio(working_, id); });
            RegisterControl(id, button);
            column->addWidget(button);
        }
        column->addStretch(1);
        return box;
    };
    const SaveOptions& w = working_;
    QWidget* chain = radioGroup("Saving Mode", 1352,
                                {{ctl::kSettingsChainAuto, "Auto", w.ChainMode == kChainAuto},
                                 {ctl::kSettingsChainFat1, "FAT1 ", w.ChainMode == kChainFat1},
                                 {ctl::kSettingsChainFat2, "FAT2", w.ChainMode == kChainFat2},
                                 {ctl::kSettingsChainContiguous, "Contiguous", w.ChainMode == kChainContiguous}});
    QWidget* deleted = radioGroup("Operations", 1351,
                                  {{ctl::kSettingsIncludeDeleted, "Include Deleted File(s)", w.DeletedMode == kIncludeDeleted},
                                   {ctl::kSettingsExcludeDeleted, "Exclude Deleted File(s)", w.DeletedMode == kExcludeDeleted},
                                   {ctl::kSettingsDeletedOnly, "Save Deleted Files only", w.DeletedMode == kDeletedOnly}});
    QWidget* rows = radioGroup("Save Files", 1354,
                               {{ctl::kSettingsSaveSelected, "Save Selected File(s)", w.SaveMode == kSaveSelected},
                                {ctl::kSettingsSaveAll, "Save all File(s)", w.SaveMode == kSaveAll},
                                {ctl::kSettingsInvertSelection, "Invert Selection", w.SaveMode == kInvertSelection}});

    // "File Updated": two dates of three lists each.
    CColorGroupBox* dates = Group("File Updated", 1353, this);
    RegisterControl(1353, dates);
    auto* grid = new QGridLayout(dates);
    auto label = [&](int id, const char* text) {
        auto* l = new CTransparentStatic2(QString::fromLatin1(text), dates);
        RegisterControl(id, l);
        return l;
    };
    grid->addWidget(label(1348, "DD"), 0, 1, Qt::AlignHCenter);
    grid->addWidget(label(1349, "MM"), 0, 2, Qt::AlignHCenter);
    grid->addWidget(label(1355, "YYYY"), 0, 3, Qt::AlignHCenter);
    grid->addWidget(label(1356, "Earlier"), 1, 0);
    // The last two numbers are the first value and the count of digits: day and month lists start
    // at "01", year lists at kFirstListYear with four digits.
    grid->addWidget(DateList(kEarlierDay, kDayItems, 1, 2), 1, 1);
    grid->addWidget(DateList(kEarlierMonth, kMonthItems, 1, 2), 1, 2);
    grid->addWidget(DateList(kEarlierYear, kYearItems, kFirstListYear, 4), 1, 3);
    grid->addWidget(label(1357, "After"), 2, 0);
    grid->addWidget(DateList(kAfterDay, kDayItems, 1, 2), 2, 1);
    grid->addWidget(DateList(kAfterMonth, kMonthItems, 1, 2), 2, 2);
    grid->addWidget(DateList(kAfterYear, kYearItems, kFirstListYear, 4), 2, 3);
    // The empty fourth row takes the spare height, so the two dates stay at the top when the box
    // next to them is taller.
    grid->setRowStretch(3, 1);

    // "Bad Sector Recovery": shown as the other groups; bad sectors are
    // answered by the Bad Sector Encountered prompt, so nothing here is kept.
    CColorGroupBox* badSectors = Group("Bad Sector Recovery", 1350, this);
    RegisterControl(1350, badSectors);
    auto* badLayout = new QGridLayout(badSectors);
    auto* check = new CTransparentButton(QStringLiteral("Recovery of bad sectors."), badSectors);
    RegisterControl(kBadSectorCheck, check);
    auto* times = new QLineEdit(badSectors);
    times->setValidator(new QIntValidator(0, 999, times));
    times->setMaximumWidth(times->fontMetrics().horizontalAdvance(QStringLiteral("0000")) + 12);
    RegisterControl(kBadSectorTimes, times);
    badLayout->addWidget(check, 0, 0, 1, 3);
    auto* before = new CTransparentStatic2(QStringLiteral("Recovery of bad sectors"), badSectors);
    auto* after = new CTransparentStatic2(QStringLiteral("times."), badSectors);
    RegisterControl(1346, before);
    RegisterControl(1347, after);
    badLayout->addWidget(before, 1, 0);
    badLayout->addWidget(times, 1, 1);
    badLayout->addWidget(after, 1, 2);
    badLayout->setColumnStretch(3, 1);

    auto* apply = new QPushButton(QStringLiteral("&Apply"), this);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    apply->setDefault(true);
    RegisterControl(kApply, apply);
    RegisterControl(kCancel, cancel);
    connect(apply, &QPushButton::clicked, this, &CRecoverySettingsDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &CRecoverySettingsDlg::reject);

    auto* layout = new QGridLayout(this);
    layout->addWidget(chain, 0, 0);
    layout->addWidget(deleted, 0, 1);
    layout->addWidget(rows, 1, 0);
    layout->addWidget(dates, 1, 1);
    layout->addWidget(badSectors, 2, 0, 1, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(apply);
    buttons->addWidget(cancel);
    layout->addLayout(buttons, 3, 0, 1, 2);
    layout->setSizeConstraint(QLayout::SetMinimumSize);

    // The options hold list positions, not calendar values: EarlierDay 14 selects the fifteenth
    // entry, "15", and EarlierMonth 0 selects "01".
    const std::pair<int, int> selections[] = {
        {kEarlierDay, working_.EarlierDay},     {kEarlierMonth, working_.EarlierMonth},
        {kEarlierYear, working_.EarlierYear},   {kAfterDay, working_.AfterDay},
        {kAfterMonth, working_.AfterMonth},     {kAfterYear, working_.AfterYear},
    };
    // The cast is unchecked, so each id in the table must belong to a registered QComboBox.
    for (const auto& [id, index] : selections) static_cast<QComboBox*>(Control(id))->setCurrentIndex(index);
}

// Fills a list whose entry i shows first + i, padded with zeros to width: with first 1 and width
// 2, entry 0 is "01" and entry 9 is "10". The list starts as a child of the dialog and moves into
// the group box when the caller adds it to the grid.
QComboBox* CRecoverySettingsDlg::DateList(int id, int items, int first, int width) {
    auto* list = new QComboBox(this);
    for (int i = 0; i < items; ++i) list->addItem(QStringLiteral("%1").arg(first + i, width, 10, QLatin1Char('0')));
    RegisterControl(id, list);
    return list;
}

// Reads the six positions, merges them into working_ and only then copies working_ to options_;
// copying earlier would lose the dates. The radio choices need no reading here, as their clicks
// have already gone to working_.
void CRecoverySettingsDlg::accept() {
    // currentIndex is -1 when nothing is selected, and that value is passed on as it is.
    auto index = [this](int id) { return static_cast<QComboBox*>(Control(id))->currentIndex(); };
    DateSelections chosen;
    chosen.EarlierDay = index(kEarlierDay);
    chosen.EarlierMonth = index(kEarlierMonth);
    chosen.EarlierYear = index(kEarlierYear);
    chosen.AfterDay = index(kAfterDay);
    chosen.AfterMonth = index(kAfterMonth);
    chosen.AfterYear = index(kAfterYear);
    ApplyRecoverySettings(working_, chosen);
    options_ = working_;
    QDialog::accept();
}

// Nothing here reads working_, so radio clicks made before cancelling are dropped with the dialog.
void CRecoverySettingsDlg::reject() {
    CancelRecoverySettings(options_, snapshot_);
    QDialog::reject();
}

// The result is true only after accept, since reject ends the dialog with Rejected; the caller can
// tell from it whether the settings were applied.
bool CRecoverySettingsDlg::Run(SaveOptions& options, QWidget* parent) {
    CRecoverySettingsDlg dialog(options, parent);
    return dialog.exec() == Accepted;
}

}  // namespace salvora::ui
