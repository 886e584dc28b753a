// The actions of zemtuconfig's command line: a switch picks an action, the value after it
// runs it. Only "/s <version>" does something: it registers the document type.
#pragma once

#include <QString>
#include <QStringList>

#include <memory>

class IAction {
public:
    virtual ~IAction() = default;
    virtual int Run() = 0;
};

class CmdAction : public IAction {
public:
    void SetValue(const QString& value) { m_value = value; }
    const QString& Value() const { return m_value; }

private:
    QString m_value;
};

class NullCmdAction : public CmdAction {
public:
    int Run() override;
};

// Registers the document type for the program beside this tool, with the held version.
class RegSubscriptionAction : public CmdAction {
public:
    int Run() override;
};

// Runs the arguments after the program name through the actions, in order.
void RunCommandLine(const QStringList& arguments);
