/*
 * Exercises BPath in memory: joining, cutting, taking leaf and extension, renaming, comparing, and
 * moving between absolute, relative and specially rooted forms. Most expectations go through
 * describe, which prints each element as its kind number and text, so "1:C|2:a|4:c" is drive C,
 * folder a, file c. Several tests also compare hash() with that of a freshly built path, because
 * an edit in place has to keep the hash in step with the elements. The special-root tests replace
 * shared hooks for existence and for the library and factory folders, and their fixture clears
 * these after each test.
 */
#include "engine/paths/path.h"

#include "testsupport/path_test_support.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using namespace element_kinds;

TEST(PathOperationsTest, JoinsAndCuts)
{
    // A trailing backslash makes the last part a folder (kind 2). Without it, as in "b\\c", the
    // last part is a file (kind 4), and nothing can be appended after a file.
    BPath path = windowsPath("C:\\a\\");
    EXPECT_TRUE(path.append(windowsPath("b\\c")));
    EXPECT_EQ(describe(path), "1:C|2:a|2:b|4:c");
    EXPECT_FALSE(path.append(BPath("d", false))); // ends with a file
    BPath folder = windowsPath("C:\\a\\");
    // The appended path has its own drive, so append refuses it and leaves the target as it was.
    EXPECT_FALSE(folder.append(windowsPath("D:\\x")));
    EXPECT_EQ(describe(folder), "1:C|2:a");
    BPath empty;
    EXPECT_TRUE(empty.append(windowsPath("x\\y")));
    EXPECT_EQ(describe(empty), "2:x|4:y");
    BPath twice = windowsPath("a\\");
    // Here the source is the object being extended, so append has to take the original elements
    // once and not follow its own growth.
    EXPECT_TRUE(twice.append(twice));
    EXPECT_EQ(describe(twice), "2:a|2:a");

    EXPECT_EQ(describe(path.parent()), "1:C|2:a|2:b");
    // parent only removes a trailing file. A path that already ends in a folder comes back whole.
    EXPECT_EQ(describe(folder.parent()), "1:C|2:a");
    EXPECT_EQ(describe(path.prefix(2)), "1:C|2:a");
    // prefix clamps its count: 9 of 4 elements gives all four, and -1 gives none.
    EXPECT_EQ(describe(path.prefix(9)), describe(path));
    EXPECT_EQ(describe(path.prefix(-1)), "");
    EXPECT_EQ(describe(path.dropLeading(2)), "2:b|4:c");
    EXPECT_EQ(describe(path.dropLeading(4)), "");
    EXPECT_EQ(describe(path.rootOf()), "1:C");
    EXPECT_TRUE(windowsPath("a\\b").rootOf().isEmpty());

    BPath cut = windowsPath("C:\\a\\b\\");
    EXPECT_TRUE(cut.dropTrailing(2));
    EXPECT_EQ(describe(cut), "1:C");
    cut = windowsPath("C:\\a\\b\\");
    EXPECT_TRUE(cut.dropTrailing(3));
    EXPECT_TRUE(cut.isEmpty());
    cut = windowsPath("C:\\a\\b\\");
    // Asking for more elements than there are, 7 of 3, empties the path and still counts as
    // success.
    EXPECT_TRUE(cut.dropTrailing(7));
    EXPECT_TRUE(cut.isEmpty());
    // dropTrailing refuses a path that ends with a file and changes nothing.
    EXPECT_FALSE(path.dropTrailing(1));
    EXPECT_EQ(describe(path), "1:C|2:a|2:b|4:c");

    // The kind of the last element decides, not its text: "m" is a container as kind 8 and a plain
    // folder as kind 2.
    EXPECT_TRUE(pathOf({{"C", kDrive, 0}, {"m", 8, 0}}).endsWithContainer());
    EXPECT_FALSE(windowsPath("C:\\m\\").endsWithContainer());
}

