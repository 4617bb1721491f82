/*
 * Checks FileName and PathIterator as pure text handling: no test creates or opens a file. A path
 * is split into root, folder, base name, extension and sub-path, setters change one part and
 * rebuild the full path, and parents, derived names and components come from the same parts.
 * Windows paths (drive or double-separator root) end up with backslashes, while a path starting
 * with one slash is POSIX and keeps a backslash as an ordinary name character. The fixture
 * registers the file types first, because expected types are looked up by index: 1 for folders, 2
 * for volume roots.
 */
#include "varave/gp/file_name.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using QV::GP::FileName;
using QV::GP::FileTypeHandle;
using QV::GP::PathIterator;

namespace {

class FileNameTest : public testing::Test {
protected:
    // Runs before each test, so registration has to report success on repeated calls in one
    // process too. The fatal assertion keeps a test body from running with types that were not
    // registered.
    void SetUp() override { ASSERT_TRUE(QV::GP::registerPredefinedFileTypes()); }

    static FileTypeHandle type(int index) { return QV::GP::getFileType(index); }
};

// One input text with the results expected from the accessors. In every row root, folder, baseName
// and extension joined together give fullPath; subPath is kept outside it.
struct ParseCase {
    std::string text;
    uint32_t kind;
    std::string fullPath;
    std::string root;
    std::string folder;
    std::string baseName;
    std::string extension;
    std::string subPath;
    bool relative;
    int typeIndex; // -1: no type
};

// Runs each row through the parser and compares every accessor, so a part that lands in the wrong
// field shows up even when the full path is right.
TEST_F(FileNameTest, ParsesEveryPathForm)
{
    // The last dot splits off the extension, so take.1.wav gives take.1 and .wav, but a leading
    // dot does not: .cfg is all base name. A < after set.zqx starts the sub-path, which keeps its
    // forward slash, while the < in folder a<b stays part of the folder. C:x.wav has a root and is
    // still relative, since no separator follows the drive.
    const std::vector<ParseCase> cases = {
        {"", FileName::kNone, "", "", "", "", "", "", false, -1},
        // Windows form
        {"C:", FileName::kVolumeRoot, "C:", "C:", "", "", "", "", false, 2},
        {"c:", FileName::kVolumeRoot, "c:", "c:", "", "", "", "", false, 2},
        {"1:", FileName::kVolumeRoot, "1:", "1:", "", "", "", "", false, 2},
        {"C:\\", FileName::kFolder, "C:\\", "C:", "\\", "", "", "", false, 1},
        {"C:/Samples/", FileName::kFolder, "C:\\Samples\\", "C:", "\\Samples\\", "", "", "", false, 1},
        {"C:\\Samples\\Kick", FileName::kFile, "C:\\Samples\\Kick", "C:", "\\Samples\\", "Kick", "", "", false, -1},
        {"C:\\Samples\\.cfg", FileName::kFile, "C:\\Samples\\.cfg", "C:", "\\Samples\\", ".cfg", "", "", false, -1},
        {"C:\\a\\take.1.wav", FileName::kFile, "C:\\a\\take.1.wav", "C:", "\\a\\", "take.1", ".wav", "", false, -1},
        {"\\\\srv\\shr\\a\\b.wav", FileName::kFile, "\\\\srv\\shr\\a\\b.wav", "\\\\srv\\shr", "\\a\\", "b", ".wav", "", false, -1},
        {"\\\\srv", FileName::kVolumeRoot, "\\\\srv", "\\\\srv", "", "", "", "", false, 2},
        {"//srv/shr", FileName::kVolumeRoot, "\\\\srv\\shr", "\\\\srv\\shr", "", "", "", "", false, 2},
        {"D:\\lib\\set.zqx<inst/kick.wav", FileName::kFile, "D:\\lib\\set.zqx", "D:", "\\lib\\", "set", ".zqx", "<inst/kick.wav", false, -1},
        {"D:\\a<b\\c.wav", FileName::kFile, "D:\\a<b\\c.wav", "D:", "\\a<b\\", "c", ".wav", "", false, -1},
        {"Kick.wav", FileName::kFile, "Kick.wav", "", "", "Kick", ".wav", "", true, -1},
        {"a\\b.wav", FileName::kFile, "a\\b.wav", "", "a\\", "b", ".wav", "", true, -1},
        {"C:x.wav", FileName::kFile, "C:x.wav", "C:", "", "x", ".wav", "", true, -1},
        // A drive letter is one UTF-16 unit, whatever its UTF-8 length.
        {"\xC3\xA9:\\x", FileName::kFile, "\xC3\xA9:\\x", "\xC3\xA9:", "\\", "x", "", "", false, -1},
        // Bytes that are not UTF-8 stay part of the name.
        {"C:\\a\\x\xFFy.wav", FileName::kFile, "C:\\a\\x\xFFy.wav", "C:", "\\a\\", "x\xFFy", ".wav", "", false, -1},
        // POSIX form
        {"/", FileName::kVolumeRoot, "/", "/", "", "", "", "", false, 2},
        {"/a/b.wav", FileName::kFile, "/a/b.wav", "/", "a/", "b", ".wav", "", false, -1},
        {"/x.wav", FileName::kFile, "/x.wav", "/", "", "x", ".wav", "", false, -1},
        {"/home/u/", FileName::kFolder, "/home/u/", "/", "home/u/", "", "", "", false, 1},
        {"/a\\b.wav", FileName::kFile, "/a\\b.wav", "/", "", "a\\b", ".wav", "", false, -1},
        {"/lib/set.zqx<inst/kick.wav", FileName::kFile, "/lib/set.zqx", "/", "lib/", "set", ".zqx", "<inst/kick.wav", false, -1},
    };
    for (const ParseCase& c : cases) {
        // The rows share the same assertions, so a failure needs the path text to tell which row
        // it came from.
        SCOPED_TRACE("path: " + c.text);
        const FileName name(c.text);
        EXPECT_EQ(name.kind(), c.kind);
        EXPECT_EQ(name.fullPath(), c.fullPath);
        EXPECT_EQ(name.root(), c.root);
        EXPECT_EQ(name.getFolder(), c.folder);
        EXPECT_EQ(name.getBaseName(), c.baseName);
        EXPECT_EQ(name.getExtension(true), c.extension);
        EXPECT_EQ(name.subPath(), c.subPath);
        EXPECT_EQ(name.isRelative(), c.relative);
        // A negative index stands for the null handle. Plain files parse to no type whatever their
        // extension, and only folders and volume roots get one from the parser.
        EXPECT_EQ(name.fileType(), c.typeIndex < 0 ? FileTypeHandle() : type(c.typeIndex));
        EXPECT_EQ(name.fullPathWithSubPath(), c.fullPath + c.subPath);
    }
}

TEST_F(FileNameTest, LongPathsParseWhole)
{
    // Far beyond any fixed split buffer.
    const std::string folder = "\\" + std::string(12000, 'a') + "\\";
    // 2 characters of drive, 12002 of folder, 11000 of name and 4 of extension make 23008. Each
    // part is compared whole, so a cut anywhere would show.
    const FileName name("C:" + folder + std::string(11000, 'b') + ".wav");
    EXPECT_EQ(name.kind(), FileName::kFile);
    EXPECT_EQ(name.getFolder(), folder);
    EXPECT_EQ(name.getBaseName(), std::string(11000, 'b'));
    EXPECT_EQ(name.getExtension(true), ".wav");
}

TEST_F(FileNameTest, ExtensionAccessors)
{
    // One name read through every accessor flag: true keeps the dot for getExtension, the
    // extension for composePathString and the root for folder.
    const FileName wav("C:\\a\\k.wav");
    EXPECT_EQ(wav.getExtension(true), ".wav");
    EXPECT_EQ(wav.getExtension(false), "wav");
    EXPECT_EQ(wav.extensionWithoutDot(), "wav");
    EXPECT_EQ(wav.composePathString(true), "k.wav");
    EXPECT_EQ(wav.composePathString(false), "k");
    EXPECT_EQ(wav.folder(true), "C:\\a\\");
    EXPECT_EQ(wav.folder(false), "\\a\\");
    EXPECT_EQ(wav.pathWithForwardSlashes(), "C:/a/k.wav");
    EXPECT_EQ(FileName("C:\\a\\Kick").getExtension(false), "");
    // Only Windows separators are turned round. In a POSIX path the backslash belongs to the name
    // a\b, and changing it would name another file.
    EXPECT_EQ(FileName("/a\\b/k.wav").pathWithForwardSlashes(), "/a\\b/k.wav");
}

TEST_F(FileNameTest, SettersRebuildThePath)
{
    // An empty name gets its kind from the setter. The text has no trailing separator, so
    // setFolder has to add one.
    FileName folder;
    folder.setFolder("C:\\a");
    EXPECT_EQ(folder.fullPath(), "C:\\a\\");
    EXPECT_EQ(folder.kind(), FileName::kFolder);
    EXPECT_EQ(folder.fileType(), type(1));

    // The steps below build on each other: each expected path is the previous one with a single
    // part changed, so their order matters.
    FileName file("C:\\x\\k.wav");
    // With true the text may carry a root, so D: replaces C:. Without the flag, as in the next
    // call, only the folder changes and D: stays.
    file.setFolder("D:/y", true);
    EXPECT_EQ(file.fullPath(), "D:\\y\\k.wav");
    EXPECT_EQ(file.kind(), FileName::kFile);
    file.setFolder("\\z\\w");
    EXPECT_EQ(file.fullPath(), "D:\\z\\w\\k.wav");
    file.setRoot("E:");
    EXPECT_EQ(file.fullPath(), "E:\\z\\w\\k.wav");
    // Without the flag only the base name is replaced and .wav stays; with true the text brings
    // its own extension.
    file.setFileName("snare");
    EXPECT_EQ(file.fullPath(), "E:\\z\\w\\snare.wav");
    file.setFileName("hat.aif", true);
    EXPECT_EQ(file.fullPath(), "E:\\z\\w\\hat.aif");
    file.setExtension("wav");
    EXPECT_EQ(file.fullPath(), "E:\\z\\w\\hat.wav");
    // Here true says that the text already starts with the dot, whereas the call before passed wav
    // and had the dot added.
    file.setExtension(".mid", true);
    EXPECT_EQ(file.fullPath(), "E:\\z\\w\\hat.mid");
    // Appending keeps the old extension as part of the base name, because the reparse splits at
    // the last dot: hat.mid.bak becomes hat.mid and .bak.
    file.appendExtension("bak");
    EXPECT_EQ(file.fullPath(), "E:\\z\\w\\hat.mid.bak");
    EXPECT_EQ(file.getBaseName(), "hat.mid");

    FileName root;
    root.setRoot("E:");
    EXPECT_EQ(root.kind(), FileName::kVolumeRoot);
    EXPECT_EQ(root.fileType(), type(2));

    FileName posix("/x/k.wav");
    posix.setFolder("a/b");
    EXPECT_EQ(posix.fullPath(), "/a/b/k.wav");
    posix.setFolder("/c", true);
    EXPECT_EQ(posix.fullPath(), "/c/k.wav");
    // The leading slash is the POSIX root and not part of the folder, so the folder reads c/ and
    // not /c/.
    EXPECT_EQ(posix.getFolder(), "c/");

    // A folder that becomes a file loses the folder type.
    FileName dir("C:\\a\\");
    dir.setFileName("k.wav", true);
    EXPECT_EQ(dir.kind(), FileName::kFile);
    EXPECT_EQ(dir.fullPath(), "C:\\a\\k.wav");
    EXPECT_TRUE(dir.fileType().isNull());
}

TEST_F(FileNameTest, KindSetBeforeParseSteersIt)
{
    // Without a preset kind, a path without trailing separator is a file...
    EXPECT_EQ(FileName("C:\\dir").kind(), FileName::kFile);
    // ...but setFolder makes it a folder, and setRoot leaves separators as written.
    FileName folder;
    folder.setFolder("C:\\dir", true);
    EXPECT_EQ(folder.kind(), FileName::kFolder);
    EXPECT_EQ(folder.fullPath(), "C:\\dir\\");
    FileName root;
    root.setRoot("C:/");
    EXPECT_EQ(root.kind(), FileName::kVolumeRoot);
    EXPECT_EQ(root.fullPath(), "C:/");
    // setPathChecked resets the kind, so the kind always follows the text.
    for (const char* text : {"C:", "C:\\", "C:\\a\\k.wav", "\\\\srv", "/a/b", "k.wav", ""}) {
        FileName checked;
        // Leaves a folder kind and path behind, so anything surviving the checked set would differ
        // from a freshly parsed name.
        checked.setFolder("C:\\preset");
        EXPECT_TRUE(checked.setPathChecked(text)) << text;
        EXPECT_EQ(checked, FileName(text)) << text;
    }
}

TEST_F(FileNameTest, ReparseKeepsSubPathAndTypeButDropsNestedName)
{
    FileName name("D:\\lib\\set.zqx<inst/kick.wav");
    // Parsing gives a file no type, so one is set by hand to see whether it outlives the reparse
    // that setExtension triggers.
    name.setFileType(type(3));
    name.setNestedName(FileName("C:\\links\\set.lnk"));
    ASSERT_NE(name.nestedName(), nullptr);
    EXPECT_EQ(name.nestedName()->fullPath(), "C:\\links\\set.lnk");

    name.setExtension("zqy");
    EXPECT_EQ(name.fullPath(), "D:\\lib\\set.zqy");
    EXPECT_EQ(name.subPath(), "<inst/kick.wav");
    EXPECT_EQ(name.fileType(), type(3));
    // The nested name belonged to the old path, so a changed path must not carry it on.
    EXPECT_EQ(name.nestedName(), nullptr);
}

TEST_F(FileNameTest, CopiesOwnTheirNestedName)
{
    FileName original("C:\\a\\k.wav");
    original.setNestedName(FileName("C:\\k.lnk"));
    FileName copy(original);
    FileName assigned;
    // Gives the target a nested name of its own first, so the assignment has to replace one and
    // not just fill an empty slot.
    assigned.setNestedName(FileName("C:\\other.lnk"));
    assigned = original;
    // If the copies shared the nested name with the original, they would lose it here.
    original.setPath("C:\\b.wav"); // drops the original's nested name
    for (const FileName* name : {&copy, &assigned}) {
        ASSERT_NE(name->nestedName(), nullptr);
        EXPECT_EQ(name->nestedName()->fullPath(), "C:\\k.lnk");
        EXPECT_EQ(name->fullPath(), "C:\\a\\k.wav");
    }
    FileName none;
    assigned = none;
    EXPECT_EQ(assigned.nestedName(), nullptr);
    // Self-assignment: source and target are one object, so the nested name must not be released
    // before it has been copied.
    copy = *&copy;
    EXPECT_NE(copy.nestedName(), nullptr);
    copy.clear();
    EXPECT_TRUE(copy.isNone());
    EXPECT_EQ(copy.nestedName(), nullptr);
    EXPECT_TRUE(copy.fileType().isNull());
}

TEST_F(FileNameTest, DerivedNames)
{
    FileName source("D:\\lib\\set.zqx<inst/kick.wav");
    source.setFileType(type(3));
    // Deriving a file keeps sub-path and type; deriving a folder or root below cuts the text back
    // and takes the type of the new kind.
    const FileName file(source, FileName::kFile);
    EXPECT_EQ(file.kind(), FileName::kFile);
    EXPECT_EQ(file.fullPath(), "D:\\lib\\set.zqx");
    EXPECT_EQ(file.subPath(), "<inst/kick.wav");
    EXPECT_EQ(file.fileType(), type(3));

    const FileName folder(source, FileName::kFolder);
    EXPECT_EQ(folder.kind(), FileName::kFolder);
    EXPECT_EQ(folder.fullPath(), "D:\\lib\\");
    EXPECT_EQ(folder.subPath(), "");
    EXPECT_EQ(folder.fileType(), type(1));

    const FileName root(source, FileName::kVolumeRoot);
    EXPECT_EQ(root.kind(), FileName::kVolumeRoot);
    EXPECT_EQ(root.fullPath(), "D:");
    EXPECT_EQ(root.fileType(), type(2));

    // A kind that is none of the three is stored as given, but no path is derived for it.
    const FileName other(source, 7);
    EXPECT_EQ(other.kind(), 7u);
    EXPECT_EQ(other.fullPath(), "");
}

TEST_F(FileNameTest, EqualityIsExactAndIncludesTheSubPath)
{
    // Slashes are normalised while parsing, so both spellings are equal; letter case is compared
    // as it stands.
    EXPECT_EQ(FileName("C:\\a\\k.wav"), FileName("C:/a/k.wav"));
    EXPECT_FALSE(FileName("C:\\a\\k.wav") == FileName("C:\\A\\k.wav"));
    EXPECT_FALSE(FileName("D:\\s.zqx<a") == FileName("D:\\s.zqx<b"));
    EXPECT_FALSE(FileName("D:\\s.zqx<a") == FileName("D:\\s.zqx"));
}

TEST_F(FileNameTest, Parents)
{
    // Expected return value together with what the output holds afterwards, which is checked on
    // failure as well.
    struct Case {
        std::string text;
        bool found;
        std::string parent;
        uint32_t kind;
    };
    const std::vector<Case> cases = {
        {"C:\\a\\b\\", true, "C:\\a\\", FileName::kFolder},
        {"C:\\a\\", true, "C:", FileName::kVolumeRoot},
        {"C:\\", false, "", FileName::kNone},
        {"C:", false, "C:", FileName::kVolumeRoot},
        {"C:\\x.wav", true, "C:\\", FileName::kFolder},
        {"D:\\lib\\set.zqx<inst/kick.wav", true, "D:\\lib\\", FileName::kFolder},
        {"\\\\srv\\shr\\a\\", true, "\\\\srv\\shr", FileName::kVolumeRoot},
        {"\\\\srv\\shr\\", false, "", FileName::kNone},
        {"a\\b\\", true, "a\\", FileName::kFolder},
        {"Kick.wav", false, "", FileName::kNone},
        {"", false, "", FileName::kNone},
        {"/a/b/", true, "/a/", FileName::kFolder},
        {"/a/", true, "/", FileName::kVolumeRoot},
        {"/a/x.wav", true, "/a/", FileName::kFolder},
        {"/x.wav", true, "/", FileName::kVolumeRoot},
        {"/", false, "/", FileName::kVolumeRoot},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("path: " + c.text);
        const FileName name(c.text);
        // Filled beforehand, so a call that returns false without writing its output is caught.
        FileName parent("Z:\\stale\\");
        EXPECT_EQ(name.getParent(parent), c.found);
        EXPECT_EQ(parent.fullPath(), c.parent);
        EXPECT_EQ(parent.kind(), c.kind);
        EXPECT_EQ(parent.subPath(), "");
    }
    // The output may be the name itself.
    FileName walk("C:\\a\\b\\c.wav");
    std::vector<std::string> chain;
    // Input and output are the same object, so the parent must be worked out before the name is
    // overwritten. The loop ends at C:, which has no parent and is therefore listed once.
    while (walk.getParent(walk))
        chain.push_back(walk.fullPath());
    EXPECT_EQ(chain, (std::vector<std::string>{"C:\\a\\b\\", "C:\\a\\", "C:"}));
}

TEST_F(FileNameTest, PathIteratorWalksBothWays)
{
    auto walk = [](const std::string& text, bool fromEnd) {
        std::vector<std::string> parts;
        // The FileName is a temporary that dies with this statement, so the iterator must hold
        // whatever it needs for the walk itself.
        PathIterator it = fromEnd ? PathIterator::begin(FileName(text))
                                  : PathIterator::beginFromRoot(FileName(text));
        for (; !it.atEnd(); it.next())
            parts.push_back(it.component());
        return parts;
    };
    using Parts = std::vector<std::string>;
    EXPECT_EQ(walk("C:\\a\\b\\", false), (Parts{"C:", "a", "b"}));
    EXPECT_EQ(walk("C:\\a\\b\\", true), (Parts{"b", "a", "C:"}));
    // The parser treats server and share as one root, but the iterator yields them as two
    // components, without separators.
    EXPECT_EQ(walk("\\\\srv\\shr\\x.wav", false), (Parts{"srv", "shr", "x.wav"}));
    EXPECT_EQ(walk("\\\\srv\\shr\\x.wav", true), (Parts{"x.wav", "shr", "srv"}));
    EXPECT_EQ(walk("/a/b\\c/", false), (Parts{"/", "a", "b\\c"}));
    EXPECT_EQ(walk("/a/b\\c/", true), (Parts{"b\\c", "a", "/"}));
    EXPECT_EQ(walk("/", false), (Parts{"/"}));
    EXPECT_EQ(walk("", false), Parts{});
    EXPECT_EQ(walk("", true), Parts{});
}

} // namespace
