/*
 * Asks the user three questions around a save, each in a modal dialog that a static Ask builds on
 * the stack, runs with exec and reads afterwards. The answer travels in a member (path_ or
 * choice_), not in exec's result, which Ask ignores. The constructors create the controls,
 * register them under their numbers and wire the buttons, whose handlers fill the member before
 * the dialog closes. Each class also overrides reject, the slot Qt calls for Esc and the close
 * box, so leaving without a button still gives a definite answer.
 */
#include "ui/dialogs/save_prompts_dlg.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QLineEdit>
#include <QVBoxLayout>

#include "ui/dialogs/dialog_parts.h"
#include "ui/skin/pictures.h"
#include "ui/skin/static_controls.h"
#include "ui/skin/transparent_button.h"

namespace salvora::ui {
namespace {

// Paths are at most 1024 characters long (the destination) or 260 (a file).
constexpr int kDestinationLength = 1024;
constexpr int kFilePathLength = 260;

// Setting the limit cuts a text that is already too long: a destination of 1100 characters keeps
// its first 1024. The minimum width is 48 average characters of the box's own font, so it follows
// the font size.
QLineEdit* PathBox(const QString& text, int maxLength, QWidget* parent) {
    auto* box = new QLineEdit(text, parent);
    box->setMaxLength(maxLength);
    box->setMinimumWidth(box->fontMetrics().averageCharWidth() * 48);
    return box;
}

}  // namespace

// ---------------------------------------------------------------- File Saving

CFileSavingDlg::CFileSavingDlg(QWidget* parent, const QString& initialPath, const QString& estimate)
    : CSkinDialog(parent) {
    setWindowTitle(QStringLiteral("File Saving"));
    SetBackground(kDialogBackground);
    SetBackgroundMode(kTile);

    auto* prompt = new CTransparentStatic2(QStringLiteral("Enter Path for Saving or Click on Browse Button"), this);
    RegisterControl(kPrompt, prompt);
    edit_ = PathBox(initialPath, kDestinationLength, this);
    RegisterControl(kPath, edit_);
    CSkinButton* browse = MakeSkinButton(QStringLiteral("Browse"), 1349, 1350, QStringLiteral("Browse"), this);
    CSkinButton* ok = MakeSkinButton(QStringLiteral("Ok"), 1353, 1354, QStringLiteral("Ok"), this);
    CSkinButton* cancel = MakeSkinButton(QStringLiteral("Cancel"), 1351, 1352, QStringLiteral("Cancel"), this);
    RegisterControl(kBrowse, browse);
    RegisterControl(kOk, ok);
    RegisterControl(kCancel, cancel);
    ok->setDefault(true);
    connect(browse, &QPushButton::clicked, this, &CFileSavingDlg::Browse);
    connect(ok, &QPushButton::clicked, this, &CFileSavingDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &CFileSavingDlg::reject);

    auto* layout = new QGridLayout(this);
    layout->addWidget(prompt, 0, 0, 1, 2);
    layout->addWidget(edit_, 1, 0);
    layout->addWidget(browse, 1, 1);
    layout->addLayout(ButtonRow({ok, cancel}), 3, 0, 1, 2);
    // Row 2 is kept for the estimate and the buttons stand in row 3 either way. Without an
    // estimate the row stays empty and no control is registered under kEstimate.
    if (!estimate.isEmpty()) {
        auto* what = new CTransparentStatic2(estimate, this);
        what->setWordWrap(true);
        RegisterControl(kEstimate, what);
        layout->addWidget(what, 2, 0, 1, 2);
    }
    layout->setSizeConstraint(QLayout::SetMinimumSize);
    edit_->setFocus();
}

// Starts the chooser at the path now in the box and writes the chosen folder back there. path_ is
// untouched: the folder counts only once accept reads the box, so the user can still edit it or
// cancel.
void CFileSavingDlg::Browse() {
    // Qt's own chooser: it works the same under sudo, where the desktop's
    // file dialog service often cannot be reached.
    QFileDialog chooser(this, QStringLiteral("Select drive/folder for save recovery:"), edit_->text());
    chooser.setFileMode(QFileDialog::Directory);
    chooser.setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    // Cancelling the chooser leaves the typed path as it was. The second test guards constFirst,
    // which must not be called on an empty list.
    if (chooser.exec() != QDialog::Accepted || chooser.selectedFiles().isEmpty()) return;
    edit_->setText(QDir::toNativeSeparators(chooser.selectedFiles().constFirst()).left(kFilePathLength));
}

// Takes the text as it stands, without checking it. An empty box gives an empty string, which is
// not the nullopt of a cancelled dialog, so a caller has to tell the two apart.
void CFileSavingDlg::accept() {
    path_ = edit_->text().toStdString();
    QDialog::accept();
}

void CFileSavingDlg::reject() {
    path_.reset();
    QDialog::reject();
}

std::optional<std::string> CFileSavingDlg::Ask(QWidget* parent, const QString& initialPath,
                                               const QString& estimate) {
    CFileSavingDlg dialog(parent, initialPath, estimate);
    dialog.exec();
    return dialog.Path();
}

// ---------------------------------------------------------------- Replace File Confirmation

CReplaceFileDlg::CReplaceFileDlg(const std::string& existingPath, const std::string& renamePath, QWidget* parent)
    : CSkinDialog(parent) {
    setWindowTitle(QStringLiteral("Replace File Confirmation"));
    SetBackground(kDialogBackground);
    SetBackgroundMode(kTile);
    // Starts as Skip with the paths as passed, so Choice has a defined value before any button is
    // pressed.
    choice_ = {ReplaceButton::Skip, false, existingPath, renamePath};

    auto* message = new CTransparentStatic2(
        QStringLiteral("The File Already Exists. Do you want to replace the existing file."), this);
    message->setFont(ScaledFont(font(), 1.1, true));
    message->setWordWrap(true);
    RegisterControl(kMessage, message);
    auto* existingLabel = new CTransparentStatic2(QStringLiteral("Recovered File"), this);
    auto* renameLabel = new CTransparentStatic2(QStringLiteral("Rename File"), this);
    RegisterControl(1335, existingLabel);
    RegisterControl(1336, renameLabel);
    existing_ = PathBox(QString::fromStdString(existingPath), kFilePathLength, this);
    rename_ = PathBox(QString::fromStdString(renamePath), kFilePathLength, this);
    existingLabel->setBuddy(existing_);
    renameLabel->setBuddy(rename_);
    RegisterControl(kExistingPath, existing_);
    RegisterControl(kRenamePath, rename_);
    applyToAll_ = new CTransparentButton(QStringLiteral("Apply answer to all"), this);
    RegisterControl(kApplyToAll, applyToAll_);

    struct Spec {
        int id;
        const char* text;
        int normal, pressed;
        ReplaceButton button;
    };
    // The layout below takes the buttons by index, so a change in the order or number of these
    // rows must be carried over to the ButtonRow call.
    const Spec specs[] = {
        {kOverwrite, "Overwrite", 1356, 1357, ReplaceButton::Overwrite},
        {kSkip, "Skip", 1358, 1359, ReplaceButton::Skip},
        {kRename, "Rename", 1360, 1361, ReplaceButton::Rename},
        {kAbort, "Abort", 1362, 1363, ReplaceButton::Abort},
    };
    QList<QWidget*> buttons;
    for (const Spec& s : specs) {
        const QString text = QString::fromLatin1(s.text);
        CSkinButton* b = MakeSkinButton(text, s.normal, s.pressed, text, this);
        // Copied so that the lambda holds the value itself: specs and s are gone by the time a
        // click arrives.
        const ReplaceButton button = s.button;
        connect(b, &QPushButton::clicked, this, [this, button] { Choose(button); });
        RegisterControl(s.id, b);
        buttons.push_back(b);
    }
    // Enter never overwrites a file the user has not looked at.
    static_cast<QPushButton*>(Control(kSkip))->setDefault(true);

    auto* layout = new QGridLayout(this);
    layout->addWidget(message, 0, 0, 1, 2);
    layout->addWidget(existingLabel, 1, 0);
    layout->addWidget(existing_, 1, 1);
    layout->addWidget(renameLabel, 2, 0);
    layout->addWidget(rename_, 2, 1);
    layout->addWidget(applyToAll_, 3, 1);
    layout->addLayout(ButtonRow({buttons[0], buttons[1], buttons[2], buttons[3]}), 4, 0, 1, 2);
    layout->setColumnStretch(1, 1);
    layout->setSizeConstraint(QLayout::SetMinimumSize);
    Control(kSkip)->setFocus();
}

// Reads the check box and both path boxes at the click, so the user's edits are part of the answer
// whichever button it was. Closing goes through done and not reject, since reject would turn Abort
// into Skip. Overwrite and Rename end with Accepted, Skip and Abort with Rejected; only choice_
// tells all four apart.
void CReplaceFileDlg::Choose(ReplaceButton button) {
    choice_.button = button;
    choice_.applyToAll = applyToAll_->isChecked();
    choice_.existingPath = existing_->text().toStdString();
    choice_.renamePath = rename_->text().toStdString();
    done(button == ReplaceButton::Overwrite || button == ReplaceButton::Rename ? Accepted : Rejected);
}

// The check box still counts here: Esc with it ticked answers Skip with applyToAll set, the same
// as pressing the Skip button.
void CReplaceFileDlg::reject() {
    choice_.button = ReplaceButton::Skip;
    choice_.applyToAll = applyToAll_->isChecked();
    choice_.existingPath = existing_->text().toStdString();
    choice_.renamePath = rename_->text().toStdString();
    QDialog::reject();
}

ReplaceChoice CReplaceFileDlg::Ask(QWidget* parent, const std::string& existingPath, const std::string& renamePath) {
    CReplaceFileDlg dialog(existingPath, renamePath, parent);
    dialog.exec();
    return dialog.Choice();
}

// ---------------------------------------------------------------- Error Writing Destination

CWriteErrorDlg::CWriteErrorDlg(QWidget* parent) : CSkinDialog(parent) {
    setWindowTitle(QStringLiteral("Error Writing Destination"));
    SetBackground(kDialogBackground);
    SetBackgroundMode(kTile);

    auto* heading = new CColorStatic(QStringLiteral("Error copying current file : "), this);
    heading->SetBackColor(Qt::white);
    heading->SetTextColor(QColor(0xFF, 0, 0));  // 0x0000FF as a Windows colour reference
    heading->setFont(ScaledFont(font(), 1.3, true));
    // The font is set first because the margin is measured from it: a line height of 24 pixels
    // gives a margin of 8.
    heading->setMargin(heading->fontMetrics().height() / 3);
    RegisterControl(kHeading, heading);
    auto* message = new CColorStatic(
        QStringLiteral("There may be bad sectors or error in file system or not enough space in destination."), this);
    message->SetBackColor(Qt::white);
    message->SetTextColor(Qt::black);
    message->setFont(ScaledFont(font(), 1.1));
    message->setWordWrap(true);
    message->setMargin(message->fontMetrics().height() / 3);
    message->setMinimumWidth(message->fontMetrics().averageCharWidth() * 48);
    RegisterControl(kMessage, message);

    struct Spec {
        int id;
        const char* text;
        int normal, pressed;
        WriteErrorChoice choice;
    };
    const Spec specs[] = {
        {kAbort, "Abort", 1362, 1363, WriteErrorChoice::Abort},
        {kSkip, "Skip", 1358, 1359, WriteErrorChoice::Skip},
        {kSkipAll, "Skip All", 1364, 1365, WriteErrorChoice::SkipAll},
    };
    QList<QWidget*> buttons;
    for (const Spec& s : specs) {
        const QString text = QString::fromLatin1(s.text);
        CSkinButton* b = MakeSkinButton(text, s.normal, s.pressed, text, this);
        const WriteErrorChoice choice = s.choice;
        // done does not pass through reject, so Skip All is not changed back to Skip. Here Abort
        // is the answer that ends with Accepted, while in the replace dialog it ends with
        // Rejected, so the two results cannot be read alike.
        connect(b, &QPushButton::clicked, this, [this, choice] {
            choice_ = choice;
            done(choice == WriteErrorChoice::Abort ? Accepted : Rejected);
        });
        RegisterControl(s.id, b);
        buttons.push_back(b);
    }
    static_cast<QPushButton*>(Control(kSkip))->setDefault(true);

    auto* layout = new QVBoxLayout(this);
    // No spacing, so that the white heading and message join into one panel; the gap before the
    // buttons is added by hand below.
    layout->setSpacing(0);
    layout->addWidget(heading);
    layout->addWidget(message);
    layout->addSpacing(message->fontMetrics().height());
    layout->addLayout(ButtonRow({buttons[0], buttons[1], buttons[2]}));
    layout->setSizeConstraint(QLayout::SetMinimumSize);
    Control(kSkip)->setFocus();
}

void CWriteErrorDlg::reject() {
    choice_ = WriteErrorChoice::Skip;
    QDialog::reject();
}

WriteErrorChoice CWriteErrorDlg::Ask(QWidget* parent) {
    CWriteErrorDlg dialog(parent);
    dialog.exec();
    return dialog.Choice();
}

}  // namespace salvora::ui
