/*
 * Puts the window's prompts behind plain functions, so that callers name no dialog class. The
 * message box is built here from Windows-style flags and its answer turned back into a
 * Windows-style id; the other functions pass their arguments straight to the dialog that does the
 * work.
 */
#include "ui/window/controls.h"

#include <QMessageBox>

#include "ui/dialogs/bad_sector_dlg.h"
#include "ui/dialogs/help_viewer.h"
#include "ui/dialogs/log_file_dialog.h"
#include "ui/dialogs/recovery_settings_dlg.h"
#include "ui/dialogs/startup_dlgs.h"

namespace salvora::ui {

namespace {

QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }

}  // namespace

// Blocks until the box is answered. Only the yes/no form has an answer that matters; with the
// single OK button the result is kIdOk however the box was closed.
int ShowMessageBox(QWidget* parent, const std::string& text, const std::string& caption, unsigned flags) {
    QMessageBox box(parent);
    box.setWindowTitle(Q(caption));
    box.setText(Q(text));
    // One icon is shown at most; when several flags are set, error wins over question and question
    // over information.
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    if (flags & kMbIconError) icon = QMessageBox::Critical;
    else if (flags & kMbIconQuestion) icon = QMessageBox::Question;
    else if (flags & kMbIconInformation) icon = QMessageBox::Information;
    box.setIcon(icon);
    if (flags & kMbYesNo) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        // Escape counts as No, while Enter takes the default, Yes.
        box.setEscapeButton(QMessageBox::No);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
    }
    if (flags & kMbSystemModal) box.setWindowModality(Qt::ApplicationModal);
    const int answer = box.exec();
    // Whatever is not a clear Yes is reported as No.
    if (flags & kMbYesNo) return answer == QMessageBox::Yes ? kIdYes : kIdNo;
    return kIdOk;
}

std::optional<std::string> AskFileSaving(QWidget* parent, const QString& estimate) {
    return CFileSavingDlg::Ask(parent, QString(), estimate);
}

ReplaceChoice AskReplaceFile(QWidget* parent, const std::string& existingPath, const std::string& renamePath) {
    return CReplaceFileDlg::Ask(parent, existingPath, renamePath);
}

WriteErrorChoice AskWriteError(QWidget* parent) { return CWriteErrorDlg::Ask(parent); }

BadSectorAnswer AskBadSector(QWidget* parent) { return CBadSectorDlg::Ask(parent); }

std::optional<std::string> AskLogFile(QWidget* parent, bool forSaving) {
    return CLogFileDialog::Ask(parent, forSaving);
}

bool RunRecoverySettings(SaveOptions& options, QWidget* parent) { return CRecoverySettingsDlg::Run(options, parent); }

void ShowAbout(QWidget* parent) { CAboutDlg::Show(parent); }

void OpenHelp(QWidget* parent) { CHelpViewer::OpenGuide(parent); }

}  // namespace salvora::ui
