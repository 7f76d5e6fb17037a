#pragma once
// Bad Sector Encountered: asks whether to salvage a failed run sector by
// sector or to skip it, once or for every later failure.
#include "ui/skin/skin_dialog.h"
#include "window/window_ops.h"

namespace salvora::ui {

class CBadSectorDlg : public CSkinDialog {
    Q_OBJECT
public:
    // Control ids of the buttons (Retry and Skip are the dialog's OK and Cancel).
    static constexpr int kRetry = 1;
    static constexpr int kSkip = 2;
    static constexpr int kRetryAll = 1257;
    static constexpr int kSkipAll = 1258;
    static constexpr int kMessage = 1345;

    explicit CBadSectorDlg(QWidget* parent = nullptr);
    BadSectorAnswer Answer() const { return answer_; }

    // Shows the prompt modally and returns the answer; Esc and the close box
    // answer Skip.
    static BadSectorAnswer Ask(QWidget* parent = nullptr);

public slots:
    void reject() override;

private:
    void Choose(BadSectorAnswer answer);
    BadSectorAnswer answer_ = BadSectorAnswer::Skip;
};

}  // namespace salvora::ui