TEST(PathOperationsTest, LeafOfEachKindOfPath)
{
    EXPECT_EQ(describe(windowsPath("C:\\a\\x.wav").leaf()), "4:x.wav");
    EXPECT_TRUE(windowsPath("C:\\a\\").leaf().isEmpty());
    const BPath inContainer = pathOf({{"C", kDrive, 0}, {"x.pak", 9, 0}, {"<y", kFile, 0}});
    EXPECT_EQ(describe(inContainer.leaf()), "4:y");
    // Only inside a file container does "<" lead the item name.
    EXPECT_EQ(describe(pathOf({{"C", kDrive, 0}, {"<y", kFile, 0}}).leaf()), "4:<y");
    // A lone "<" is kept even inside a file container, since removing it would leave an empty
    // name.
    EXPECT_EQ(describe(pathOf({{"x.pak", 9, 0}, {"<", kFile, 0}}).leaf()), "4:<");
}

TEST(PathOperationsTest, ExtensionsOfLeafNames)
{
    struct Case {
        const char* name;
        const char* upper;
        const char* without;
    };
    // The last dot splits the name, so "a.b.c" gives "C" and "a.b". For ".hidden" the extension is
    // reported but the name is left whole, as cutting it would leave nothing. Upper-casing leaves
    // the "é" as it is and raises only the "x".
    const std::vector<Case> cases = {
        {"Kick.Wav", "WAV", "Kick"},
        {"noext", "", "noext"},
        {".hidden", "HIDDEN", ".hidden"},
        {"a.b.c", "C", "a.b"},
        {"caf\xc3\xa9.\xc3\xa9x", "\xc3\xa9X", "caf\xc3\xa9"},
    };
    for (const auto& c : cases) {
        const BPath path = BPath(c.name, false);
        EXPECT_EQ(path.extensionUpper(), c.upper) << c.name;
        EXPECT_EQ(path.withoutExtension().element(0), c.without) << c.name;
    }
    EXPECT_EQ(BPath("Kick.Wav", false).extension(false), "Wav");
    // A folder has no extension even when its name has a dot, and withoutExtension turns such a
    // path into the empty one.
    EXPECT_EQ(windowsPath("C:\\a.b\\").extension(true), "");
    EXPECT_TRUE(windowsPath("C:\\a.b\\").withoutExtension().isEmpty());
}

TEST(PathOperationsTest, TruncateAndShortenLeaf)
{
    struct Case {
        const char* name;
        const char* extension;
        int maximum;
        bool ok;
        const char* result;
    };
    // The maximum covers name, dot and extension, and 0 means no limit. With "wav" and 12, 12 - 4
    // leaves 8 characters: "abcdefgh" just fits, while nine letters become seven plus "~". An
    // extension passed with its dot leaves one character fewer, hence six letters plus "~". The
    // extension is added, not swapped, so "x.aif" becomes "x.aif.wav". When no room remains for a
    // name, or the extension is empty, the call fails and the leaf stays.
    const std::vector<Case> cases = {
        {"averyverylongname", "wav", 12, true, "averyve~.wav"},
        {"short", "wav", 12, true, "short.wav"},
        {"short", ".wav", 3, false, "short"},
        {"short", "wav", 4, false, "short"},
        {"name", "wav", 0, true, "name.wav"},
        {"x.aif", "wav", 0, true, "x.aif.wav"},
        {"abcdefgh", "wav", 12, true, "abcdefgh.wav"},
        {"abcdefghi", "wav", 12, true, "abcdefg~.wav"},
        {"abcdefghij", ".wav", 12, true, "abcdef~.wav"},
        // Characters, not bytes: the cut never splits an "é".
        {"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", "wav", 8, true, "\xc3\xa9\xc3\xa9\xc3\xa9~.wav"},
        {"name", "", 12, false, "name"},
    };
    for (const auto& c : cases) {
        BPath path = windowsPath("C:\\f\\");
        path.append(BPath(c.name, false));
        EXPECT_EQ(path.truncateLeaf(c.extension, c.maximum), c.ok) << c.name;
        EXPECT_EQ(path.element(2), c.result) << c.name;
        EXPECT_EQ(path.hash(), windowsPath((std::string("C:\\f\\") + c.result).c_str()).hash());
    }
    BPath folder = windowsPath("C:\\f\\");
    EXPECT_FALSE(folder.truncateLeaf("wav", 12));
    EXPECT_EQ(describe(folder), "1:C|2:f");

    BPath sample = windowsPath("C:\\f\\averyverylongname.aiff");
    EXPECT_TRUE(sample.shortenLeaf("wav", 12));
    EXPECT_EQ(sample.element(2), "averyve~.wav");
    // On a folder shortenLeaf fails and also empties the path, unlike truncateLeaf above, which
    // leaves it alone. The check of the untouched folder therefore has to come first.
    EXPECT_FALSE(folder.shortenLeaf("wav", 12));
    EXPECT_TRUE(folder.isEmpty());
}

