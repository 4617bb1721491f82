/*
 * Checks the in-memory quick-load tree, its visitors and the combined tree by two things: what
 * each operation returns, and the exact sequence of events it sends. A recording listener turns
 * the events into short texts, so that one comparison covers kind, names and order, and an empty
 * sequence shows that a refused operation told nobody. Most tree operations run from one table,
 * each on a new tree; walks, population, listener changes and the combined tree have cases of
 * their own. Leaves point to made-up paths, and no case here creates a file.
 */
#include "ui/quickload/quick_load_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace QL;

std::string nameOf(const NodeRef& folder) { return folder ? folder->name() : "-"; }

// Writes each event as text: "added parent/item", and for itemAdded whether
// the item was already in the parent's list.
class Recorder : public TreeListener {
public:
    void itemAdded(const NodeRef& parent, const ItemRef& item) override
    {
        // The list is read while the event is being sent, and the item is looked for by reference
        // and not by name. The mark " (listed)" therefore tells whether the sender put the item in
        // before or after telling its listeners.
        const auto& list = parent->list();
        const bool listed = std::find(list.begin(), list.end(), item) != list.end();
        events.push_back("added " + nameOf(parent) + "/" + item->name() + (listed ? " (listed)" : ""));
    }
    void itemRemoving(const NodeRef& parent, const ItemRef& item) override
    {
        events.push_back("removing " + nameOf(parent) + "/" + item->name());
    }
    void childrenChanged(const NodeRef& parent) override { events.push_back("changed " + nameOf(parent)); }
    void itemMoving(const NodeRef& from, const NodeRef& to, const ItemRef& item) override
    {
        events.push_back("moving " + item->name() + " " + nameOf(from) + ">" + nameOf(to));
    }
    void itemMoved(const NodeRef& from, const NodeRef& to, const ItemRef& item) override
    {
        events.push_back("moved " + item->name() + " " + nameOf(from) + ">" + nameOf(to));
    }
    // By this time the item answers to its new name: renaming F to Keys is recorded as "renamed
    // Quickload Instruments/Keys".
    void itemRenamed(const NodeRef& parent, const ItemRef& item) override
    {
        events.push_back("renamed " + nameOf(parent) + "/" + item->name());
    }
    // The event is written before the callback runs, so a listener that takes itself off in
    // onLoaded still has its "loaded".
    void treeLoaded(Tree&) override
    {
        events.push_back("loaded");
        if (onLoaded)
            onLoaded();
    }
    void treeDestroyed(Tree&) override { events.push_back("destroyed"); }

    std::vector<std::string> events;
    // Empty unless a case sets it; used to change the tree's listeners from inside the
    // notification.
    std::function<void()> onLoaded;
};

QV::GP::FileName file(const std::string& name) { return QV::GP::FileName("/q/" + name); }

std::vector<std::string> names(const ItemList& items)
{
    std::vector<std::string> out;
    for (const ItemRef& item : items)
        out.push_back(item->name());
    return out;
}

