#include "shell/termination_signal.h"

#include "platform/messages.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace shell {

namespace {

int g_signalPipe[2] = {-1, -1};

// Only async-signal-safe work here: one byte into the pipe.
void onTerminationSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(g_signalPipe[1], &byte, 1);
}

// Ends a dialog as its user would: its reject, and for a wait box that refuses the reject but
// offers Cancel (a network exchange's "Processing"), that Cancel. A box that may not be
// cancelled at all (the shutdown's own progress) stays.
void endDialog(QDialog* dialog)
{
    if (!dialog || !dialog->isVisible())
        return;
    dialog->reject();
    if (!dialog->isVisible())
        return;
    if (auto* cancel = dialog->findChild<QAbstractButton*>(QStringLiteral("button_3002")); cancel && cancel->isEnabled())
        cancel->click();
}

void rejectOpenDialogs()
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget* w : windows)
        endDialog(qobject_cast<QDialog*>(w));
}

// Carries a termination through: rejects dialogs as they show, and closes the program once
// the start-up is over and no nested loop is on the stack (closing from inside a question's
// loop would pull the window away under the code that asked).
class Terminator : public QObject {
public:
    explicit Terminator(TerminationSteps steps) : QObject(QCoreApplication::instance()), m_steps(std::move(steps))
    {
        m_retry.setInterval(50);
        connect(&m_retry, &QTimer::timeout, this, &Terminator::step);
    }

    void request()
    {
        if (!m_requested) {
            m_requested = true;
            QCoreApplication::instance()->installEventFilter(this);
        }
        rejectOpenDialogs();
        if (!m_closeStarted && !m_retry.isActive())
            m_retry.start();
        step();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            if (auto* dialog = qobject_cast<QDialog*>(watched); dialog && dialog->isWindow()) {
                // Rejected from its own loop, once it runs.
                QMetaObject::invokeMethod(dialog, [guard = QPointer<QDialog>(dialog)] { endDialog(guard); },
                                          Qt::QueuedConnection);
            }
        }
        return false;
    }

private:
    void step()
    {
        if (m_closeStarted)
            return;
        rejectOpenDialogs();
        if (m_steps.closing && m_steps.closing()) {
            m_retry.stop(); // the shutdown under way finishes on its own
            return;
        }
        if (!m_steps.started || !m_steps.started())
            return;
        if (QThread::currentThread()->loopLevel() > 1 || platform::isUiWaiting())
            return;
        m_retry.stop();
        m_closeStarted = true;
        if (m_steps.close)
            m_steps.close();
        else
            QCoreApplication::quit();
    }

    TerminationSteps m_steps;
    QTimer m_retry;
    bool m_requested = false;
    bool m_closeStarted = false;
};

Terminator* g_terminator = nullptr;

} // namespace

void PrepareTerminationSignals()
{
    if (g_signalPipe[0] >= 0)
        return;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0)
        return;
    ::fcntl(g_signalPipe[1], F_SETFL, O_NONBLOCK);

    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

void InstallTerminationHandler(TerminationSteps steps)
{
    if (g_terminator)
        return;
    PrepareTerminationSignals();
    g_terminator = new Terminator(std::move(steps));
    if (g_signalPipe[0] < 0)
        return;
    // Also a byte written before the application existed is read at the first loop.
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, g_terminator);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        char buffer[16];
        if (::read(g_signalPipe[0], buffer, sizeof buffer) > 0)
            RequestTermination();
    });
}

void RemoveTerminationHandler()
{
    // The application's filter goes with the object, the pipe's notifier as its child.
    delete g_terminator;
    g_terminator = nullptr;
}

void RequestTermination()
{
    if (g_terminator)
        g_terminator->request();
}

} // namespace shell