TEST(PathOperationsTest, LeafNamesAndMarks)
{
    BPath path = windowsPath("C:\\a\\take");
    path.addToLeafName(" (2)", true);
    // The flag false puts the text in front of the name, true puts it behind. The argument is in
    // the system code page, so byte 0xe9 is stored as the UTF-8 pair c3 a9.
    path.addToLeafName("\xe9-", false);
    EXPECT_EQ(path.element(2), "\xc3\xa9-take (2)");
    EXPECT_EQ(path.hash(), windowsPath("C:\\a\\\xc3\xa9-take (2)").hash());
    path.markAsFolder();
    EXPECT_FALSE(path.isFile());
    path.markAsFile();
    EXPECT_TRUE(path.isFile());

    BPath names = pathOf({{"C", kDrive, 0}, {"a:b", kFolder, 0}, {"", BPathElement::kUp, 0},
                          {"\xe2\x98\x83<x>", kFolder, 0}, {"a:b?.wav", kFile, 0}});
    // makeValidNames edits in place, so the copy for the second mode has to be taken before the
    // first call.
    BPath dotted = names;
    names.makeValidNames(false);
    // Replacement goes by character, not byte: the three-byte snowman becomes one "_", and "<" and
    // ">" one each, giving "__x_". The drive and the up element are unchanged.
    EXPECT_EQ(describe(names), "1:C|2:a_b|3:|2:__x_|4:a_b_.wav");
    dotted.makeValidNames(true);
    // With true the dot is replaced as well, so the file loses its extension: "a:b?.wav" becomes
    // "a_b__wav".
    EXPECT_EQ(dotted.element(4), "a_b__wav");
    EXPECT_EQ(names.hash(), pathOf({{"C", kDrive, 0}, {"a_b", kFolder, 0}, {"", 3, 0}, {"__x_", kFolder, 0},
                                    {"a_b_.wav", kFile, 0}}).hash());

    BPath upper = windowsPath("c:\\caf\xc3\xa9\\\xe2\x98\x83x.wav");
    upper.upperCaseAll();
    // Only the ASCII letters are raised here. The "é" stays lower case, and the snowman becomes
    // "_".
    EXPECT_EQ(describe(upper), "1:C|2:CAF\xc3\xa9|4:_X.WAV");
}

TEST(PathOperationsTest, EqualityAndPrefixes)
{
    const BPath lower = windowsPath("C:\\a\\piano.wav");
    const BPath upper = windowsPath("C:\\a\\PIANO.WAV");
    EXPECT_FALSE(lower.equals(upper, false));
    // The second argument of equals asks for case to be ignored.
    EXPECT_TRUE(lower.equals(upper, true));
    EXPECT_TRUE(windowsPath("C:\\caf\xc3\xa9").equals(windowsPath("C:\\CAF\xc3\x89"), true));
    // Byte lengths must agree even when the letters would match.
    EXPECT_FALSE(BPath("\xc4\xb0", false).equals(BPath("i", false), true));
    EXPECT_FALSE(windowsPath("C:\\a\\").equals(windowsPath("C:\\a"), false)); // kinds differ
    // These elements have no text, so the comparison has to include the id.
    EXPECT_FALSE(pathOf({{"", 10, 0x42}}).equals(pathOf({{"", 10, 0x43}}), false));
    EXPECT_TRUE(BPath().equals(BPath(), false));
    EXPECT_TRUE(lower == windowsPath("C:\\a\\piano.wav"));

    EXPECT_TRUE(textEqualsIgnoreCase(nullptr, nullptr));
    EXPECT_FALSE(textEqualsIgnoreCase("a", nullptr));
    EXPECT_TRUE(textEqualsIgnoreCase("\xc3\xa9t\xc3\xa9", "\xc3\x89T\xc3\x89"));
    EXPECT_FALSE(textEqualsIgnoreCase("ab", "abc"));

    EXPECT_TRUE(lower.startsWith(windowsPath("C:\\a\\")));
    EXPECT_TRUE(lower.startsWith(lower));
    EXPECT_FALSE(lower.startsWith(windowsPath("C:\\b\\")));
    // A path without a drive is not reported as starting with another, even though the folder "a"
    // matches.
    EXPECT_FALSE(windowsPath("a\\b").startsWith(windowsPath("a\\")));
    EXPECT_FALSE(windowsPath("C:\\a\\").startsWith(lower));
}