// Each case builds on a fresh instruments tree (root "Quickload
// Instruments", holding a folder F and the entry Piano.zqi), recorded only
// from the action on: its result, then the events it sent.
TEST(QuickLoadTreeTest, OperationsRefuseSilentlyAndTellInOrder)
{
    // One row of the table. The action returns its outcome as text, and the expected events
    // include those of any preparation it makes itself, such as "added F/child" before a refused
    // move.
    struct Case {
        const char* what;
        std::function<std::string(Tree&, const NodeRef& folder)> act;
        std::string result;
        std::vector<std::string> events;
    };
    const std::string root = "Quickload Instruments";
    const auto yes = [](bool b) { return std::string(b ? "true" : "false"); };
    const Case cases[] = {
        {"a leaf beside a folder of its name",
         [](Tree& t, const NodeRef& f) {
             // The folder takes the name first, so the leaf is refused although it is of another
             // kind. The single expected event is the folder's.
             t.addFolder(f, "Piano.zqi");
             return std::string(t.addLeaf(f, "Piano.zqi", file("Piano.zqi")) ? "added" : "null");
         },
         "null",
         {"added F/Piano.zqi"}},
        {"a leaf beside a leaf of its name in another case",
         [](Tree& t, const NodeRef&) {
             return std::string(t.addLeaf(t.root(), "piano.zqi", file("piano.zqi")) ? "added" : "null");
         },
         "added",
         {"added " + root + "/piano.zqi"}},
        {"a folder of an existing name",
         [](Tree& t, const NodeRef&) { return std::string(t.addFolder(t.root(), "F") ? "added" : "null"); },
         "null",
         {}},
        {"a move into the current parent",
         [&](Tree& t, const NodeRef& f) { return yes(t.moveItem(t.root(), t.root(), f)); },
         "false",
         {}},
        {"a move of a folder into its own child",
         [&](Tree& t, const NodeRef& f) {
             // Moving F below its own child would cut both off from the root in a circle. The only
             // event is the one for making the child; the refused move sends no "moving" either.
             const NodeRef child = t.addFolder(f, "child");
             return yes(t.moveItem(t.root(), child, f));
         },
         "false",
         {"added F/child"}},
        {"a move of a folder into itself",
         [&](Tree& t, const NodeRef& f) { return yes(t.moveItem(t.root(), f, f)); },
         "false",
         {}},
        {"a move into another folder",
         [&](Tree& t, const NodeRef& f) {
             // The list keeps the order of addition: F was added first and is at 0, Piano.zqi at
             // 1.
             const ItemRef piano = t.root()->list()[1];
             return yes(t.moveItem(t.root(), f, piano));
         },
         "true",
         {"moving Piano.zqi " + root + ">F", "moved Piano.zqi " + root + ">F"}},
        {"a rename to the same name",
         [&](Tree& t, const NodeRef& f) { return yes(t.renameItem(t.root(), f, "F")); },
         "false",
         {}},
        {"a rename to a sibling's name",
         [&](Tree& t, const NodeRef& f) { return yes(t.renameItem(t.root(), f, "Piano.zqi")); },
         "false",
         {}},
        {"a rename",
         [&](Tree& t, const NodeRef& f) { return yes(t.renameItem(t.root(), f, "Keys")) + " " + f->name(); },
         "true Keys",
         {"renamed " + root + "/Keys"}},
        // The names become folder and file names on disk: one path part, of
        // at most 255 bytes.
        {"names that are no single path part",
         [&](Tree& t, const NodeRef& f) {
             std::string out;
             // Six names by four operations give the 24 dashes expected. The explicit length 3
             // keeps the zero byte inside the name; without it the string would end after "a". The
             // 256 letters are one byte over the limit, and a later case shows that 255 are
             // accepted.
             for (const std::string& name : {std::string("a/b"), std::string("."), std::string(".."), std::string(),
                                             std::string("a\0b", 3), std::string(256, 'n')}) {
                 // Each operation has its own letter, so a name wrongly accepted shows in the
                 // failure text which operation let it through.
                 out += t.addFolder(f, name) ? "F" : "-";
                 out += t.addLeaf(f, name, file("x.zqi")) ? "L" : "-";
                 // An item made outside the tree already carries its name, so addItem has to
                 // refuse it as strictly as addFolder and addLeaf do.
                 out += t.addItem(f, makeFolder(name)) ? "I" : "-";
                 out += t.renameItem(t.root(), f, name) ? "R" : "-";
             }
             return out;
         },
         std::string(24, '-'),
         {}},
        // A directory named with a leading dot is hidden: the next reading
        // would skip the folder and every entry in it.
        {"a rename to a hidden name",
         [&](Tree& t, const NodeRef& f) {
             // Only the leading dot is refused; the trailing one in "Strings." is an ordinary part
             // of a name.
             return yes(t.renameItem(t.root(), f, ".Strings")) + " " + f->name() + " " +
                    yes(t.renameItem(t.root(), f, "Strings.")) + " " + f->name();
         },
         "false F true Strings.",
         {"renamed " + root + "/Strings."}},
        {"a rename to the longest name",
         [&](Tree& t, const NodeRef& f) { return yes(t.renameItem(t.root(), f, std::string(255, 'n'))); },
         "true",
         {"renamed " + root + "/" + std::string(255, 'n')}},
        {"a folder with two sub-folders of one leaf each removed",
         [&](Tree& t, const NodeRef& f) {
             // The second character of the folder's name numbers its leaf: S1 gets L1, S2 gets L2.
             for (const char* sub : {"S1", "S2"})
                 t.addLeaf(t.addFolder(f, sub), std::string("L") + sub[1], file("x.zqi"));
             // Removal works from the bottom up: the leaf, its sub-folder, the next pair, then F.
             // Each of the five items sends "removing" with its parent and then "changed" for that
             // parent, ten events after the four additions.
             t.removeItem(t.root(), f);
             return std::to_string(f->referenceCount());
         },
         "1", // only the case's own reference is left
         {"added F/S1", "added S1/L1", "added F/S2", "added S2/L2", "removing S1/L1", "changed S1", "removing F/S1",
          "changed F", "removing S2/L2", "changed S2", "removing F/S2", "changed F", "removing " + root + "/F",
          "changed " + root}},
        {"a copy of a folder",
         [&](Tree& t, const NodeRef& f) {
             t.addLeaf(f, "Organ.zqi", file("Organ.zqi"));
             const NodeRef to = t.addFolder(t.root(), "To");
             // The copy is told from the top down, the new folder under To before its leaf. Its
             // last event reads like the first one because the copied folder is called F too.
             const bool copied = copyItem(t, to, f);
             // The pointer only borrows the copy, which the list of To keeps alive. The result
             // text says in turn: copied, one child, not the same object as F, and populated.
             const NodeBase* copy = asFolder(to->list()[0]);
             return yes(copied) + " " + std::to_string(copy->list().size()) + " " + yes(copy != f.get()) + " " +
                    yes(copy->isPopulated());
         },
         "true 1 true true",
         {"added F/Organ.zqi", "added " + root + "/To", "added To/F", "added F/Organ.zqi"}},
        {"a copy of a folder into its own child",
         [&](Tree& t, const NodeRef& f) { return yes(copyItem(t, t.addFolder(f, "child"), f)); },
         "false",
         {"added F/child"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new tree for each row, so that nothing a row adds, renames or removes reaches the next
        // one.
        Tree tree(2);
        const NodeRef folder = tree.addFolder(tree.root(), "F");
        ASSERT_TRUE(folder);
        ASSERT_TRUE(tree.addLeaf(tree.root(), "Piano.zqi", file("Piano.zqi")));
        Recorder recorder;
        // Attached only after F and Piano.zqi are in place, so their additions are not among the
        // recorded events.
        tree.addListener(&recorder);
        EXPECT_EQ(c.act(tree, folder), c.result);
        EXPECT_EQ(recorder.events, c.events);
        // The recorder is declared after the tree and is destroyed before it. Left in the list, it
        // would be a dangling pointer when the tree tells its listeners that it is going.
        tree.removeListener(&recorder);
    }
}

TEST(QuickLoadTreeTest, AddedItemsAreToldBeforeTheyAreListedAndFiltered)
{
    Tree tree(2);
    tree.setFilter([](const QV::GP::FileName& f) { return f.getExtension(true) == ".zqi"; });
    Recorder recorder;
    tree.addListener(&recorder);
    tree.addListener(&recorder); // twice: told twice
    EXPECT_TRUE(tree.addLeaf(tree.root(), "Piano.zqi", file("Piano.zqi")));
    EXPECT_FALSE(tree.addLeaf(tree.root(), "kick.wav", file("kick.wav")));
    // No text ends in " (listed)": a plain tree tells of an item before it enters the parent's
    // list. The refused kick.wav leaves no event.
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"added Quickload Instruments/Piano.zqi",
                                                         "added Quickload Instruments/Piano.zqi"}));
    // One call takes out both registrations, as the empty list below shows.
    tree.removeListener(&recorder);
    EXPECT_TRUE(tree.listeners().empty());
}

