#pragma once
// The one place that says which classes draw the main window's controls and
// carry its dialogs: the skinned controls and the dialogs of
// salvora_ui_widgets. Every dialog keeps its controls by the ids the engines
// use (Control(id)), so the window and the tests reach them by number.
#include <optional>
#include <string>

#include "session/save_state.h"
#include "ui/dialogs/progress_dlgs.h"
#include "ui/dialogs/save_prompts_dlg.h"
#include "ui/skin/skin_button.h"
#include "ui/skin/skin_dialog.h"
#include "ui/skin/static_controls.h"
#include "ui/skin/text_progress.h"
#include "ui/skin/transparent_button.h"
#include "window/window_ops.h"

namespace salvora::ui {

// ---- controls -------------------------------------------------------------------

using SkinButton = CSkinButton;
using TextProgress = CTextProgressCtrl;
// A label on the window's picture, and one on a field of its own colour.
using PageLabel = CTransparentStatic2;
using FieldLabel = CColorStatic;
using PageCheck = CTransparentButton;

// A radio button that a click always checks and only the page logic unchecks
// (the pages keep their own groups).
class PageRadio : public CTransparentRadio {
public:
    using CTransparentRadio::CTransparentRadio;

protected:
    void nextCheckState() override { setChecked(true); }
};

// ---- dialogs ----------------------------------------------------------------------

using IdDialog = CSkinDialog;
using FileSavingDlg = CFileSavingDlg;
using SaveProgressDlg = CSaveProgressDlg;
using WaitDlg = CWaitDlg;

// Modal prompts; each blocks in a nested event loop until answered.
int ShowMessageBox(QWidget* parent, const std::string& text, const std::string& caption, unsigned flags);
std::optional<std::string> AskFileSaving(QWidget* parent, const QString& estimate = QString());
ReplaceChoice AskReplaceFile(QWidget* parent, const std::string& existingPath, const std::string& renamePath);
WriteErrorChoice AskWriteError(QWidget* parent);
BadSectorAnswer AskBadSector(QWidget* parent);
std::optional<std::string> AskLogFile(QWidget* parent, bool forSaving);
// Recovery Settings (1134) over the options; true when "&Apply" closed it.
bool RunRecoverySettings(SaveOptions& options, QWidget* parent);
void ShowAbout(QWidget* parent);
// HELP: the program's guide, in the desktop's browser or a window of its own.
void OpenHelp(QWidget* parent);

}  // namespace salvora::ui
