// Attribute definitions: reading ".vad" files, the user's sets and
// "User.vad", trees and sets for a browser context, and the start's tables.

#include "definitions_test_support.h"

#include "varave/gp/file_type.h"

#include <functional>

namespace {

using namespace QV::DB;
using Strings = std::vector<std::string>;

// Wraps the body in the root and attributes elements the reader looks for, so a case spells out
// only the part it is about. The version is a parameter because the reader checks it: the cases
// below expect 101 and 110 to be read, but 100 and 111 to be refused.
std::string vad(const std::string& body, const std::string& version = "110")
{
    return "<?xml version=\"1.0\"?>\n<vesk2-attribute-definition version=\"" + version + "\">\n<attributes>\n" + body
        + "\n</attributes>\n</vesk2-attribute-definition>\n";
}

class AttributeDefinitions : public dbtest::DefinitionsTest {
public:
    // Goes through a real file, since the reader takes a file name and not text. The number in the
    // name goes up with each call and is not reset between table cases, so a test that reads twice
    // does not overwrite its earlier file.
    bool read(const std::string& text, bool isUser = false)
    {
        const std::filesystem::path file = dir / ("case" + std::to_string(++files) + ".vad");
        zt::writeFile(file, text);
        return readAttributeDefinitionFile(QV::GP::FileName(file.string()), isUser);
    }
    // Hands out a pointer into the definitions map, not a copy, and nullptr for an unknown key. Do
    // not keep it across a rename or closeDefinitions, which can remove the entry; look the key up
    // again instead.
    const AttributeSetDefinition* def(const std::string& key)
    {
        const auto found = setDefinitions().find(key);
        return found == setDefinitions().end() ? nullptr : &found->second;
    }
    int files = 0;
};

TEST_F(AttributeDefinitions, SetElementsAsATableOfFiles)
{
    // One file text with the result expected from read and the checks on what it left behind. The
    // check gets the fixture as a parameter because the lambdas capture nothing, so the helpers it
    // calls have to be public.
    struct Case {
        const char* what;
        std::string text;
        bool accepted;
        std::function<void(AttributeDefinitions&)> check;
    };
    const std::vector<Case> cases = {
        { "derive-from a property", vad("<set name=\"Who\" derive-from=\"Author\"/>"), true,
            [](AttributeDefinitions& t) {
                // ASSERT inside a lambda returns from the lambda only, so after a failure here the
                // loop below still closes the definitions and goes on to the next case. The
                // definition is found under the derive-from text "Author"; "Who" is stored as its
                // name and is not a key.
                ASSERT_NE(t.def("Author"), nullptr);
                EXPECT_EQ(t.def("Author")->name, "Who");
                EXPECT_EQ(t.def("Author")->property, "Author");
                EXPECT_EQ(t.def("Author")->source, kSourceProperty);
                EXPECT_FALSE(t.def("Author")->derived);
            } },
        { "derive-from Components", vad("<set derive-from=\"Components\"/>"), true,
            [](AttributeDefinitions& t) {
                ASSERT_NE(t.def("Components"), nullptr);
                // With no name attribute the key doubles as the name. "Components" also has a
                // source value of its own and is not treated as a property.
                EXPECT_EQ(t.def("Components")->name, "Components");
                EXPECT_EQ(t.def("Components")->source, kSourceComponents);
            } },
        { "derive-from another set ignores its values",
            vad("<set name=\"Mood\" derive-from=\"Feel\"><attribute name=\"Dark\"/></set>"), true,
            [](AttributeDefinitions& t) {
                ASSERT_NE(t.def("Feel"), nullptr);
                // "Feel" is not a property, so it is taken as the key of another set: the
                // definition is marked derived and has no property. Its attribute "Dark" is
                // dropped, which is why the store has no set "Feel" at all.
                EXPECT_TRUE(t.def("Feel")->derived);
                EXPECT_EQ(t.def("Feel")->property, "");
                EXPECT_EQ(t.db().findSet("Feel"), -1);
            } },
        { "property attribute", vad("<set name=\"Maker\" property=\"Vendor\"/>"), true,
            [](AttributeDefinitions& t) {
                ASSERT_NE(t.def("Maker"), nullptr);
                // Unlike derive-from, the property attribute leaves the key alone: "Maker" stays
                // the key and "Vendor" only fills the property field.
                EXPECT_EQ(t.def("Maker")->property, "Vendor");
                EXPECT_EQ(t.def("Maker")->source, kSourceProperty);
            } },
        { "flags, query and select",
            vad("<set name=\"A\" allow-edit=\"no\" sort=\"yes\" query=\"and\" select=\"multi\"/>"
                "<set name=\"B\" allow-edit=\"TRUE\" sort=\"true\" query=\"AND\" select=\"exclusive\"/>"
                "<set name=\"C\" query=\"or\" select=\"many\"/>"),
            true,
            [](AttributeDefinitions& t) {
                // A has well-formed texts, B has the same words in the wrong case, and C has an
                // unknown select text and leaves the flags out.
                const AttributeSetDefinition a = *t.def("A"), b = *t.def("B"), c = *t.def("C");
                EXPECT_FALSE(a.allowEdit);
                EXPECT_TRUE(a.sort);
                EXPECT_EQ(a.query, kQueryAnd);
                EXPECT_EQ(a.selection, kSelectMulti);
                EXPECT_FALSE(b.allowEdit); // only "true" and "yes" are true
                EXPECT_TRUE(b.sort);
                EXPECT_EQ(b.query, kQueryOr); // an unknown text keeps the default
                EXPECT_EQ(b.selection, kSelectExclusive);
                // "many" is no known selection, so the default stays. C has no allow-edit and
                // counts as editable, while B gives a text that is not recognised and counts as
                // not editable: a missing flag and a wrong one end differently.
                EXPECT_EQ(c.selection, kSelectSingle);
                EXPECT_TRUE(c.allowEdit);
            } },
        { "key from apply-to; no key at all is skipped",
            vad("<set apply-to=\"Instrument\"><attribute name=\"Keys\"/></set><set><attribute name=\"X\"/></set>"),
            true,
            [](AttributeDefinitions& t) {
                // Without a name, the apply-to text becomes both the key and the name.
                ASSERT_NE(t.def("Instrument"), nullptr);
                EXPECT_EQ(t.def("Instrument")->name, "Instrument");
                EXPECT_EQ(t.members("Instrument"), Strings{ "Keys" });
                // The second set has neither name nor apply-to. The count of one shows it left no
                // definition, and the next check that its value "X" made no store set with an
                // empty title.
                EXPECT_EQ(setDefinitions().size(), 1u);
                EXPECT_EQ(t.db().findSet(""), -1);
            } },
        { "values: empty names skipped, platform only Windows, each once",
            vad("<set name=\"Genre\"><attribute name=\"Pop\"/><attribute name=\"\"/>"
                "<attribute name=\"Mac\" platform=\"Mac\"/><attribute name=\"Win\" platform=\"Windows\"/>"
                "<attribute name=\"Lin\" platform=\"windows\"/><other name=\"Jazz\"/><attribute name=\"Pop\"/></set>"),
            true, [](AttributeDefinitions& t) { EXPECT_EQ(t.members("Genre"), (Strings{ "Pop", "Win" })); } },
        { "scopes and hidden sets",
            vad("<sets apply-to=\"Sound\"><set name=\"Seen\"/><set name=\"Hidden\" hide=\"yes\"/>"
                "<set name=\"Inner\" apply-to=\"Effect\"/><tree name=\"ignored here\"/></sets>"
                "<set name=\"Top\" hide=\"yes\"/>"),
            true,
            [](AttributeDefinitions&) {
                // The set's own apply-to replaces the one of the enclosing sets element: "Inner"
                // is listed under "Effect" and not under "Sound". "Hidden" is left out of the
                // scope's list, yet the lookup from set to scope still finds it.
                EXPECT_EQ(setsOfScope("Sound"), (Strings{ "Seen" }));
                EXPECT_EQ(scopesOfSet("Hidden"), (Strings{ "Sound" }));
                EXPECT_EQ(setsOfScope("Effect"), (Strings{ "Inner" }));
                EXPECT_EQ(scopesOfSet("Inner"), (Strings{ "Effect" }));
                // Hiding works on the scope lists only; a hidden set at the top level is still
                // listed here.
                EXPECT_EQ(topLevelSets(), (Strings{ "Top" }));
                // A tree is read directly below attributes, not inside a sets element.
                EXPECT_TRUE(attributeTrees().empty());
            } },
        { "version 101 is read", vad("<set name=\"V\"/>", "101"), true,
            [](AttributeDefinitions& t) { EXPECT_NE(t.def("V"), nullptr); } },
        { "version 100 is ignored", vad("<set name=\"V\"/>", "100"), false,
            [](AttributeDefinitions&) { EXPECT_TRUE(setDefinitions().empty()); } },
        { "version 111 is ignored", vad("<set name=\"V\"/>", "111"), false,
            [](AttributeDefinitions&) { EXPECT_TRUE(setDefinitions().empty()); } },
        { "another root is ignored", "<attribute-definition version=\"110\"><attributes><set name=\"V\"/></attributes></attribute-definition>",
            false, [](AttributeDefinitions&) { EXPECT_TRUE(setDefinitions().empty()); } },
        { "a file that does not parse", "<vesk2-attribute-definition version=\"110\"><attributes>", false,
            [](AttributeDefinitions&) { EXPECT_TRUE(setDefinitions().empty()); } },
        { "trees: malformed pairs, empty names, later pairs win",
            vad("<tree name=\"Bad\"><pair apply-to=\"Instrument\"><first name=\"A\"/><third name=\"B\"/></pair></tree>"
                "<tree name=\"Empty\"><pair/></tree>"
                "<tree name=\"\"><pair><first name=\"A\"/></pair></tree>"
                "<tree name=\"Good\" allow-edit=\"no\"><pair apply-to=\"Effect\"><first name=\"A\"/>"
                "<second name=\"B\"/></pair><note/><pair apply-to=\"Instrument\"><first name=\"C\"/></pair></tree>"),
            true,
            [](AttributeDefinitions&) {
                // Three of the four trees are dropped: "Bad" has a third element where second
                // belongs, "Empty" has a pair with nothing in it, and one has an empty name.
                ASSERT_EQ(attributeTrees().size(), 1u);
                const AttributeTreeDefinition& tree = attributeTrees()[0];
                EXPECT_EQ(tree.name, "Good");
                EXPECT_FALSE(tree.allowEdit);
                // The pairs are merged field by field. The first pair gives A, B and "Effect"; the
                // second gives C and "Instrument" but no second element, so B survives from the
                // first. The note element between them is skipped.
                EXPECT_EQ(tree.first, "C");
                EXPECT_EQ(tree.second, "B");
                EXPECT_EQ(tree.scope, "Instrument");
            } },
    };
    // Each case gets its own start and close. Checks such as "one definition" or "no trees" count
    // everything that is loaded, so they hold only if the previous case left nothing behind.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start();
        // EXPECT and not ASSERT: leaving the test here would skip closeDefinitions for the case.
        EXPECT_EQ(read(c.text), c.accepted);
        c.check(*this);
        closeDefinitions();
    }
}