TEST(QuickLoadTreeTest, DisplayOrderPutsFoldersFirstAndIgnoresCase)
{
    Tree tree(2);
    const NodeRef root = tree.root();
    tree.addLeaf(root, "b", file("b"));
    tree.addLeaf(root, "A", file("A"));
    const NodeRef z = tree.addFolder(root, "z");
    tree.addLeaf(z, "y2", file("y2"));
    tree.addLeaf(z, "Y1", file("Y1"));
    // A name that is no UTF-8 sorts after the others.
    tree.addLeaf(root, "\xFF\xFE", file("bad"));
    std::vector<std::string> visited;
    // With true a folder comes before its contents, with false after them, as in the second walk.
    // Within z, Y1 precedes y2 although it was added later and is in upper case.
    visitItemsSorted([&](const NodeRef&, const ItemRef& item) { visited.push_back(item->name()); }, root, true);
    EXPECT_EQ(visited, (std::vector<std::string>{"z", "Y1", "y2", "A", "b", "\xFF\xFE"}));
    visited.clear();
    visitItemsSorted([&](const NodeRef&, const ItemRef& item) { visited.push_back(item->name()); }, root, false);
    EXPECT_EQ(visited, (std::vector<std::string>{"Y1", "y2", "z", "A", "b", "\xFF\xFE"}));

    // The plain walk keeps list order, and may remove the item it is given
    // in post-order.
    visited.clear();
    visitItems(
        [&](const NodeRef& parent, const ItemRef& item) {
            visited.push_back(item->name());
            tree.removeItem(parent, item);
        },
        root, false);
    EXPECT_EQ(visited, (std::vector<std::string>{"b", "A", "y2", "Y1", "z", "\xFF\xFE"}));
    EXPECT_TRUE(root->list().empty());

    // The flag is already set when the walk begins, so not even the first item is visited.
    std::atomic<bool> abort{true};
    tree.addLeaf(root, "b", file("b"));
    visited.clear();
    visitItems([&](const NodeRef&, const ItemRef& item) { visited.push_back(item->name()); }, root, true, &abort);
    EXPECT_TRUE(visited.empty());
}

