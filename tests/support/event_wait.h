// Waiting in a test for something the event loop brings about.
#pragma once

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <functional>

namespace testsupport {

// Handles the events that are due, then sleeps until the next one comes or `ms` milliseconds
// pass, whichever is first. A wait that polls with this leaves the cores to the threads and
// processes it waits on, where a bare processEvents loop would spin one core at full load.
inline void restBriefly(int ms = 3)
{
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (!QAbstractEventDispatcher::instance()) {
        QThread::msleep(ms);
        return;
    }
    // The timer only ends the sleep; anything a worker posts ends it sooner.
    QTimer wake;
    wake.setSingleShot(true);
    wake.start(ms);
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

// Runs the event loop until `done` answers true (true) or `ms` milliseconds have gone (false).
inline bool waitFor(const std::function<bool()>& done, int ms = 20000)
{
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        restBriefly(int(std::clamp<qint64>(deadline.remainingTime(), 1, 3)));
    }
    return true;
}

// Runs the event loop for `ms` milliseconds, for a page or a worker that is given a while and
// must not do something in it.
inline void runEventsFor(int ms)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired())
        restBriefly(int(std::clamp<qint64>(deadline.remainingTime(), 1, 3)));
}

// Runs the application's own loop, as the program's main does, with `first` as its first event,
// until something ends the loop (the main window's accepted close posts the toolkit's quit) or
// `ms` milliseconds pass. Answers the loop's exit code, -1 when the time ran out. Only this loop
// takes the quit back: a close handled by waits of the kinds above leaves it pending in the
// process, and every nested loop after it (a dialog's exec) would end at once.
inline int runApplicationLoop(const std::function<void()>& first, int ms = 60000)
{
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, [] { QCoreApplication::exit(-1); });
    limit.start(ms);
    if (first)
        QTimer::singleShot(0, &limit, first);
    return QCoreApplication::exec();
}

} // namespace testsupport