TEST(PathOperationsTest, MakeRelativeAndResolveAgainst)
{
    struct Case {
        const char* base;
        const char* result;
    };
    const std::vector<Case> cases = {
        {"C:\\a\\c\\", "3:|2:b|4:x.wav"},
        {"C:\\a\\", "2:b|4:x.wav"},
        {"C:\\", "2:a|2:b|4:x.wav"},
        {"C:\\z\\y\\", "3:|3:|2:a|2:b|4:x.wav"},
        {"D:\\a\\", "1:C|2:a|2:b|4:x.wav"},
        {"a\\", "1:C|2:a|2:b|4:x.wav"},
    };
    for (const auto& c : cases) {
        BPath path = windowsPath("C:\\a\\b\\x.wav");
        path.makeRelativeTo(windowsPath(c.base));
        EXPECT_EQ(describe(path), c.result) << c.base;
        EXPECT_EQ(path.hash(), recomputedHash(path));
        // Resolving against the same base and normalising gives the path back.
        path.resolveAgainst(windowsPath(c.base));
        path.normalise();
        EXPECT_EQ(describe(path), "1:C|2:a|2:b|4:x.wav") << c.base;
    }

    BPath relative = windowsPath("b\\x.wav");
    relative.makeAbsolute(windowsPath("C:\\a\\"));
    EXPECT_EQ(describe(relative), "1:C|2:a|2:b|4:x.wav");
    // A path with its own drive ignores the base.
    BPath absolute = windowsPath("D:\\x.wav");
    absolute.resolveAgainst(windowsPath("C:\\a\\"));
    EXPECT_EQ(describe(absolute), "1:D|4:x.wav");
}

// The existence hook is the disk by default; the library and factory
// folders come from hooks that a test sets.
class SpecialRootTest : public testing::Test {
protected:
    // The hooks outlive a test, so a leftover one would change the answers in the next. Null puts
    // the existence check back on the disk.
    void TearDown() override
    {
        setPathExistsHook(nullptr);
        setContentLibraryFolderHook(nullptr);
        setFactoryFolderHook(nullptr);
    }

    static BPath nativeFolder(const std::string& text)
    {
        BPath path;
        // The added slash makes the last part parse as a folder, which a base path has to be.
        path.setText(text + "/", BPath::kPosix);
        return path;
    }

    zt::TempDir temp_;
};

TEST_F(SpecialRootTest, RelativeToFolderAndBackWithExistingAndMissingBases)
{
    // Existence is answered from two fixed folders, so the result does not depend on the machine's
    // disk.
    setPathExistsHook([](const BPath& path) { return path.equals(windowsPath("C:\\Lib\\"), false) ||
                                                     path.equals(windowsPath("D:\\Lib2\\"), false); });
    const BPath sample = windowsPath("C:\\Lib\\Samples\\x.wav");
    BPath relative;
    sample.relativeToFolder(windowsPath("C:\\Lib\\"), relative, true);
    // The elements of the base are replaced by a single kind 11 element. The base itself is not
    // stored, so the reader has to supply one again.
    EXPECT_EQ(describe(relative), "11:|2:Samples|4:x.wav");
    EXPECT_EQ(relative.kind(), BPath::kLibraryRooted);

    BPath unchanged;
    sample.relativeToFolder(windowsPath("C:\\Lib\\Samples\\"), unchanged, true);
    EXPECT_TRUE(unchanged.equals(sample, false)) << "the base does not exist";
    sample.relativeToFolder(windowsPath("C:\\Lib\\Samples\\"), unchanged, false);
    EXPECT_EQ(describe(unchanged), "11:|4:x.wav") << "without the check the base need not exist";
    // This base is longer than the path and cannot be its beginning, so the output is a plain
    // copy.
    sample.relativeToFolder(windowsPath("C:\\Lib\\Samples\\x.wav\\deeper\\"), unchanged, false);
    EXPECT_TRUE(unchanged.equals(sample, false));
    windowsPath("Lib\\x.wav").relativeToFolder(windowsPath("Lib\\"), unchanged, false);
    EXPECT_EQ(describe(unchanged), "2:Lib|4:x.wav") << "a relative path stays";

    BPath resolved;
    relative.resolveSpecialRoot(resolved, windowsPath("D:\\Lib2\\"));
    EXPECT_EQ(describe(resolved), "1:D|2:Lib2|2:Samples|4:x.wav");
    // A base the hook does not know, or an empty one, leaves the special root in place instead of
    // producing a wrong path.
    relative.resolveSpecialRoot(resolved, windowsPath("E:\\Gone\\"));
    EXPECT_TRUE(resolved.equals(relative, false));
    relative.resolveSpecialRoot(resolved, BPath());
    EXPECT_TRUE(resolved.equals(relative, false));
    sample.resolveSpecialRoot(resolved, windowsPath("D:\\Lib2\\"));
    EXPECT_TRUE(resolved.equals(sample, false));
    // Out may be the path itself.
    relative.resolveSpecialRoot(relative, windowsPath("D:\\Lib2\\"));
    EXPECT_EQ(describe(relative), "1:D|2:Lib2|2:Samples|4:x.wav");
}

