#include "quick_load_test_support.h"

#include "varave/gp/shortcuts.h"

namespace {

using namespace qltest;

class QuickLoadLinkFilesTest : public QuickLoadFilesTest {
protected:
    fs::path instr() const { return base() / "Instr"; }
};

// Two links to files of one name make one entry; an entry is named after its
// target and recorded under that name, so removing it leaves a link named
// otherwise; links that do not resolve are skipped and kept.
TEST_F(QuickLoadLinkFilesTest, EntriesAreNamedAfterTheirTargets)
{
    touch(dir / "a/Piano.zqi");
    touch(dir / "b/Piano.zqi");
    touch(dir / "Organ.zqi");
    touch(dir / "gone.zqi");
    link(dir / "a/Piano.zqi", instr() / "A.lnk");
    link(dir / "b/Piano.zqi", instr() / "B.lnk");
    link(dir / "Organ.zqi", instr() / "Fav.lnk");
    link(dir / "gone.zqi", instr() / "Gone.lnk");
    fs::remove(dir / "gone.zqi");
    zt::writeFile(instr() / "Damaged.lnk", std::string("L\0\0\0 not a link", 16));

    auto tree = instrumentsTree();
    QL::readTree(*tree, folderName(instr()), nullptr);
    EXPECT_TRUE(tree->root()->isPopulated());
    EXPECT_EQ(shown(tree->root()), (std::vector<std::string>{"Organ.zqi", "Piano.zqi"}));
    const QL::ItemRef piano = child(tree->root(), "Piano.zqi");
    const auto& target = static_cast<const QL::Leaf&>(*piano).target();
    EXPECT_EQ(target.fullPath(), (dir / "a/Piano.zqi").string());
    ASSERT_NE(target.nestedName(), nullptr);
    EXPECT_EQ(target.nestedName()->fullPath(), (instr() / "A.lnk").string());

    QL::LinkFilePersistence persistence(folderName(instr()), *tree, nullptr);
    const QL::ItemRef organ = child(tree->root(), "Organ.zqi");
    ASSERT_NE(persistence.linkPath(static_cast<const QL::Leaf&>(*organ)), nullptr);
    EXPECT_EQ(persistence.linkPath(static_cast<const QL::Leaf&>(*organ))->fullPath(),
              (instr() / "Organ.zqi.lnk").string());
    tree->removeItem(tree->root(), organ);
    EXPECT_EQ(filesBelow(instr()), (std::vector<std::string>{"A.lnk", "B.lnk", "Damaged.lnk", "Fav.lnk", "Gone.lnk"}));
    EXPECT_TRUE(presenter->shown().empty());

    // The next reading finds it again.
    auto again = instrumentsTree();
    QL::readTree(*again, folderName(instr()), nullptr);
    EXPECT_EQ(shown(again->root()), (std::vector<std::string>{"Organ.zqi", "Piano.zqi"}));
}

// In the multis folder a link to an instrument is filtered out and a link to
// a folder reads as a sub-folder of its multis; links back to a folder on
// the way down are not followed.
TEST_F(QuickLoadLinkFilesTest, FolderLinksReadAsSubFoldersAndNeverLoop)
{
    const fs::path multi = base() / "Multi";
    touch(dir / "Organ.zqi");
    touch(dir / "live/set.zqm");
    touch(dir / "live/lead.zqi");
    touch(multi / "Plain.zqm");
    link(dir / "Organ.zqi", multi / "Inst.lnk");
    ASSERT_NO_FATAL_FAILURE(folderLink(dir / "live", multi / "Live.lnk"));
    ASSERT_NO_FATAL_FAILURE(folderLink(multi, multi / "Self.lnk"));
    ASSERT_NO_FATAL_FAILURE(folderLink(dir / "live", dir / "live/Back.lnk"));
    fs::create_directory_symlink(dir / "live", dir / "live/again");

    auto tree = multisTree();
    QL::readTree(*tree, folderName(multi), nullptr);
    // A plain file counts as an entry of itself.
    EXPECT_EQ(shown(tree->root()), (std::vector<std::string>{"live/", "  set.zqm", "Plain.zqm"}));

    // The folder's recorded directory lies below its parent's, where nothing
    // is: an entry added there gets no link, and no one is told.
    QL::LinkFilePersistence persistence(folderName(multi), *tree, nullptr);
    const QL::NodeRef live = folderChild(tree->root(), "live");
    ASSERT_NE(persistence.folderPath(*live), nullptr);
    EXPECT_EQ(persistence.folderPath(*live)->fullPath(), (multi / "live").string() + "/");
    touch(dir / "other.zqm");
    EXPECT_TRUE(tree->addLeaf(live, "other.zqm", QV::GP::FileName((dir / "other.zqm").string())));
    EXPECT_FALSE(fs::exists(multi / "live"));
    // Moving an entry there keeps its link where it was: the new one cannot
    // be written.
    tree->addLeaf(tree->root(), "set2.zqm", QV::GP::FileName((dir / "live/set.zqm").string()));
    EXPECT_TRUE(fs::exists(multi / "set2.zqm.lnk"));
    EXPECT_TRUE(tree->moveItem(tree->root(), live, child(tree->root(), "set2.zqm")));
    EXPECT_TRUE(fs::exists(multi / "set2.zqm.lnk"));
    EXPECT_TRUE(presenter->shown().empty());
}

// Renaming a folder renames its directory once and re-bases every path
// recorded below it; entries get links named after their new names.
TEST_F(QuickLoadLinkFilesTest, RenamesAndMovesFollowOnDisk)
{
    touch(dir / "Piano.zqi");
    touch(dir / "Organ.zqi");
    link(dir / "Piano.zqi", instr() / "Keys/Piano.zqi.lnk");
    link(dir / "Organ.zqi", instr() / "Keys/Soft/Organ.zqi.lnk");
    auto tree = instrumentsTree();
    QL::readTree(*tree, folderName(instr()), nullptr);
    QL::LinkFilePersistence persistence(folderName(instr()), *tree, nullptr);
    const QL::NodeRef keys = folderChild(tree->root(), "Keys");
    const QL::NodeRef soft = folderChild(keys, "Soft");
    const QL::ItemRef organ = child(soft, "Organ.zqi");

    ASSERT_TRUE(tree->renameItem(tree->root(), keys, "Pianos"));
    EXPECT_EQ(filesBelow(instr()),
              (std::vector<std::string>{"Pianos/", "Pianos/Piano.zqi.lnk", "Pianos/Soft/", "Pianos/Soft/Organ.zqi.lnk"}));
    EXPECT_EQ(persistence.folderPath(*soft)->fullPath(), (instr() / "Pianos/Soft").string() + "/");
    EXPECT_EQ(persistence.linkPath(static_cast<const QL::Leaf&>(*organ))->fullPath(),
              (instr() / "Pianos/Soft/Organ.zqi.lnk").string());

    // The paths recorded below are the ones on disk.
    tree->removeItem(soft, organ);
    EXPECT_FALSE(fs::exists(instr() / "Pianos/Soft/Organ.zqi.lnk"));
    ASSERT_TRUE(tree->renameItem(keys, child(keys, "Piano.zqi"), "Grand"));
    ASSERT_TRUE(tree->moveItem(keys, tree->root(), soft));
    EXPECT_EQ(filesBelow(instr()), (std::vector<std::string>{"Pianos/", "Pianos/Grand.lnk", "Soft/"}));
    {
        QV::GP::FileName target;
        ASSERT_TRUE(QV::GP::resolveShortcut((instr() / "Pianos/Grand.lnk").string(), target, true));
        EXPECT_EQ(target.fullPath(), (dir / "Piano.zqi").string());
    }
    // An added folder and entry are made on disk.
    const QL::NodeRef added = tree->addFolder(soft, "New");
    ASSERT_TRUE(tree->addLeaf(added, "Organ.zqi", QV::GP::FileName((dir / "Organ.zqi").string())));
    EXPECT_TRUE(fs::exists(instr() / "Soft/New/Organ.zqi.lnk"));

    // The next reading names the renamed entry after its target again.
    auto again = instrumentsTree();
    QL::readTree(*again, folderName(instr()), nullptr);
    EXPECT_EQ(shown(again->root()),
              (std::vector<std::string>{"Pianos/", "  Piano.zqi", "Soft/", "  New/", "    Organ.zqi"}));
}

// Removing a folder deletes only what the program wrote: an emptied
// directory goes, one that still holds files of others goes to the trash
// with them.
TEST_F(QuickLoadLinkFilesTest, RemovedFoldersDeleteOnlyTheirOwnLinks)
{
    touch(dir / "Piano.zqi");
    link(dir / "Piano.zqi", instr() / "Keys/Piano.zqi.lnk");
    touch(instr() / "Keys/notes.txt");
    touch(instr() / "Pads/own/readme.txt");
    fs::create_directories(instr() / "Empty");
    auto tree = instrumentsTree();
    QL::readTree(*tree, folderName(instr()), nullptr);
    QL::LinkFilePersistence persistence(folderName(instr()), *tree, nullptr);
    ASSERT_EQ(shown(tree->root()), (std::vector<std::string>{"Empty/", "Keys/", "  Piano.zqi", "Pads/", "  own/"}));

    tree->removeItem(tree->root(), folderChild(tree->root(), "Empty"));
    tree->removeItem(tree->root(), folderChild(tree->root(), "Keys"));
    tree->removeItem(tree->root(), folderChild(tree->root(), "Pads"));
    EXPECT_TRUE(fs::is_empty(instr()));
    const fs::path trash = dir / "data" / "Trash" / "files";
    EXPECT_EQ(zt::readTextFile(trash / "Keys/notes.txt"), "x");
    EXPECT_FALSE(fs::exists(trash / "Keys/Piano.zqi.lnk"));
    // A sub-folder of others' files goes alone; its emptied parent is removed.
    EXPECT_EQ(zt::readTextFile(trash / "own/readme.txt"), "x");
    EXPECT_EQ(zt::readTextFile(dir / "Piano.zqi"), "x");
}

// A path that cannot be formed warns once per run; the item stays in the
// tree without a path, and later changes of it leave the disk alone.
TEST_F(QuickLoadLinkFilesTest, UnformablePathsWarnOncePerRun)
{
    touch(dir / "Piano.zqi");
    link(dir / "Piano.zqi", instr() / "Keys/Piano.zqi.lnk");
    auto tree = instrumentsTree();
    QL::readTree(*tree, folderName(instr()), nullptr);
    // Stopped before any item got its path.
    const std::atomic<bool> abort{true};
    QL::LinkFilePersistence persistence(folderName(instr()), *tree, &abort);
    const QL::NodeRef keys = folderChild(tree->root(), "Keys");
    EXPECT_EQ(persistence.folderPath(*keys), nullptr);
    EXPECT_TRUE(presenter->shown().empty());

    const QV::GP::FileName piano((dir / "Piano.zqi").string());
    EXPECT_TRUE(tree->addLeaf(keys, "Other.zqi", piano));
    EXPECT_TRUE(tree->addFolder(keys, "Sub"));
    tree->removeItem(tree->root(), keys);
    EXPECT_EQ(filesBelow(instr()), (std::vector<std::string>{"Keys/", "Keys/Piano.zqi.lnk"}));
    ASSERT_EQ(presenter->shown().size(), 1u);
    EXPECT_EQ(presenter->shown()[0].text, QL::kLinkWarningText);
    EXPECT_EQ(presenter->shown()[0].icon, qv::platform::BoxIcon::warning);
    EXPECT_EQ(presenter->shown()[0].buttons, std::vector<qv::platform::BoxButton>{qv::platform::BoxButton::ok});
}

// A link file adds ".lnk" to its entry's name, which may take a folder
// entry's whole 255 bytes: an entry named 252 bytes or more got no link and
// was gone at the next start without a word. Its link is cut to fit and
// still reads as the entry, named after its target; two names cut alike
// keep a link each, and removing an entry deletes its own.
TEST_F(QuickLoadLinkFilesTest, EntriesNamedAsLongAsAFolderEntryKeepTheirLinks)
{
    const std::string fits = std::string(247, 'p') + ".zqi";  // link of 255 bytes
    const std::string cut = std::string(248, 'q') + ".zqi";   // link of 256
    const std::string whole = std::string(251, 'r') + ".zqi"; // 255 bytes itself
    const std::string lower = std::string(250, 's') + ".zqi";
    const std::string upper = std::string(250, 's') + ".ZQI"; // cut as lower is
    std::vector<std::string> names{fits, cut, whole, lower, upper};
    for (const std::string& name : names)
        touch(dir / name);
    std::sort(names.begin(), names.end());
    const auto readAgain = [&] {
        auto tree = instrumentsTree();
        QL::readTree(*tree, folderName(instr()), nullptr);
        return tree;
    };
    // At the next start an entry's own link goes with it, and the other one
    // cut alike stays, whichever of the two got the number.
    for (const bool upperFirst : {false, true}) {
        SCOPED_TRACE(upperFirst);
        fs::remove_all(instr());
        fs::create_directories(instr());
        {
            auto tree = readAgain();
            QL::LinkFilePersistence persistence(folderName(instr()), *tree, nullptr);
            for (const std::string& name : {fits, cut, whole, upperFirst ? upper : lower, upperFirst ? lower : upper})
                ASSERT_TRUE(tree->addLeaf(tree->root(), name, QV::GP::FileName((dir / name).string())));
        }
        const std::vector<std::string> links = filesBelow(instr());
        ASSERT_EQ(links.size(), names.size());
        EXPECT_NE(std::find(links.begin(), links.end(), fits + ".lnk"), links.end());
        for (const std::string& link : links)
            EXPECT_LE(link.size(), QL::kMaxNameBytes);
        auto next = readAgain();
        std::vector<std::string> read = shown(next->root());
        std::sort(read.begin(), read.end());
        EXPECT_EQ(read, names);

        QL::LinkFilePersistence persistence(folderName(instr()), *next, nullptr);
        next->removeItem(next->root(), child(next->root(), upper));
        std::vector<std::string> left = shown(readAgain()->root());
        std::sort(left.begin(), left.end());
        std::vector<std::string> expected = names;
        expected.erase(std::find(expected.begin(), expected.end(), upper));
        EXPECT_EQ(left, expected);
    }
    EXPECT_TRUE(presenter->shown().empty());
}

// The recursive reading of a dropped folder: entries of every level, hidden
// files left out, folders without any entry pruned when asked; symbolic links
// back to a folder on the way down are not followed, where each turn round
// added the folder again below itself.
TEST_F(QuickLoadLinkFilesTest, RecursiveReadingPrunesFoldersWithoutEntries)
{
    touch(dir / "drop/a.zqi");
    touch(dir / "drop/.hidden.zqi");
    touch(dir / "drop/deep/er/b.zqi");
    fs::create_directories(dir / "drop/empty/emptier");
    touch(dir / "drop/text/notes.txt");
    fs::create_directory_symlink("..", dir / "drop/deep/er/up");
    for (const bool prune : {false, true}) {
        SCOPED_TRACE(prune);
        auto tree = instrumentsTree();
        QL::scanFolderRecursive(*tree, tree->root(), folderName(dir / "drop"), prune);
        const std::vector<std::string> all{"deep/", "  er/", "    b.zqi", "empty/", "  emptier/", "text/", "a.zqi"};
        const std::vector<std::string> pruned{"deep/", "  er/", "    b.zqi", "a.zqi"};
        EXPECT_EQ(shown(tree->root()), prune ? pruned : all);
    }
}

} // namespace
