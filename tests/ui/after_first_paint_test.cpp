// Work held back until the window holding a widget has painted.
#include "ui/after_first_paint.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

// The callback counts its runs, and the count is checked at three points: after a foreign window's
// paint (0), after the first paint of the widget's own window (1) and after a repaint of that
// window (still 1).
TEST(AfterFirstPaint, RunsOnceAfterThePaintOfTheWidgetsWindowOnly)
{
    QWidget other;
    QWidget window;
    auto* inner = new QWidget; // joins its window only after the call
    int runs = 0;
    bool windowPaintedFirst = false;
    coreui::RunAfterFirstPaint(inner, [&] {
        ++runs;
        windowPaintedFirst = window.isVisible();
    });
    // Another window's paint is not the one awaited.
    other.resize(50, 50);
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    // Runs the event loop a little longer, so a callback wrongly tied to the other window would
    // have time to show up in the count.
    QTest::qWait(50);
    EXPECT_EQ(runs, 0);
    auto* layout = new QVBoxLayout(&window);
    // Adding the widget to the layout reparents it into window, which also owns it from here on.
    layout->addWidget(inner);
    window.resize(100, 100);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_TRUE(QTest::qWaitFor([&] { return runs == 1; }, 2000));
    EXPECT_TRUE(windowPaintedFirst);
    window.update();
    QTest::qWait(50);
    EXPECT_EQ(runs, 1);
}

TEST(AfterFirstPaint, NothingRunsForAWidgetGoneBeforeThePaint)
{
    QWidget window;
    auto* inner = new QWidget(&window);
    int runs = 0;
    coreui::RunAfterFirstPaint(inner, [&] { ++runs; });
    // Deleting the child takes it out of its parent, so window does not delete it a second time.
    delete inner;
    window.resize(100, 100);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::qWait(100);
    EXPECT_EQ(runs, 0);
}
