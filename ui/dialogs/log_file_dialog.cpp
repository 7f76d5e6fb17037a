#include "ui/dialogs/log_file_dialog.h"

#include <QFileDialog>
#include <memory>

namespace salvora::ui {

QFileDialog* CLogFileDialog::Make(QWidget* parent, bool forSaving) {
    auto* dialog = new QFileDialog(parent, forSaving ? QStringLiteral("Save Log") : QStringLiteral("Load Log"));
    // Qt's own dialog: it works the same under sudo, where the desktop's
    // file dialog service often cannot be reached.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    // Shown as "*.WNF"; lower-case names are listed as well.
    dialog->setOption(QFileDialog::HideNameFilterDetails);
    dialog->setNameFilter(QStringLiteral("*.WNF (*.WNF *.wnf)"));
    if (forSaving) {
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
        dialog->setOption(QFileDialog::DontConfirmOverwrite, false);
    } else {
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        dialog->setFileMode(QFileDialog::ExistingFiles);
    }
    return dialog;
}

std::optional<std::string> CLogFileDialog::Result(const QFileDialog& dialog, int code) {
    const QStringList files = dialog.selectedFiles();
    if (code != QDialog::Accepted || files.isEmpty()) return std::nullopt;
    return files.constLast().toStdString();
}

std::optional<std::string> CLogFileDialog::Ask(QWidget* parent, bool forSaving) {
    std::unique_ptr<QFileDialog> dialog(Make(parent, forSaving));
    const int code = dialog->exec();
    return Result(*dialog, code);
}

}  // namespace salvora::ui