TEST(QuickLoadTreeTest, UnpopulatedFoldersShowNoChildrenButAreWalked)
{
    Tree tree(0);
    EXPECT_EQ(tree.root()->name(), "Quickload Multis");
    EXPECT_FALSE(tree.root()->isPopulated());
    // An unpopulated folder accepts items. children() hides them until the folder is marked, while
    // findItem reaches them; marking then shows set.zqm without its being added again.
    tree.addItem(tree.root(), makeLeaf("set.zqm", file("set.zqm")));
    EXPECT_TRUE(tree.root()->children()->empty());
    EXPECT_TRUE(findItem([](const NodeRef&, const ItemRef& item) { return item->name() == "set.zqm"; }, tree.root()));
    tree.root()->markPopulated();
    EXPECT_EQ(names(*tree.root()->children()), std::vector<std::string>{"set.zqm"});
    // Folders made by addFolder are populated at once.
    EXPECT_TRUE(tree.addFolder(tree.root(), "Live")->isPopulated());
}

TEST(QuickLoadTreeTest, ListenersMayLeaveDuringAWalk)
{
    // first and last stay registered to the end, so the tree still tells them when it is destroyed
    // and they must exist then.
    Recorder first, leaving, last, removed; // they outlive the tree
    Tree tree(1);
    leaving.onLoaded = [&] { tree.removeListener(&leaving); };
    tree.addListener(&first);
    tree.addListener(&leaving);
    tree.addListener(&last);
    // The first one removes the next but one before its turn.
    first.onLoaded = [&] { tree.removeListener(&removed); };
    tree.addListener(&removed);
    // The listeners stand as first, leaving, last, removed. When leaving takes itself out in its
    // turn, last must not be skipped, and removed, taken out by first, must not be called.
    tree.setLoaded(true);
    EXPECT_EQ(first.events, std::vector<std::string>{"loaded"});
    EXPECT_EQ(leaving.events, std::vector<std::string>{"loaded"});
    EXPECT_EQ(last.events, std::vector<std::string>{"loaded"});
    EXPECT_TRUE(removed.events.empty());
    EXPECT_EQ(tree.listeners(), (std::vector<TreeListener*>{&first, &last}));
    EXPECT_TRUE(tree.isLoaded());
    // Going back to not loaded sends no event.
    tree.setLoaded(false);
    EXPECT_EQ(last.events, std::vector<std::string>{"loaded"});
}

