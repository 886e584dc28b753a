// Saving and loading the state of a command-bar set (toolbar places and visibility, keyboard
// shortcuts, options) under a profile name: in the registry, or as three sections of an XML
// layout file when a file is named.
#pragma once

#include <QString>

namespace shell {

class CommandBars;
class LayoutXmlFile;

class CmdBarLayoutManager {
public:
    virtual ~CmdBarLayoutManager();

    // Registry form, under "Software\Zemtu\Zemtu2\<profile>"; nothing while there is no set.
    virtual bool SaveState(const QString& profile);
    virtual bool LoadState(const QString& profile);
    virtual CommandBars* GetCommandBars() = 0;
    // An empty file selects the registry form.
    virtual bool SaveStateToXml(const QString& profile, const QString& file);
    virtual bool LoadStateFromXml(const QString& profile, const QString& file);
    // Reads or writes the sections "XTP<profile>CommandBars", "...Shortcuts", "...Options".
    virtual bool ExchangeCommandBars(LayoutXmlFile& exchange, bool loading, const QString& profile);
    // The XML file to use; empty means the registry.
    virtual QString GetProfileName() const;

    static QString RegistryKey(const QString& profile);
};

} // namespace shell
