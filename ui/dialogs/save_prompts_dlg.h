#pragma once
// The prompts around saving: File Saving (the destination folder), Replace
// File Confirmation (a destination file exists) and Error Writing
// Destination (a destination file cannot be created). Each returns what the
// user chose; the save engine turns that into its state.
#include <optional>
#include <string>

#include "ui/skin/skin_dialog.h"
#include "window/window_ops.h"

class QLineEdit;

namespace salvora::ui {

class CTransparentButton;

class CFileSavingDlg : public CSkinDialog {
    Q_OBJECT
public:
    static constexpr int kPath = 1212;
    static constexpr int kBrowse = 1332;
    static constexpr int kOk = 1;
    static constexpr int kCancel = 2;
    static constexpr int kPrompt = 1333;
    static constexpr int kEstimate = 1334;

    // initialPath fills the box (empty, as the dialog first opens, by default);
    // estimate says what is about to be saved (none when empty).
    explicit CFileSavingDlg(QWidget* parent = nullptr, const QString& initialPath = QString(),
                            const QString& estimate = QString());
    // The path as typed or browsed; nullopt after Cancel, Esc or the close box.
    std::optional<std::string> Path() const { return path_; }

    static std::optional<std::string> Ask(QWidget* parent = nullptr, const QString& initialPath = QString(),
                                          const QString& estimate = QString());

public slots:
    void accept() override;
    void reject() override;

private:
    void Browse();
    QLineEdit* edit_;
    std::optional<std::string> path_;
};

class CReplaceFileDlg : public CSkinDialog {
    Q_OBJECT
public:
    static constexpr int kOverwrite = 1;
    static constexpr int kSkip = 2;
    static constexpr int kRename = 3;
    static constexpr int kAbort = 4;
    static constexpr int kExistingPath = 1150;
    static constexpr int kRenamePath = 1151;
    static constexpr int kApplyToAll = 1228;
    static constexpr int kMessage = 1255;

    CReplaceFileDlg(const std::string& existingPath, const std::string& renamePath, QWidget* parent = nullptr);
    // The button, the check box and both boxes as the user left them. Esc and
    // the close box answer Skip.
    ReplaceChoice Choice() const { return choice_; }

    static ReplaceChoice Ask(QWidget* parent, const std::string& existingPath, const std::string& renamePath);

public slots:
    void reject() override;

private:
    void Choose(ReplaceButton button);
    QLineEdit* existing_;
    QLineEdit* rename_;
    CTransparentButton* applyToAll_;
    ReplaceChoice choice_;
};

class CWriteErrorDlg : public CSkinDialog {
    Q_OBJECT
public:
    static constexpr int kAbort = 1;
    static constexpr int kSkip = 2;
    static constexpr int kSkipAll = 3;
    static constexpr int kHeading = 1328;
    static constexpr int kMessage = 1265;

    explicit CWriteErrorDlg(QWidget* parent = nullptr);
    // Esc and the close box answer Skip.
    WriteErrorChoice Choice() const { return choice_; }

    static WriteErrorChoice Ask(QWidget* parent = nullptr);

public slots:
    void reject() override;

private:
    WriteErrorChoice choice_ = WriteErrorChoice::Skip;
};

}  // namespace salvora::ui
