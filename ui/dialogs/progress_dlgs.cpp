/*
 * Keeps a window open while a piece of work runs and turns Stop, Esc and the close box into a
 * single request to stop; a plain wait window, which has no Stop button, ignores them. The request
 * sets stopPressed_ and calls the handler, but the dialog ends through Finish, which sets
 * finished_ and calls done. Progress text arrives through SetFieldText, addressed by control id.
 * RunWithStop adds a worker thread to this, and the worker queues Finish as its last step.
 */
#include "ui/dialogs/progress_dlgs.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <iterator>
#include <thread>

#include "ui/skin/animated_picture.h"
#include "ui/skin/pictures.h"
#include "ui/skin/text_progress.h"
#include "window/control_ids.h"

namespace salvora::ui {

// ---------------------------------------------------------------- Saving

CSaveProgressDlg::CSaveProgressDlg(QWidget* parent) : CSkinDialog(parent) {
    setWindowTitle(QStringLiteral("Saving"));
    auto* grid = new QGridLayout(this);
    const int chars = fontMetrics().averageCharWidth();

    auto field = [&](int id, Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter) {
        auto* value = new QLabel(this);
        value->setAlignment(align);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // A long path must not widen the dialog off the screen.
        value->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        // With the horizontal policy Ignored the text no longer sets the width, so this minimum
        // keeps the column readable.
        value->setMinimumWidth(chars * 40);
        RegisterControl(id, value);
        return value;
    };
    auto caption = [&](int id, const char* text) {
        auto* label = new QLabel(QString::fromLatin1(text), this);
        RegisterControl(id, label);
        return label;
    };

    int row = 0;
    const std::pair<int, const char*> lines[] = {
        {1337, "File Name :"}, {1338, "File Path :"}, {1339, "Total Files Recovered :"},
        {1340, "Recovered Current File :"},
    };
    const int values[] = {savectl::kFileName, savectl::kFilePath, savectl::kFilesCount, savectl::kCurrentFile};
    for (int i = 0; i < 4; ++i) {
        grid->addWidget(caption(lines[i].first, lines[i].second), row, 0);
        grid->addWidget(field(values[i]), row, 1, 1, 3);
        ++row;
    }
    // This row splits the three value columns into amount saved, slash and total, where the rows
    // above let one field span them all.
    grid->addWidget(caption(1341, "Total Data Recovered :"), row, 0);
    QLabel* saved = field(savectl::kMbSaved, Qt::AlignRight | Qt::AlignVCenter);
    saved->setMinimumWidth(chars * 12);
    grid->addWidget(saved, row, 1);
    grid->addWidget(caption(1344, "/"), row, 2);
    QLabel* toSave = field(savectl::kMbToSave);
    toSave->setMinimumWidth(chars * 12);
    grid->addWidget(toSave, row, 3);
    ++row;
    bar_ = new CTextProgressCtrl(this);
    RegisterControl(kBar, bar_);
    grid->addWidget(bar_, row++, 0, 1, 4);
    grid->addWidget(caption(1342, "Time Remaining :"), row, 0);
    grid->addWidget(field(savectl::kTimeRemaining), row++, 1, 1, 3);
    grid->addWidget(caption(1343, "Time Elapsed"), row, 0);
    grid->addWidget(field(savectl::kTimeElapsed), row++, 1, 1, 3);

    stop_ = new QPushButton(QStringLiteral("&Stop"), this);
    skip_ = new QPushButton(QStringLiteral("S&kip"), this);
    stop_->setDefault(true);
    RegisterControl(kStop, stop_);
    RegisterControl(kSkip, skip_);
    connect(stop_, &QPushButton::clicked, this, &CSaveProgressDlg::Stop);
    // onSkip_ is looked up at the click, so the handler may be set after construction; the button
    // stays enabled and can be pressed again.
    connect(skip_, &QPushButton::clicked, this, [this] {
        if (onSkip_) onSkip_();
    });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(stop_);
    buttons->addWidget(skip_);
    grid->addLayout(buttons, row, 0, 1, 4);
    grid->setColumnStretch(3, 1);
}

// Only the bar and the listed value fields can be written. The captions are registered as controls
// too, so finding a control for the id would not be enough to accept it.
bool CSaveProgressDlg::SetFieldText(int id, const QString& text) {
    if (id == kBar) {
        bar_->SetWindowText(text);
        return true;
    }
    static constexpr int kFields[] = {savectl::kFileName,  savectl::kFilePath, savectl::kFilesCount,
                                      savectl::kCurrentFile, savectl::kMbSaved, savectl::kMbToSave,
                                      savectl::kTimeRemaining, savectl::kTimeElapsed};
    if (std::find(std::begin(kFields), std::end(kFields), id) == std::end(kFields)) return false;
    auto* label = qobject_cast<QLabel*>(Control(id));
    label->setText(text);
    label->setToolTip(id == savectl::kFilePath ? text : QString());
    return true;
}

// Unlike SetFieldText this also reads captions: 1341 gives "Total Data Recovered :". An id whose
// control is not a label, such as kStop, gives an empty string.
QString CSaveProgressDlg::FieldText(int id) const {
    if (id == kBar) return bar_->GetWindowText();
    auto* label = qobject_cast<QLabel*>(Control(id));
    return label ? label->text() : QString();
}

// The flag makes the handler run once, however often Esc or the close box is used while the work
// winds down.
void CSaveProgressDlg::Stop() {
    if (stopPressed_) return;
    stopPressed_ = true;
    stop_->setEnabled(false);
    skip_->setEnabled(false);
    if (onStop_) onStop_();
}

void CSaveProgressDlg::Finish() {
    // Set before done so that a later reject or close event goes through instead of asking for
    // another stop.
    finished_ = true;
    done(stopPressed_ ? Rejected : Accepted);
}

void CSaveProgressDlg::reject() {
    // Esc stops the run; the dialog stays until the pass has ended.
    if (finished_) {
        QDialog::reject();
        return;
    }
    Stop();
}

void CSaveProgressDlg::closeEvent(QCloseEvent* event) {
    if (finished_) {
        event->accept();
        return;
    }
    Stop();
    // A close event arrives accepted, so without ignore Qt would hide the window while the work
    // still runs.
    event->ignore();
}

// ---------------------------------------------------------------- wait windows

CWaitDlg::CWaitDlg(Kind kind, QWidget* parent) : CSkinDialog(parent), kind_(kind) {
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setWindowTitle(QStringLiteral("SalvoraDataRetriever"));
    picture_ = new CAnimatedPicture(this);
    picture_->SetSourceScale(kWaitAnimationScale);
    picture_->LoadFromResource(WaitAnimationPath());
    RegisterControl(kPicture, picture_);
    count_ = new QLabel(this);
    // Not put into the layout, so it takes no space; it only holds the text that SetFieldText
    // stores and FieldText returns.
    count_->hide();
    RegisterControl(kCount, count_);
    note_ = new QLabel(this);
    note_->setAlignment(Qt::AlignCenter);
    note_->setWordWrap(true);
    note_->hide();
    RegisterControl(kNote, note_);

    auto* layout = new QVBoxLayout(this);
    const int margin = fontMetrics().height() * 2;
    layout->setContentsMargins(margin * 2, margin, margin * 2, margin);
    layout->addWidget(picture_, 0, Qt::AlignCenter);
    layout->addWidget(note_);
    // stop_ stays null in a kPlain window; Stop checks the kind before it touches the button.
    if (kind == kWithStop) {
        stop_ = new QPushButton(QStringLiteral("Stop "), this);
        stop_->setDefault(true);
        RegisterControl(kStop, stop_);
        connect(stop_, &QPushButton::clicked, this, &CWaitDlg::Stop);
        layout->addSpacing(fontMetrics().height());
        layout->addWidget(stop_, 0, Qt::AlignCenter);
    }
    layout->setSizeConstraint(QLayout::SetMinimumSize);
}

bool CWaitDlg::SetFieldText(int id, const QString& text) {
    if (id != kCount) return false;
    count_->setText(text);
    return true;
}

QString CWaitDlg::FieldText(int id) const {
    if (id == kNote) return note_->text();
    return id == kCount ? count_->text() : QString();
}

void CWaitDlg::SetNote(const QString& text) {
    note_->setText(text);
    note_->setVisible(!text.isEmpty());
}

void CWaitDlg::Stop() {
    if (stopPressed_ || kind_ != kWithStop) return;
    stopPressed_ = true;
    stop_->setEnabled(false);
    if (onStop_) onStop_();
}

void CWaitDlg::Finish() {
    finished_ = true;
    done(stopPressed_ ? Rejected : Accepted);
}

void CWaitDlg::reject() {
    if (finished_) {
        QDialog::reject();
        return;
    }
    Stop();
}

void CWaitDlg::closeEvent(QCloseEvent* event) {
    if (finished_) {
        event->accept();
        return;
    }
    Stop();
    event->ignore();
}

void CWaitDlg::showEvent(QShowEvent* event) {
    picture_->Draw();
    CSkinDialog::showEvent(event);
}

void CWaitDlg::hideEvent(QHideEvent* event) {
    picture_->Stop();
    CSkinDialog::hideEvent(event);
}

void CWaitDlg::paintEvent(QPaintEvent*) {
    // A white card with a thin frame: the window has no title bar of its own.
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    painter.setPen(QColor(0x8d, 0x99, 0xa6));
    // A one-pixel outline covers one pixel more than the rectangle's size, so for a window of 200
    // by 100 the frame is drawn at 199 by 99 to stay inside.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

// The worker may finish before exec starts; its queued Finish then waits in the event queue and
// closes the dialog once the loop runs. stop is called on the window's thread while work runs on
// the other, so the two must be able to run at the same time. work must not let an exception out,
// which would end the program through std::terminate.
bool CWaitDlg::RunWithStop(QWidget* parent, const std::function<void()>& work, std::function<void()> stop) {
    CWaitDlg dialog(kWithStop, parent);
    dialog.SetStopHandler(std::move(stop));
    std::thread worker([&dialog, &work] {
        work();
        // Queued: runs on the window's thread, inside the dialog's own loop.
        QMetaObject::invokeMethod(&dialog, [&dialog] { dialog.Finish(); }, Qt::QueuedConnection);
    });
    dialog.exec();
    // The dialog closes only through Finish, which the worker sends last.
    worker.join();
    return dialog.StopPressed();
}

}  // namespace salvora::ui
