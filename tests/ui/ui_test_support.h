#pragma once
// Helpers of the widget tests: they run on Qt's offscreen platform and drive
// real widgets. A modal dialog opened by the code under test is answered by
// an act that runs once the dialog is the active modal window.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

namespace salvora::testing {

// Runs act(dialog) as soon as a D is the active modal widget (checked every
// few milliseconds from the event loop the modal dialog runs). Fails the test
// and closes whatever is modal if none appears within ten seconds.
template <class D>
void WhenModal(std::function<void(D&)> act) {
    auto* timer = new QTimer;
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, act, clock] {
        if (auto* dialog = qobject_cast<D*>(QApplication::activeModalWidget())) {
            if (!dialog->isVisible()) return;
            timer->stop();
            timer->deleteLater();
            act(*dialog);
            return;
        }
        if (clock->elapsed() > 10000) {
            timer->stop();
            timer->deleteLater();
            ADD_FAILURE() << "the expected dialog never became modal";
            if (QWidget* other = QApplication::activeModalWidget()) other->close();
        }
    });
    timer->start();
}

// Clicks a dialog's button by control id.
template <class D>
void ClickControl(D& dialog, int id) {
    auto* button = qobject_cast<QAbstractButton*>(dialog.Control(id));
    ASSERT_NE(button, nullptr) << "no button " << id;
    QTest::mouseClick(button, Qt::LeftButton);
}

// Clicks a check box or radio button on its indicator (a click beside a
// short label hits nothing).
inline void ClickIndicator(QWidget* w) {
    auto* button = qobject_cast<QAbstractButton*>(w);
    ASSERT_NE(button, nullptr);
    QStyleOptionButton option;
    option.initFrom(button);
    const bool radio = button->inherits("QRadioButton");
    const QRect indicator =
        button->style()->subElementRect(radio ? QStyle::SE_RadioButtonIndicator : QStyle::SE_CheckBoxIndicator,
                                        &option, button);
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, indicator.center());
}

// The widget as drawn now, at 100%.
inline QImage Grab(QWidget& widget) { return widget.grab().toImage().convertToFormat(QImage::Format_RGB32); }

}  // namespace salvora::testing
