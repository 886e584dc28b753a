/*
 * Walks the command line once, holding one current action and a flag that says whether it waits
 * for a value. A switch replaces the action, and the next plain argument runs it and resets the
 * state, so "/s 2 3" registers with 2 and ignores 3.
 */
#include "setupkit/cmd_actions.h"

#include "setupkit/install.h"

#include <QCoreApplication>

namespace {

constexpr int kActionDone = 300;

bool isSwitch(const QString& argument)
{
    return argument.startsWith(u'/') || argument.startsWith(u'-');
}

const char16_t* utf16(const QString& text)
{
    return reinterpret_cast<const char16_t*>(text.utf16());
}

} // namespace

int NullCmdAction::Run()
{
    return kActionDone;
}

int RegSubscriptionAction::Run()
{
    // The folder of this tool's own executable, where the program lies too.
    const QString folder = QCoreApplication::applicationDirPath();
    Install_writeMimeReg(utf16(folder), utf16(Value()));
    return kActionDone;
}

void RunCommandLine(const QStringList& arguments)
{
    std::unique_ptr<CmdAction> action = std::make_unique<NullCmdAction>();
    bool valueAwaited = false;
    for (const QString& argument : arguments) {
        if (isSwitch(argument)) {
            // Dropping the first character makes "/s", "-S" and "-s" equal. Another switch
            // straight after it cancels the wait, and a last "/s" without a value runs nothing.
            if (argument.mid(1).compare(u"s", Qt::CaseInsensitive) == 0) {
                action = std::make_unique<RegSubscriptionAction>();
                valueAwaited = true;
            } else {
                action = std::make_unique<NullCmdAction>();
                valueAwaited = false;
            }
            continue;
        }
        if (valueAwaited) {
            action->SetValue(argument);
            action->Run();
        }
        // A value without its switch is dropped.
        valueAwaited = false;
        action = std::make_unique<NullCmdAction>();
    }
}
