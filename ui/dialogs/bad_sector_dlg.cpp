/*
 * Builds a modal prompt with four skinned buttons and turns the way it is closed into one
 * BadSectorAnswer. A button click goes through Choose, while Esc and the close box go through
 * reject; both store answer_ before the dialog ends. Ask reads that field after exec returns and
 * ignores the result code, since Accepted and Rejected cannot tell four answers apart.
 */
#include "ui/dialogs/bad_sector_dlg.h"

#include <QVBoxLayout>

#include "ui/dialogs/dialog_parts.h"
#include "ui/skin/pictures.h"
#include "ui/skin/static_controls.h"
#include "window/window_ops.h"

namespace salvora::ui {

CBadSectorDlg::CBadSectorDlg(QWidget* parent) : CSkinDialog(parent) {
    setWindowTitle(QStringLiteral("Bad Sector Encountered"));
    SetBackground(kDialogBackground);
    SetBackgroundMode(kTile);

    auto* message = new CTransparentStatic2(QStringLiteral("Bad Sector encountered ."), this);
    message->setFont(ScaledFont(font(), 1.25, true));
    message->setAlignment(Qt::AlignCenter);
    RegisterControl(kMessage, message);

    struct Spec {
        int id;
        const char* text;
        const char* tooltip;
        int normal, pressed;
        BadSectorAnswer answer;
    };
    const Spec specs[] = {
        {kRetry, "Retry", "Retry", 1370, 1372, BadSectorAnswer::Retry},
        {kSkip, "Skip", "Skip", 1358, 1359, BadSectorAnswer::Skip},
        {kRetryAll, "Retry All", "Yes To All", 1373, 1374, BadSectorAnswer::RetryAll},
        {kSkipAll, "Skip All", "Skip All", 1364, 1365, BadSectorAnswer::SkipAll},
    };
    QList<QWidget*> buttons;
    for (const Spec& s : specs) {
        CSkinButton* b = MakeSkinButton(QString::fromLatin1(s.text), s.normal, s.pressed,
                                        QString::fromLatin1(s.tooltip), this);
        // The lambda needs its own copy, because s refers to the local specs array, which is gone
        // once the constructor returns.
        const BadSectorAnswer answer = s.answer;
        connect(b, &QPushButton::clicked, this, [this, answer] { Choose(answer); });
        RegisterControl(s.id, b);
        buttons.push_back(b);
    }
    // MakeSkinButton turns autoDefault off, so the default stays with Retry when the focus moves
    // to another button.
    static_cast<QPushButton*>(Control(kRetry))->setDefault(true);

    auto* layout = new QVBoxLayout(this);
    layout->addStretch(1);
    layout->addWidget(message);
    layout->addSpacing(message->fontMetrics().height());
    layout->addLayout(ButtonRow({buttons[0], buttons[1], buttons[2], buttons[3]}));
    layout->addStretch(1);
    layout->setSizeConstraint(QLayout::SetMinimumSize);
    Control(kRetry)->setFocus();
}

// done ends the dialog without passing through reject, which would overwrite the answer with Skip;
// so Retry All keeps RetryAll although its result code is Rejected.
void CBadSectorDlg::Choose(BadSectorAnswer answer) {
    answer_ = answer;
    done(answer == BadSectorAnswer::Retry ? Accepted : Rejected);
}

void CBadSectorDlg::reject() {
    answer_ = BadSectorAnswer::Skip;
    QDialog::reject();
}

BadSectorAnswer CBadSectorDlg::Ask(QWidget* parent) {
    CBadSectorDlg dialog(parent);
    dialog.exec();
    return dialog.Answer();
}

}  // namespace salvora::ui
