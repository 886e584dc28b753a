// OPML of the podcast and playlist trees: the import of a document as a new folder under the
// manager's current node, and the export of a subtree. The import is read into a tree of its
// own, its rows written in one transaction, and attached to the tree only once that committed;
// included documents (http and https only, bounded in depth, each once) become folders of it.
#pragma once

#include "core/task_item.h"
#include "core/xml_component.h"
#include "podcast/tree/tree_manager.h"

#include <QSet>
#include <QString>

#include <memory>

namespace podcast {

class COPMLParser : public core::XmlParser {
public:
    COPMLParser(int mode, std::shared_ptr<CTreeManager> manager, NodePtr importParent);
    ~COPMLParser() override;

    NodePtr importFolder;   // the folder the import made
    int skippedChannels = 0; // channels left out: an address other than http or https

protected:
    bool ParseDocument() override;
    bool BuildDocument() override;

private:
    struct Draft;
    bool readDocument(const platform::xml::Document& doc, Draft& folder, int depth, QSet<QString>& visited);
    void readOutlines(const platform::xml::Node& parent, Draft& folder, int depth, QSet<QString>& visited);
    bool save(const Draft& top);
    void writeNode(platform::xml::Node& element, const NodePtr& node, bool top);

    std::shared_ptr<CTreeManager> m_manager;
    NodePtr m_parent;
    std::shared_ptr<const void> m_includes; // news::OpmlIncludes
};

// The four tasks; each import answers the reader's load result (0, or negative).
class COpmlImportTask : public core::CTaskItem {
public:
    COpmlImportTask(std::shared_ptr<CTreeManager> manager, QString source, int mode);
    int DoTask() override;
    std::atomic<int> result{-100};

private:
    std::shared_ptr<CTreeManager> m_manager;
    QString m_source;
    int m_mode;
};

// The same behind the progress box, for the imports that the user starts.
class COpmlImportProgressTask : public core::CTaskProgressItem {
public:
    COpmlImportProgressTask(std::shared_ptr<CTreeManager> manager, QString source, int mode);
    int DoTask() override;
    std::atomic<int> result{-100};

private:
    std::shared_ptr<CTreeManager> m_manager;
    QString m_source;
    int m_mode;
};

class CExportOPML : public core::CTaskItem {
public:
    CExportOPML(std::shared_ptr<CTreeManager> manager, QString path);
    int DoTask() override;
    std::atomic<bool> written{false};

private:
    std::shared_ptr<CTreeManager> m_manager;
    QString m_path;
};

// The import of a file or an address under the manager's current node (silent: under the
// root, without the progress box), waited for; and the export of the current node. The import
// shows no message of its own: its caller tells the user of a failure, once.
int RunOpmlImport(const std::shared_ptr<CTreeManager>& manager, const QString& source, int mode, bool silent);
bool RunOpmlExport(const std::shared_ptr<CTreeManager>& manager, const QString& path);

} // namespace podcast
