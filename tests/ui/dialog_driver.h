// Drives modal dialogs in tests: acts on the top modal dialog once it is up, and never lets a
// test hang on a dialog that nobody closes.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <functional>

namespace coreuitest {

// Calls `act` with the top modal dialog of type D as soon as one is shown. A dialog still up
// `timeout` later is rejected so that the test fails rather than hangs.
template <class D = QDialog>
void whenModal(std::function<void(D*)> act, std::chrono::milliseconds timeout = std::chrono::seconds(10))
{
    auto* timer = new QTimer(qApp);
    auto start = std::chrono::steady_clock::now();
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, act, start, timeout] {
        QWidget* top = QApplication::activeModalWidget();
        if (auto* d = qobject_cast<D*>(top); d && d->isVisible()) {
            timer->stop();
            timer->deleteLater();
            act(d);
            return;
        }
        if (std::chrono::steady_clock::now() - start > timeout) {
            timer->stop();
            timer->deleteLater();
            ADD_FAILURE() << "no modal dialog appeared";
            if (auto* any = qobject_cast<QDialog*>(top))
                any->done(-99);
        }
    });
    timer->start();
}

inline void pressKey(QWidget* w, int key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(w->focusWidget() ? w->focusWidget() : w, &press);
}

// Visible buttons named "button_<id>", in layout order (left to right, top to bottom).
template <class D>
QList<int> visibleButtonIds(D* dialog)
{
    QList<int> ids;
    const auto buttons = dialog->template findChildren<QAbstractButton*>(QString(), Qt::FindDirectChildrenOnly);
    for (QAbstractButton* b : buttons) {
        if (b->objectName().startsWith(QLatin1String("button_")) && !b->isHidden())
            ids.append(b->objectName().mid(7).toInt());
    }
    return ids;
}

} // namespace coreuitest