TEST_F(SpecialRootTest, DefaultExistenceIsTheDisk)
{
    const BPath existing = nativeFolder(temp_.path().string());
    const BPath missing = nativeFolder(temp_.path().string() + "/missing");
    BPath sample = existing;
    // The file x.wav is never created, so this also shows that only the base has to exist.
    sample.append(BPath("x.wav", false));
    BPath relative;
    sample.relativeToFolder(existing, relative, true);
    EXPECT_EQ(describe(relative), "11:|4:x.wav");
    BPath resolved;
    relative.resolveSpecialRoot(resolved, existing);
    EXPECT_TRUE(resolved.equals(sample, false));
    relative.resolveSpecialRoot(resolved, missing);
    EXPECT_TRUE(resolved.equals(relative, false));
    EXPECT_TRUE(pathExists(existing));
    EXPECT_FALSE(pathExists(missing));
}

TEST_F(SpecialRootTest, LibraryAndFactoryFolders)
{
    setPathExistsHook([](const BPath&) { return true; });
    // The hook reports an unknown library by returning the empty path, and relativeToLibrary then
    // copies its source unchanged.
    setContentLibraryFolderHook([](uint16_t id, int32_t subId) {
        return id == 0x4210 && subId == 0 ? windowsPath("D:\\Libs\\Strings\\") : BPath();
    });
    setFactoryFolderHook([] { return windowsPath("C:\\Common\\Zantrel 5\\"); });

    const BPath inLibrary = windowsPath("D:\\Libs\\Strings\\Samples\\a.wav");
    BPath relative;
    inLibrary.relativeToLibrary(relative, 0x4210, 0);
    EXPECT_EQ(describe(relative), "11:|2:Samples|4:a.wav");
    EXPECT_EQ(describe(relative.rebaseOnLibrary(0x4210, 0)), describe(inLibrary));
    inLibrary.relativeToLibrary(relative, 0x4211, 0);
    EXPECT_TRUE(relative.equals(inLibrary, false)) << "no such library";

    const BPath factory = windowsPath("C:\\Common\\Zantrel 5\\presets\\p.zqp");
    const BPath fromFactory = factory.relativeToFactory();
    // The three elements of the factory folder shrink to one of kind 6, which resolveFactoryRoot
    // and rebaseOnCommonFiles both expand again.
    EXPECT_EQ(describe(fromFactory), "6:|2:presets|4:p.zqp");
    EXPECT_EQ(fromFactory.kind(), BPath::kFactoryRooted);
    EXPECT_TRUE(fromFactory.resolveFactoryRoot().equals(factory, false));
    EXPECT_TRUE(fromFactory.rebaseOnCommonFiles().equals(factory, false));
    const BPath outside = windowsPath("E:\\x.wav");
    EXPECT_EQ(describe(outside.relativeToFactory()), "1:E|4:x.wav");

    // An unknown factory folder holds nothing.
    setFactoryFolderHook(nullptr);
    EXPECT_TRUE(factory.relativeToFactory().equals(factory, false));
    // With no folder to put in its place, the kind 6 element stays, so the path can still be
    // resolved later.
    EXPECT_TRUE(fromFactory.resolveFactoryRoot().equals(fromFactory, false));
}

} // namespace