// A definition and its values follow opposite rules when a key comes again. The first file fixes
// the flags, so sort stays on although the second file says "no". The values are replaced as a
// whole: Pop and Rock give way to Jazz and are not joined with it.
TEST_F(AttributeDefinitions, FirstDefinitionWinsLastValuesWin)
{
    start();
    ASSERT_TRUE(read(vad("<set name=\"Genre\" sort=\"yes\"><attribute name=\"Pop\"/><attribute name=\"Rock\"/></set>")));
    ASSERT_TRUE(read(vad("<sets apply-to=\"Sound\"><set name=\"Genre\" sort=\"no\"><attribute name=\"Jazz\"/>"
                         "</set></sets><set name=\"Genre\"/>")));
    EXPECT_TRUE(def("Genre")->sort);
    EXPECT_EQ(members("Genre"), Strings{ "Jazz" }); // the set without values left them alone
    // Places add up, unlike flags and values: the same key is now listed under the scope "Sound"
    // and at the top level.
    EXPECT_EQ(setsOfScope("Sound"), Strings{ "Genre" });
    EXPECT_EQ(topLevelSets(), Strings{ "Genre" });
}

TEST_F(AttributeDefinitions, LoadOrderFactoryThenUserThenDebug)
{
    // The files have to be in place before loadAttributeDefinitions runs. "Genre" appears in four
    // of them, each time with something different, so the checks below can tell which file decided
    // what.
    zt::writeFile(factory() / "Default.vad", vad("<set name=\"Genre\"><attribute name=\"Pop\"/></set>"));
    zt::writeFile(factory() / "b.vad", vad("<set name=\"Genre\" sort=\"yes\"/><set name=\"Mood\"/>"));
    zt::writeFile(factory() / "a.VAD", vad("<set name=\"Colour\"/>"));
    // This file and the next hold valid definitions, so only their names can keep them out: one
    // starts with a dot, the other has a different extension. "a.VAD" shows that the case of the
    // extension does not matter.
    zt::writeFile(factory() / ".hidden.vad", vad("<set name=\"Hidden\"/>"));
    zt::writeFile(factory() / "notes.txt", vad("<set name=\"Text\"/>"));
    // A sets element without apply-to gives no scope, so "Mine" ends up among the top-level sets.
    zt::writeFile(user() / "User.vad", vad("<sets><set name=\"Genre\"><attribute name=\"Mine\"/></set>"
                                           "<set name=\"Mine\"/></sets>"));
    zt::writeFile(user() / "Debug.vad", vad("<set name=\"Debugging\"/><set name=\"Genre\"><attribute name=\"Dbg\"/></set>"));
    start();
    loadAttributeDefinitions();
    // The list is sorted by name and not in load order: "Genre" was read first but comes third.
    EXPECT_EQ(topLevelSets(), (Strings{ "Colour", "Debugging", "Genre", "Mine", "Mood" }));
    EXPECT_FALSE(def("Genre")->sort);  // Default.vad was first
    EXPECT_FALSE(def("Genre")->user);  // a factory definition, though "User.vad" lists it too
    EXPECT_TRUE(def("Mine")->user);
    // "Debug.vad" lies in the user's folder too, yet its sets do not become user sets.
    EXPECT_FALSE(def("Debugging")->user);
    // Being listed here and having the user flag are separate things: "Genre" is listed because
    // "User.vad" names it, while its definition keeps the flag from the factory file.
    EXPECT_EQ(userSets(), (Strings{ "Genre", "Mine" }));
    // The values went from Pop to Mine to Dbg as the files were read.
    EXPECT_EQ(members("Genre"), Strings{ "Dbg" }); // the last file read decides the values
}

