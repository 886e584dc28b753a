/*
 * Checks the in-memory folder tree: default titles, navigation, refusal of duplicate ids and the
 * freeing of sub-trees. A parent owns its children through unique_ptr in a map ordered by id,
 * while the parent link and the pointers used here only observe. The tests therefore build trees
 * with a helper that hands ownership over and keeps a raw pointer, which holds as long as the
 * folder stays in its tree.
 */
#include "library/bm_folders.h"

#include <gtest/gtest.h>

using library::BMFolders;

namespace {

// Counts destructions, to prove that a folder frees its whole sub-tree.
struct CountedFolder : BMFolders {
    // The counter belongs to the test and must outlive the folder, whose destructor writes to it.
    explicit CountedFolder(int id, int* deaths) : BMFolders(false, id), m_deaths(deaths) {}
    ~CountedFolder() override { ++*m_deaths; }
    int* m_deaths;
};

// The raw pointer is taken before the move, because the unique_ptr is null afterwards.
BMFolders* addChild(BMFolders* parent, int id)
{
    auto child = std::make_unique<BMFolders>(false, id);
    BMFolders* raw = child.get();
    EXPECT_TRUE(parent->InsertChild(std::move(child)));
    return raw;
}

} // namespace

TEST(BMFoldersTest, NewFoldersHaveTheirDefaultsAndNullTitleKeepsTitle)
{
    BMFolders root(true, 1);
    EXPECT_EQ(root.title, QString::fromUtf8("我的文件"));
    EXPECT_EQ(root.GetRoot(), &root);
    EXPECT_EQ(root.GetFirstChild(), nullptr);
    EXPECT_EQ(root.parent, nullptr);
    EXPECT_EQ(root.docCount, 0);
    EXPECT_FALSE(root.expand);

    BMFolders folder;
    EXPECT_EQ(folder.title, QString::fromUtf8("新資料夾"));
    // A null title is ignored, both over the default and over a title set before.
    folder.SetTitle(QString());
    EXPECT_EQ(folder.title, QString::fromUtf8("新資料夾"));
    folder.SetTitle(QStringLiteral("Work"));
    EXPECT_EQ(folder.title, "Work");
    folder.SetTitle(QString());
    EXPECT_EQ(folder.title, "Work");
}

TEST(BMFoldersTest, NavigatesTheTree)
{
    BMFolders root(true, 1);
    BMFolders* a = addChild(&root, 5);
    BMFolders* b = addChild(&root, 3);
    BMFolders* a1 = addChild(a, 8);

    // Id 3 comes before id 5 although it was inserted later.
    EXPECT_EQ(root.GetFirstChild(), b); // the map's order
    EXPECT_EQ(a1->GetRoot(), &root);
    EXPECT_EQ(a1->parent, a);

    // A folder is not its own descendant, but the root counts as one of itself; a null ancestor
    // gives false.
    struct Case {
        const BMFolders* folder;
        const BMFolders* ancestor;
        bool expected;
    } cases[] = {
        {&root, &root, true}, {a, &root, true}, {a1, &root, true}, {a1, a, true},
        {a, a, false},        {a1, a1, false},  {a1, b, false},    {a, a1, false}, {a, nullptr, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.folder->IsDescendantOf(c.ancestor), c.expected) << c.folder->folderId << " of " << (c.ancestor ? c.ancestor->folderId : 0);

    // A detached folder has no root on its chain.
    std::unique_ptr<BMFolders> detached = root.TakeChild(5);
    ASSERT_TRUE(detached);
    EXPECT_EQ(detached->parent, nullptr);
    // The sub-folder still hangs below folder 5, but that chain now ends at a folder not created
    // as a root, so the answer is null and not the topmost folder.
    EXPECT_EQ(a1->GetRoot(), nullptr);
    EXPECT_EQ(root.FindChild(5), nullptr);
    EXPECT_FALSE(root.RemoveChild(5));
}

TEST(BMFoldersTest, RefusesASecondChildOfTheSameId)
{
    BMFolders root(true, 1);
    addChild(&root, 2);
    EXPECT_FALSE(root.InsertChild(std::make_unique<BMFolders>(false, 2)));
    EXPECT_EQ(root.folderMap().size(), 1u);
}

TEST(BMFoldersTest, DeletingAFolderFreesEverySubFolder)
{
    int deaths = 0;
    {
        BMFolders root(true, 1);
        BMFolders* level = &root;
        // Builds the chain 2, 3, 4, 5, 6, each folder inside the one before.
        for (int id = 2; id < 7; ++id) {
            auto child = std::make_unique<CountedFolder>(id, &deaths);
            BMFolders* raw = child.get();
            level->InsertChild(std::move(child));
            level = raw;
        }
        root.FindChild(2)->InsertChild(std::make_unique<CountedFolder>(40, &deaths));
        EXPECT_TRUE(root.FindChild(2)->FindChild(3)->FindChild(4)->FindChild(5)->FindChild(6));
        EXPECT_TRUE(root.RemoveChild(2));
        // Five folders of the chain and folder 40 make six; the root is a plain folder and is not
        // counted.
        EXPECT_EQ(deaths, 6);
        EXPECT_EQ(root.GetFirstChild(), nullptr);
    }
    // The root's own end must not free any of them a second time.
    EXPECT_EQ(deaths, 6);
}
