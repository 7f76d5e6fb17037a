/*
 * Shows the splash while the program starts, and a modal About box. Start creates the splash on
 * the heap and returns at once; a timer or a click then closes it, and both ways lead through
 * closeEvent, which emits finished before the window is deleted. A caller that keeps the pointer
 * from Start must expect it to go stale.
 */
#include "ui/dialogs/startup_dlgs.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <algorithm>

#include "ui/dialogs/dialog_parts.h"
#include "ui/skin/pictures.h"
#include "ui/skin/static_controls.h"

namespace salvora::ui {
namespace {

const QString kProduct = QStringLiteral("SalvoraDataRetriever");

QFont TitleFont(const QFont& base) { return ScaledFont(base, 2.2, true); }

}  // namespace

CSplashDlg::CSplashDlg(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    EnsureUiResources();
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(kProduct);
    setWindowIcon(AppIcon());
    resize(sizeHint());
}

QSize CSplashDlg::sizeHint() const {
    // The artwork's proportions, wide enough for the name in the title font.
    const QFontMetrics title(TitleFont(font()));
    // 62 is the percentage of the width that paintEvent gives the name, so the two must change
    // together. A name up to 310 pixels wide keeps 500 by 280; one of 400 gives 645 by 361.
    const int width = std::max(500, title.horizontalAdvance(kProduct) * 100 / 62);
    return QSize(width, width * 280 / 500);
}

CSplashDlg* CSplashDlg::Start(int milliseconds) {
    auto* splash = new CSplashDlg;
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        splash->move(area.center() - splash->rect().center());
    }
    splash->show();
    // The splash is the timer's context object, so if a click has already deleted it the timer
    // does nothing. A negative time counts as zero.
    QTimer::singleShot(std::max(0, milliseconds), splash, &QWidget::close);
    return splash;
}

void CSplashDlg::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    SkinPictureOf(kSplashBackground).Paint(painter, QRectF(rect()));
    // The name on the dark band at the left, below the middle.
    const QRect band(width() / 20, height() * 52 / 100, width() * 62 / 100, height() * 20 / 100);
    painter.setFont(TitleFont(font()));
    // The shadow is drawn first, so that the white name lies on top of it.
    painter.setPen(QColor(0, 0, 0, 110));
    painter.drawText(band.translated(1, 2), Qt::AlignLeft | Qt::AlignVCenter, kProduct);
    painter.setPen(Qt::white);
    painter.drawText(band, Qt::AlignLeft | Qt::AlignVCenter, kProduct);
}

void CSplashDlg::mousePressEvent(QMouseEvent*) { close(); }

void CSplashDlg::closeEvent(QCloseEvent* event) {
    emit finished();
    event->accept();
}

CAboutDlg::CAboutDlg(QWidget* parent) : CSkinDialog(parent) {
    setWindowTitle(QStringLiteral("About SalvoraDataRetriever"));
    SetBackground(kDialogBackground);
    SetBackgroundMode(kTile);
    auto* icon = new QLabel(this);
    // Icon and margins are multiples of the font height, so the box scales with the font: a height
    // of 16 gives an icon of 48 and margins of 32, with 64 on the right.
    const int side = fontMetrics().height() * 3;
    icon->setPixmap(AppIcon().pixmap(QSize(side, side), devicePixelRatioF()));
    auto* text = new CTransparentStatic2(QStringLiteral("SalvoraDataRetriever   Version 6.7"), this);
    RegisterControl(kText, text);
    auto* layout = new QHBoxLayout(this);
    const int margin = fontMetrics().height() * 2;
    layout->setContentsMargins(margin, margin, margin * 2, margin);
    layout->setSpacing(margin);
    layout->addWidget(icon);
    layout->addWidget(text);
    layout->setSizeConstraint(QLayout::SetMinimumSize);
}

void CAboutDlg::Show(QWidget* parent) {
    CAboutDlg dialog(parent);
    dialog.exec();
}

}  // namespace salvora::ui