// Walks a user set through its whole life: made, filled, refused changes, renamed, written and
// read back. The steps build on each other, so a check put in between has to respect the state at
// that point.
TEST_F(AttributeDefinitions, UserSetsAndTheirFile)
{
    start();
    ASSERT_TRUE(read(vad("<set name=\"Genre\"><attribute name=\"Pop\"/></set>")));
    // Refusals come back as false and not as exceptions: a key that is already defined, an empty
    // name, and below a second set of the same name.
    EXPECT_FALSE(createUserSet("Genre")); // a definition exists
    EXPECT_FALSE(createUserSet(""));
    ASSERT_TRUE(createUserSet("Fav"));
    EXPECT_FALSE(createUserSet("Fav"));
    EXPECT_TRUE(def("Fav")->user);
    EXPECT_EQ(def("Fav")->selection, kSelectSingle);
    EXPECT_EQ(db().findSet("Fav"), -1); // made with the first value

    // Texts that name an item type cannot be values of a user set, but texts that are merely
    // reserved can. That is why "Sound" fails here and "VST" passes.
    EXPECT_FALSE(addUserSetValue("Fav", "Sound")); // an item-type text
    EXPECT_TRUE(addUserSetValue("Fav", "VST"));    // only reserved
    EXPECT_TRUE(addUserSetValue("Fav", "Warm"));
    EXPECT_FALSE(addUserSetValue("Fav", "Warm"));
    EXPECT_FALSE(addUserSetValue("Genre", "Jazz")); // no user set
    EXPECT_FALSE(addUserSetValue("Fav", ""));
    EXPECT_EQ(members("Fav"), (Strings{ "VST", "Warm" }));
    EXPECT_FALSE(removeUserSetValue("Fav", "Cold"));
    // "Pop" does exist in "Genre"; the call fails because the set came from a definition file and
    // is not the user's.
    EXPECT_FALSE(removeUserSetValue("Genre", "Pop"));
    EXPECT_TRUE(removeUserSetValue("Fav", "VST"));
    EXPECT_EQ(members("Fav"), (Strings{ "Warm" }));

    // Renaming onto a store set's title changes nothing.
    const std::string before = zt::runCommand("cat '" + (user() / "User.vad").string() + "'").output;
    EXPECT_FALSE(renameUserSet("Fav", "Genre"));
    // "Genre" is no user set, and "Empty" does not exist yet at this point; it is created further
    // down.
    EXPECT_FALSE(renameUserSet("Genre", "Other"));
    EXPECT_FALSE(renameUserSet("Empty", "Other"));
    // A refused rename must leave three things as they were: the list of user sets, the values of
    // the set whose title was wanted, and the text of the file on disk.
    EXPECT_EQ(userSets(), Strings{ "Fav" });
    EXPECT_EQ(members("Genre"), Strings{ "Pop" });
    EXPECT_EQ(zt::runCommand("cat '" + (user() / "User.vad").string() + "'").output, before);

    // Gives the file a set without values, which must still be written; otherwise it would be lost
    // at the next start.
    ASSERT_TRUE(createUserSet("Empty"));
    ASSERT_TRUE(renameUserSet("Fav", "Favourites"));
    // A rename moves the definition, so the old key is gone and the value "Warm" is found under
    // the new one.
    EXPECT_EQ(def("Fav"), nullptr);
    ASSERT_NE(def("Favourites"), nullptr);
    EXPECT_EQ(userSets(), (Strings{ "Empty", "Favourites" }));
    EXPECT_EQ(topLevelSets(), (Strings{ "Empty", "Favourites", "Genre" }));
    EXPECT_EQ(members("Favourites"), Strings{ "Warm" });

    // The file after the rename, read by tools of their own.
    const std::string path = (user() / "User.vad").string();
    // Needs xmllint on the search path, and python3 below. Error output is joined to the normal
    // output so that a failure prints the parser's message.
    const zt::CommandResult lint = zt::runCommand("xmllint --noout '" + path + "' 2>&1");
    EXPECT_EQ(lint.exitCode, 0) << lint.output;
    // The script prints the root's tag and version, then each set with the list of its value
    // names. It also fixes the nesting, since it looks for the sets inside attributes and then
    // sets.
    const zt::CommandResult py = zt::runCommand(
        "python3 -c \"import sys, xml.etree.ElementTree as E\nr = E.parse(sys.argv[1]).getroot()\n"
        "print(r.tag, r.get('version'))\nfor s in r.find('attributes').find('sets'):\n"
        "    print(s.get('name'), [a.get('name') for a in s])\" '" + path + "'");
    EXPECT_EQ(py.output, "vesk2-attribute-definition 110\nEmpty []\nFavourites ['Warm']\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(user()), {}), 1); // no temporary left

    // A new start reads the user's sets back.
    closeDefinitions();
    start();
    loadAttributeDefinitions();
    EXPECT_EQ(userSets(), (Strings{ "Empty", "Favourites" }));
}

// Shows how mode, kinds and the editable filter of a context choose among one fixed group of sets
// and trees. "Type" and "Everywhere" have no scope, "Genres" applies to "Effect", and only "Genre"
// and "Everywhere" are closed to editing.
TEST_F(AttributeDefinitions, TreesAndSetsForAContext)
{
    start();
    ASSERT_TRUE(read(vad(
        "<set name=\"Instrument\"><attribute name=\"Piano\"/><attribute name=\"Organ\"/></set>"
        "<set name=\"Effect\"><attribute name=\"Reverb\"/></set>"
        "<set name=\".MID\"><attribute name=\"Groove\"/></set>"
        "<set name=\"Genre\" allow-edit=\"no\"><attribute name=\"Pop\"/></set>"
        "<sets apply-to=\"Instrument\"><set name=\"Keys\"/><set name=\"Sound\" hide=\"yes\"/></sets>"
        "<sets apply-to=\"Sound\"><set name=\"Feel\"/></sets>"
        "<sets apply-to=\".MID\"><set name=\"Style\"/></sets>"
        "<tree name=\"Type\"><pair><first name=\"X\"/><second name=\"Y\"/></pair></tree>"
        "<tree name=\"Genres\"><pair apply-to=\"Effect\"><first name=\"Genre\"/><second name=\"Effect\"/></pair></tree>"
        "<tree name=\"Everywhere\" allow-edit=\"no\"><pair><first name=\"Instrument\"/></pair></tree>")));

    struct TreeCase {
        std::string mode;
        Strings kinds;
        bool onlyEditable;
        Strings expected; // name:first:second:values
    };
    // Turns each tree into one line so that a mismatch is readable. An empty second leaves two
    // colons in a row, and each value is followed by a comma, the last one too.
    const auto describe = [](const std::vector<AttributeTreeDefinition>& trees) {
        Strings out;
        for (const auto& t : trees) {
            std::string line = t.name + ":" + t.first + ":" + t.second + ":";
            for (const auto& v : *t.values)
                line += v + ",";
            out.push_back(line);
        }
        return out;
    };
    // The "Type" tree does not use its own pair X and Y. It takes the first kind as first, all
    // kinds joined as second, and the values of all of them: "Instrument" and "Effect" give
    // "InstrumentEffect" with Piano, Organ and Reverb. Without kinds it falls back to
    // "Instrument", or to ".MID" in that mode. "Genres" needs "Effect" among the kinds, and a mode
    // such as "Performance" gets no tree.
    const std::vector<TreeCase> treeCases = {
        { "Sound", { "Instrument", "Effect" }, false,
            { "Type:Instrument:InstrumentEffect:Piano,Organ,Reverb,", "Genres:Genre:Effect:Pop,",
                "Everywhere:Instrument::Piano,Organ," } },
        { "Sound", { "Effect" }, true, { "Type:Effect:Effect:Reverb,", "Genres:Genre:Effect:Pop," } },
        { "Sound", {}, true, { "Type:Instrument:Instrument:Piano,Organ," } },
        { ".MID", {}, true, { "Type:.MID:.MID:Groove," } },
        { "Performance", { "Instrument" }, true, {} },
    };
    for (const TreeCase& c : treeCases) {
        SCOPED_TRACE(c.mode + " " + std::to_string(c.kinds.size()));
        // Starts with three blank trees on purpose: the call must replace what is in the vector,
        // or the blanks would show up in the comparison.
        std::vector<AttributeTreeDefinition> trees(3);
        buildAttributeTrees(AttributeContext{ c.mode, c.kinds, {} }, c.onlyEditable, trees);
        EXPECT_EQ(describe(trees), c.expected);
    }
    // The stored trees keep their own (empty) values.
    EXPECT_TRUE(attributeTrees()[0].values->empty());
    // The built trees had "Instrument", "Effect" or ".MID" here. The stored one still reads X, so
    // one context does not affect the next.
    EXPECT_EQ(attributeTrees()[0].first, "X");

    Strings names;
    // The result joins the top-level sets with those of the mode's scope ("Feel") and of the
    // kind's scope ("Keys"), sorted by name. The hidden "Sound" set is left out.
    EXPECT_TRUE(collectSetsForContext(AttributeContext{ "Sound", { "Instrument" }, {} }, false, names));
    EXPECT_EQ(names, (Strings{ ".MID", "Effect", "Feel", "Genre", "Instrument", "Keys" }));
    names.clear();
    // In the ".MID" mode the kinds add nothing, so "Keys" is missing although "Instrument" is
    // given. "Genre" is gone because only editable sets were asked for.
    EXPECT_TRUE(collectSetsForContext(AttributeContext{ ".MID", { "Instrument" }, {} }, true, names));
    EXPECT_EQ(names, (Strings{ ".MID", "Effect", "Instrument", "Style" }));
    std::vector<AttributeSetDefinition> defs;
    // The same selection as whole definitions. In order they are ".MID", "Effect", "Feel" and
    // "Instrument", which puts "Feel" at index 2.
    EXPECT_TRUE(collectSetsForContext(AttributeContext{ "Sound", { "Effect" }, {} }, true, defs));
    ASSERT_EQ(defs.size(), 4u);
    EXPECT_EQ(defs[2].key, "Feel");

    Strings values;
    expandSetNames(AttributeContext{ "Sound", {}, { "Effect" } }, { "Instrument", "Genre" }, values);
    // "Instrument" is a scope: its first set "Keys" has no values; "Genre" has.
    EXPECT_EQ(values, (Strings{ "Pop" }));
    values.clear();
    // With no names given, the sets in the context's last field are used instead, here "Effect"
    // with Reverb. The call above did not add them because it had names of its own.
    expandSetNames(AttributeContext{ "Sound", {}, { "Effect" } }, {}, values);
    EXPECT_EQ(values, (Strings{ "Reverb" }));
    values.clear();
    // The last argument turns that fallback off, so no names means no values.
    expandSetNames(AttributeContext{ "Sound", {}, { "Effect" } }, {}, values, true);
    EXPECT_TRUE(values.empty());
}

TEST_F(AttributeDefinitions, StartTablesAndCloseTakesTheFileTypesBack)
{
    start();
    EXPECT_EQ(propertyNames().size(), 15u);
    EXPECT_EQ(propertyNames().front(), "Name");
    EXPECT_EQ(propertyNames().back(), "Attributised");
    // The table is ordered by name, so its first entry is the alphabetically lowest one.
    EXPECT_EQ(colourTable().begin()->first, "Blue");
    EXPECT_EQ(colourTable().at("Turquois"), 0xFF3CD4A5u);
    EXPECT_EQ(colourTable().size(), 10u);
    EXPECT_TRUE(isItemTypeText("TypeSample"));
    // The comparison respects case: "Sound" is an item-type text, as the user set test relies on,
    // but "sound" is not.
    EXPECT_FALSE(isItemTypeText("sound"));
    EXPECT_TRUE(isReservedTypeText("Invalid File"));
    // Reserved texts are not all item-type texts.
    EXPECT_FALSE(isItemTypeText("Invalid File"));

    const std::vector<std::string> extensions = { "vad", "vdb", "cache", "vsp" };
    // Runs parallel to the extensions above; the loop pairs the two by index.
    const std::vector<std::string> names = { "QV Attribute Definitions File", "QV Database Dump File",
        "QV Database Cache File", "VeskSound Pack" };
    for (std::size_t i = 0; i < extensions.size(); ++i) {
        const QV::GP::FileTypeHandle type = QV::GP::findFileTypeByExtension(extensions[i]);
        ASSERT_TRUE(type);
        EXPECT_EQ(type.name(), names[i]);
    }
    closeDefinitions();
    // Closing must end the registrations as well as the database: afterwards each lookup gives the
    // same handle as type 0 and no longer one of the four types.
    for (const std::string& extension : extensions)
        EXPECT_EQ(QV::GP::findFileTypeByExtension(extension), QV::GP::getFileType(0)) << extension;
    EXPECT_FALSE(isDatabaseOpen());
}

// Both starts use the same database path. The first one creates the database, so the second, after
// a close, finds it there and reports it as not new.
TEST_F(AttributeDefinitions, StartReportsANewDatabase)
{
    const DefinitionsStart first = startDefinitions("Zantrel", (dir / "db").string(), factory().string() + "/",
                                                    user().string() + "/", false, false);
    EXPECT_TRUE(first.databaseIsNew);
    EXPECT_FALSE(first.hasWarning);
    EXPECT_TRUE(isDatabaseOpen());
    closeDefinitions();
    const DefinitionsStart second = startDefinitions("Zantrel", (dir / "db").string(), factory().string() + "/",
                                                     user().string() + "/", false, true);
    EXPECT_FALSE(second.databaseIsNew);
    EXPECT_TRUE(second.hasWarning); // asked to stay read-only
    EXPECT_EQ(databaseWarning(), databaseWarningText());
}

} // namespace
