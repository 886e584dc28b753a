/*
 * Keeps a tree of folders in which each parent owns its children through a map keyed by folder id,
 * while children point back with a plain pointer. InsertChild and TakeChild keep the two in step,
 * and GetRoot and IsDescendantOf climb the back pointers. Destroying a folder destroys its whole
 * subtree.
 */
#include "library/bm_folders.h"

namespace library {

void ForgetRptRootFolder(const BMFolders* root); // rpt_folder_store.cpp

BMFolders::BMFolders(bool rootFlag, int id)
    : isRoot(rootFlag),
      title(rootFlag ? QStringLiteral(u"我的文件") : QStringLiteral(u"新資料夾")),
      folderId(id)
{
}

BMFolders::~BMFolders()
{
    DeleteChildren();
    parent = nullptr;
    if (isRoot)
        ForgetRptRootFolder(this);
}

void BMFolders::DeleteChildren()
{
    // Take the map first so that a child's destructor never sees a half-emptied map.
    ChildMap children;
    children.swap(m_children);
    children.clear();
}

void BMFolders::SetTitle(const QString& text)
{
    // Only a null text is ignored; an empty one that is not null clears the title.
    if (!text.isNull())
        title = text;
}

BMFolders* BMFolders::GetRoot()
{
    for (BMFolders* f = this; f; f = f->parent) {
        if (f->isRoot)
            return f;
    }
    return nullptr;
}

BMFolders* BMFolders::GetFirstChild() const
{
    return m_children.empty() ? nullptr : m_children.begin()->second.get();
}

bool BMFolders::IsDescendantOf(const BMFolders* ancestor) const
{
    if (!ancestor)
        return false;
    // The root counts as ancestor of everything, itself and detached folders included; any other
    // folder is not its own descendant.
    if (ancestor->isRoot)
        return true;
    for (const BMFolders* f = parent; f; f = f->parent) {
        if (f == ancestor)
            return true;
        if (f->isRoot)
            break;
    }
    return false;
}

BMFolders* BMFolders::FindChild(int id) const
{
    const auto it = m_children.find(id);
    return it == m_children.end() ? nullptr : it->second.get();
}

bool BMFolders::InsertChild(std::unique_ptr<BMFolders> child)
{
    if (!child)
        return false;
    const int id = child->folderId;
    // A refused child is destroyed on return, since the parameter owns it.
    if (m_children.count(id))
        return false;
    child->parent = this;
    m_children.emplace(id, std::move(child));
    return true;
}

std::unique_ptr<BMFolders> BMFolders::TakeChild(int id)
{
    const auto it = m_children.find(id);
    if (it == m_children.end())
        return nullptr;
    std::unique_ptr<BMFolders> child = std::move(it->second);
    m_children.erase(it);
    if (child)
        child->parent = nullptr;
    return child;
}

bool BMFolders::RemoveChild(int id)
{
    // The temporary that takes the child dies here, and the subtree with it.
    return TakeChild(id) != nullptr;
}

} // namespace library