TEST(QuickLoadTreeTest, ACombinedTreeMirrorsItsPrimaryTopLevelAndShowsOtherRoots)
{
    // Held by pointer so that the case can destroy each source while the combined tree still
    // lives.
    auto multis = std::make_unique<Tree>(0);
    auto instruments = std::make_unique<Tree>(2);
    const NodeRef keys = multis->addFolder(multis->root(), "Keys");
    CombinedTree combined;
    Recorder recorder;
    combined.addListener(&recorder);
    // The primary root is not populated yet: nothing is mirrored.
    combined.setPrimarySource(*multis);
    combined.addSource(*instruments);
    EXPECT_EQ(names(combined.root()->list()), std::vector<std::string>{"Quickload Instruments"});
    // The other source's root is listed itself, not a copy of it, so later changes below it show
    // without mirroring.
    EXPECT_EQ(combined.root()->list()[0], ItemRef(instruments->root()));

    // Later additions to the primary root come through, named under the
    // combined root; deeper ones name the source's folders.
    multis->addLeaf(multis->root(), "live.zqm", file("live.zqm"));
    // Keys was there before the primary was set and is not in the combined list, yet additions
    // inside it are still passed on.
    multis->addLeaf(keys, "piano.zqm", file("piano.zqm"));
    instruments->addLeaf(instruments->root(), "Organ.zqi", file("Organ.zqi"));
    EXPECT_EQ(names(combined.root()->list()), (std::vector<std::string>{"Quickload Instruments", "live.zqm"}));
    // A move out of the primary root names the combined root at both ends.
    const ItemRef live = multis->root()->list()[1];
    multis->moveItem(multis->root(), keys, live);
    EXPECT_EQ(names(combined.root()->list()), std::vector<std::string>{"Quickload Instruments"});
    multis->moveItem(keys, multis->root(), live);
    EXPECT_EQ(names(combined.root()->list()), (std::vector<std::string>{"Quickload Instruments", "live.zqm"}));
    // The combined root bears the primary root's name, so names alone cannot tell them apart. The
    // mark on live.zqm does: the combined tree lists an item before telling of it, unlike a plain
    // tree.
    EXPECT_EQ(recorder.events,
              (std::vector<std::string>{"added Quickload Multis/Quickload Instruments (listed)",
                                        "added Quickload Multis/live.zqm (listed)", "added Keys/piano.zqm",
                                        "added Quickload Instruments/Organ.zqi",
                                        "moving live.zqm Quickload Multis>Keys", "moved live.zqm Quickload Multis>Keys",
                                        "moving live.zqm Keys>Quickload Multis",
                                        "moved live.zqm Keys>Quickload Multis"}));
    recorder.events.clear();
    multis->removeItem(multis->root(), live);
    EXPECT_EQ(recorder.events,
              (std::vector<std::string>{"removing Quickload Multis/live.zqm", "changed Quickload Multis"}));
    EXPECT_EQ(names(combined.root()->list()), std::vector<std::string>{"Quickload Instruments"});

    // A source destroyed first is let go; the primary's root with it.
    multis.reset();
    EXPECT_EQ(combined.sources(), std::vector<Tree*>{instruments.get()});
    EXPECT_FALSE(combined.primaryRoot());
    instruments.reset();
    EXPECT_TRUE(combined.sources().empty());
    combined.removeListener(&recorder);
}

TEST(QuickLoadTreeTest, APopulatedPrimaryIsMirroredAtOnceAndANameClashKeepsASourceOut)
{
    Tree multis(0);
    Tree instruments(2);
    multis.root()->markPopulated();
    // This folder takes the name of the instruments' root before that source is added.
    multis.addFolder(multis.root(), "Quickload Instruments");
    multis.addLeaf(multis.root(), "set.zqm", file("set.zqm"));
    CombinedTree combined;
    combined.setPrimarySource(multis);
    combined.addSource(instruments);
    EXPECT_EQ(names(combined.root()->list()), (std::vector<std::string>{"Quickload Instruments", "set.zqm"}));
    EXPECT_NE(combined.root()->list()[0], ItemRef(instruments.root()));
    // The instruments still count as a source although their root is not listed.
    EXPECT_EQ(combined.sources().size(), 2u);
    // The combined tree outlives nothing: destroyed first, it leaves both.
}

} // namespace
