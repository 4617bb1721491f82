/*
 * Feeds paths in from Windows, Mac and POSIX text, from literal element lists and from file names,
 * then compares the result with the one-line dump that describe() gives. In that dump an element
 * is its kind number, a colon and its text, and bars part the elements: "1:C|2:a|4:b.wav" is drive
 * C, folder a, file b.wav. Kind 3 is an up step, 8 a monolith and 9 the container that
 * setContainerPathKind9() makes. Hashes are checked beside the elements where an edit could leave
 * them out of step. The code page test takes its expected bytes from Python, and the wave editor
 * test changes a process-wide setting that it empties again.
 */
#include "engine/paths/path.h"

#include "testsupport/path_test_support.h"

#include "varave/gp/file_name.h"
#include "varave/gp/text_encoding.h"
#include "testsupport/python_oracle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using QV::GP::FileName;

namespace {

using namespace element_kinds;

struct ParseCase {
    const char* text;
    int style;
    // The expected describe() dump; an empty string means that the text yields no elements at all.
    const char* elements;
};

// The last name is a file unless a separator follows it, so "C:\Samples\Piano\" ends in folder
// Piano. The same rule covers "..": in "a\..\b" it is an up element, but at the very end of "a\.."
// it is a file of that name.
TEST(PathTest, ParsesTextInEveryStyle)
{
    // Windows drive letters come out in upper case, while POSIX "/c:/x/" keeps its small c. An
    // empty name between two separators stays as an unnamed folder, as in "a\\b", a leading "." is
    // dropped, and a text that starts with two backslashes gives nothing. A bare "HD" is a drive
    // in the Mac style, but a bare "c:" is a file in the Windows style.
    const std::vector<ParseCase> cases = {
        // Windows
        {"c:\\a.wav", BPath::kWindows, "1:C|4:a.wav"},
        {"C:\\Samples\\Piano\\", BPath::kWindows, "1:C|2:Samples|2:Piano"},
        {"c:", BPath::kWindows, "4:c:"},
        {"\\\\share\\x", BPath::kWindows, ""},
        {"\\Temp\\x.txt", BPath::kWindows, "1:|2:Temp|4:x.txt"},
        {"a\\..\\b", BPath::kWindows, "2:a|3:|4:b"},
        {"a\\..", BPath::kWindows, "2:a|4:.."},
        {".\\x", BPath::kWindows, "4:x"},
        {"a\\\\b", BPath::kWindows, "2:a|2:|4:b"},
        {"C:\\", BPath::kWindows, "1:C"},
        {"a/b", BPath::kWindows, "4:a/b"},
        // Mac
        {"HD:Samples::x", BPath::kMac, "1:HD|2:Samples|3:|4:x"},
        {":x", BPath::kMac, "4:x"},
        {"HD", BPath::kMac, "1:HD"},
        {"HD:a:", BPath::kMac, "1:HD|2:a"},
        // POSIX
        {"/c:/x/", BPath::kPosix, "1:c|2:x"},
        {"/usr/x", BPath::kPosix, "1:|2:usr|4:x"},
        {"./x", BPath::kPosix, "4:x"},
        {"a/../b", BPath::kPosix, "2:a|3:|4:b"},
        {"/", BPath::kPosix, "1:"},
        {"", BPath::kPosix, ""},
    };
    for (const auto& c : cases) {
        BPath path;
        path.setText(c.text, c.style);
        EXPECT_EQ(describe(path), c.elements) << c.text << " style " << c.style;
    }
    // The path starts with elements so that the null text has something to clear; the hash has to
    // fall back to 0 with them.
    BPath path = windowsPath("C:\\a");
    path.setText(nullptr, BPath::kWindows);
    EXPECT_TRUE(path.isEmpty());
    EXPECT_EQ(path.hash(), 0);
}

TEST(PathTest, WritesTextInEveryStyle)
{
    const BPath sample = windowsPath("C:\\samples\\a.wav");
    std::string text;
    // One string serves all the calls, which also shows that toString() replaces the old content
    // instead of adding to it.
    EXPECT_TRUE(sample.toString(text, BPath::kWindows));
    EXPECT_EQ(text, "C:\\samples\\a.wav");
    sample.toString(text, BPath::kMac);
    EXPECT_EQ(text, "C:samples:a.wav");
    sample.toString(text, BPath::kPosix);
    EXPECT_EQ(text, "/C:/samples/a.wav");
    // With the third argument true the elements come out last first, and a folder or drive keeps
    // its separator behind it: "a.wav", then "samples\", then "C:\".
    sample.toString(text, BPath::kWindows, true);
    EXPECT_EQ(text, "a.wavsamples\\C:\\");

    // A volume that is not a drive letter becomes drive C in the Windows style.
    BPath volume;
    volume.setText("Data:x", BPath::kMac);
    volume.toString(text, BPath::kWindows);
    EXPECT_EQ(text, "C:\\x");
    BPath root;
    // A leading slash parses to a drive with an empty name. The Mac style has to give that drive a
    // name, and the POSIX style turns it back into the bare slash.
    root.setText("/usr/x", BPath::kPosix);
    root.toString(text, BPath::kMac);
    EXPECT_EQ(text, "Macintosh HD:usr:x");
    root.toString(text, BPath::kPosix);
    EXPECT_EQ(text, "/usr/x");

    // Six elements give only five pieces of text, because the reserved one writes neither a name
    // nor a separator. The library's number 0x123 does not show in the text either, so this text
    // cannot restore the element.
    const BPath special = pathOf({{"", BPathElement::kLibrary, 0x123},
                                  {"", kUp, 0},
                                  {"m.zqx", BPathElement::kMonolith, 0},
                                  {"", BPathElement::kReserved, 0},
                                  {"", BPathElement::kFactoryRoot, 0},
                                  {"f", kFile, 0}});
    special.toString(text, BPath::kWindows);
    EXPECT_EQ(text, "<LIBRARY>\\..\\<<<m.zqx>>>\\<FACTORY>\\f");
    // An up element is an empty name in the Mac style, hence the two colons in a row after
    // <LIBRARY>.
    special.toString(text, BPath::kMac);
    EXPECT_EQ(text, "<LIBRARY>::<<<m.zqx>>>:<FACTORY>:f");

    // Writing an empty path counts as success and must wipe the text left by the call before.
    EXPECT_TRUE(BPath().toString(text, BPath::kWindows));
    EXPECT_EQ(text, "");
}

// The kinds have to survive as well as the names. "C:\a\b\c.wav" goes out in POSIX style as
// "/C:/a/b/c.wav", and the colon lets it come back as drive C rather than as a folder below the
// root.
TEST(PathTest, TextFormsReadBackInEachStyle)
{
    const std::vector<const char*> texts = {"C:\\a\\b\\c.wav", "C:\\a\\", "a\\..\\b", "x"};
    for (const char* original : texts) {
        const BPath path = windowsPath(original);
        for (int style : {BPath::kWindows, BPath::kPosix}) {
            std::string text;
            path.toString(text, style);
            BPath back;
            back.setText(text, style);
            EXPECT_EQ(describe(back), describe(path)) << original << " via " << text;
        }
    }
}

TEST(PathTest, HashFollowsTheElementTexts)
{
    EXPECT_EQ(BPath().hash(), 0);
    // The length goes into the upper half and each byte is shifted left by its position: 2 * 65536
    // + 97 + 98 * 2 = 131365, which is 0x20125. The second argument tells code page text (true)
    // from UTF-8 (false), and plain ASCII hashes the same either way.
    EXPECT_EQ(BPath("ab", true).hash(), 131365);
    EXPECT_EQ(BPath("ab", false).hash(), 0x20125);
    // Bytes above 127 count as negative values; shifts wrap at 32.
    EXPECT_EQ(pathElementHash("\xc3\xa9"), (2u << 16) | static_cast<uint32_t>(-61 + (-87 * 2)));
    // Forty characters pass the 32-bit limit of the shift, so the characters at positions 32 to 39
    // are shifted by 0 to 7 again.
    const std::string longText(40, 'a');
    uint32_t expected = 0;
    for (int i = 0; i < 40; ++i)
        expected += 97u << (i % 32);
    EXPECT_EQ(pathElementHash(longText), (40u << 16) | expected);
    // The path hash is the sum of its elements' hashes; kinds do not enter.
    const BPath two = windowsPath("ab\\ab");
    EXPECT_EQ(static_cast<uint32_t>(two.hash()), 2 * 0x20125u);
}

// The kind depends on which special elements occur and where. A library or factory root at the
// front wins over a monolith further on, and a kind 9 element ahead of a monolith makes the path
// kInFileContainer.
TEST(PathTest, ClassifiesPaths)
{
    struct Case {
        BPath path;
        int kind;
    };
    const std::vector<Case> cases = {
        {BPath(), BPath::kEmpty},
        {windowsPath("C:\\a\\b.wav"), BPath::kOrdinary},
        {pathOf({{"C", kDrive, 0}, {"a", kFolder, 0}, {"m", 8, 0}, {"b", kFolder, 0}, {"c", kFile, 0}}), BPath::kInMonolith},
        {pathOf({{"C", kDrive, 0}, {"p", 9, 0}, {"m", 8, 0}, {"c", kFile, 0}}), BPath::kInFileContainer},
        {pathOf({{"", 10, 0x42}, {"x", kFile, 0}}), BPath::kLibraryRooted},
        {pathOf({{"", 5, 12}, {"m", 8, 0}}), BPath::kLibraryRooted},
        {pathOf({{"", 11, 0}}), BPath::kLibraryRooted},
        {pathOf({{"", 6, 0}, {"m", 8, 0}}), BPath::kFactoryRooted},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.path.kind(), c.kind) << describe(c.path);
}

TEST(PathTest, QueriesAnswerForOutOfRangeIndexes)
{
    const BPath path = windowsPath("C:\\Sounds\\Kick.Wav");
    EXPECT_TRUE(path.isAbsolute());
    EXPECT_TRUE(path.isFile());
    EXPECT_EQ(path.elementCount(), 3);
    EXPECT_EQ(path.element(1), "Sounds");
    // An index below zero or equal to the count gives an empty string, so callers may ask for an
    // element without checking the count first.
    EXPECT_EQ(path.element(-1), "");
    EXPECT_EQ(path.element(3), "");
    EXPECT_EQ(path.elementLength(2), 8u);
    EXPECT_EQ(path.elementLength(7), 0u);
    EXPECT_EQ(str(path.extensionAnsi()), "Wav");
    // A name without a dot gives a null string; a name that ends in a dot has an extension of no
    // characters.
    EXPECT_TRUE(windowsPath("C:\\noext").extensionAnsi().isNull());
    EXPECT_EQ(str(windowsPath("C:\\x.").extensionAnsi()), "");
    // Unlike element(), which answers an empty string here, the code page variant answers a null
    // one.
    EXPECT_TRUE(path.elementAnsi(3).isNull());
    EXPECT_FALSE(windowsPath("a\\b").isAbsolute());
    EXPECT_FALSE(windowsPath("C:\\a\\").isFile());
    // With true the bytes are read as code page text and kept as UTF-8, so the single byte E9
    // becomes C3 A9. The last check goes the other way, where the three-byte euro sign shrinks to
    // the byte 80.
    EXPECT_EQ(BPath(BString("caf\xe9"), true).element(0), "caf\xc3\xa9");
    EXPECT_TRUE(BPath(BString(), true).isEmpty());
    EXPECT_EQ(str(BPath("caf\xc3\xa9\xe2\x82\xac", false).elementAnsi(0)), "caf\xe9\x80");
}

TEST(PathTest, NormaliseRemovesUpElements)
{
    struct Case {
        BPath path;
        const char* expected;
    };
    // An up element cancels the folder before it. Directly behind a drive or a kind 11 root there
    // is nothing to climb to, so it is dropped; at the start of a relative path it has to stay. In
    // "a\..\..\x" the first up takes a away and the second remains, giving "3:|4:x".
    const std::vector<Case> cases = {
        {pathOf({{"a", kFolder, 0}, {"", kUp, 0}}), ""},
        {pathOf({{"C", kDrive, 0}, {"", kUp, 0}, {"x", kFile, 0}}), "1:C|4:x"},
        {pathOf({{"", kUp, 0}, {"x", kFile, 0}}), "3:|4:x"},
        {windowsPath("C:\\a\\b\\..\\..\\c\\x"), "1:C|2:c|4:x"},
        {pathOf({{"", 11, 0}, {"", kUp, 0}, {"x", kFile, 0}}), "11:|4:x"},
        // A relative path may begin with several up elements: they stay.
        {windowsPath("..\\..\\x"), "3:|3:|4:x"},
        {windowsPath("a\\..\\..\\x"), "3:|4:x"},
    };
    // Each case is copied because normalise() edits the path in place.
    for (auto c : cases) {
        c.path.normalise();
        EXPECT_EQ(describe(c.path), c.expected);
        // Removing elements must take their share out of the hash too, so it is compared with one
        // computed afresh from what is left.
        EXPECT_EQ(c.path.hash(), recomputedHash(c.path));
    }
}

TEST(PathTest, ContainerPathsSplitAtTheDecidingContainer)
{
    BPath path;
    // An empty container is refused, as it has no last element that could become the monolith.
    EXPECT_FALSE(path.setContainerPath(BPath(), BPath("x", false)));
    // The container's last element changes from file (4) to monolith (8), and the inner elements
    // follow it.
    ASSERT_TRUE(path.setContainerPath(windowsPath("C:\\lib\\m.zqx"), windowsPath("inst\\k.zqi")));
    EXPECT_EQ(describe(path), "1:C|2:lib|8:m.zqx|2:inst|4:k.zqi");
    EXPECT_EQ(path.kind(), BPath::kInMonolith);
    // The way back turns the monolith into a file again, so the result names the container as an
    // ordinary file on disk.
    EXPECT_EQ(describe(path.containerFile()), "1:C|2:lib|4:m.zqx");
    EXPECT_EQ(describe(path.innerPath()), "2:inst|4:k.zqi");

    BPath container, inner;
    EXPECT_TRUE(path.splitContainerPath(container, inner));
    EXPECT_TRUE(container.equals(path.containerFile(), false));
    // Both outputs still hold the parts of the successful split, which shows that a failed split
    // empties them.
    EXPECT_FALSE(windowsPath("C:\\a").splitContainerPath(container, inner));
    EXPECT_TRUE(container.isEmpty());
    EXPECT_TRUE(inner.isEmpty());

    // A path can be given itself as its container.
    BPath self = windowsPath("C:\\p.pak");
    // Target and container are the same object, so the container's elements must survive while the
    // path is being written.
    ASSERT_TRUE(self.setContainerPathKind9(self, BPath("<y", false)));
    EXPECT_EQ(describe(self), "1:C|9:p.pak|4:<y");
    EXPECT_EQ(describe(self.innerPath()), "4:<y");
    // A container element alone ends the path: the inner path is empty.
    EXPECT_TRUE(pathOf({{"C", kDrive, 0}, {"m", 8, 0}}).innerPath().isEmpty());
    // An inner path that begins with a drive cannot follow a container.
    EXPECT_FALSE(path.setContainerPath(windowsPath("C:\\m.zqx"), windowsPath("D:\\x")));
}

TEST(PathTest, ContainerMarkersBecomeMonolithElements)
{
    // <<<m.zqx>>> is the form in which toString() writes a monolith. Resolving cuts the markers
    // off and sets kind 8, after which the path must match one built by setContainerPath(), hash
    // included.
    BPath parsed = windowsPath("C:\\a\\<<<m.zqx>>>\\b.wav");
    parsed.resolveContainerMarkers();
    BPath built;
    built.setContainerPath(windowsPath("C:\\a\\m.zqx"), BPath("b.wav", false));
    EXPECT_TRUE(parsed.equals(built, false));
    EXPECT_EQ(parsed.hash(), built.hash());
    // The two markers take six characters. "<<>>>" has five and stays a folder, while "<<<>>>" has
    // exactly six and becomes a monolith with an empty name.
    BPath tooShort = windowsPath("<<>>>\\<<<>>>\\");
    tooShort.resolveContainerMarkers();
    EXPECT_EQ(describe(tooShort), "2:<<>>>|8:");
}

TEST(PathTest, NativeNameIsThePosixForm)
{
    const FileName name = windowsPath("C:\\samples\\a.wav").toFileName();
    EXPECT_EQ(name.fullPath(), "/C:/samples/a.wav");
    EXPECT_TRUE(name.isPosix());

    BPath local;
    local.setText("/home/u/a.wav", BPath::kPosix);
    EXPECT_EQ(local.toFileName().fullPath(), "/home/u/a.wav");
    std::u16string wide;
    local.toWide(wide);
    EXPECT_EQ(wide, u"/home/u/a.wav");
    // The unnamed root has no drive letter, so the Windows style puts C in its place.
    local.toWide(wide, BPath::kWindows);
    EXPECT_EQ(wide, u"C:\\home\\u\\a.wav");

    BPath inContainer;
    BPath pak;
    pak.setText("/home/u/set.pak", BPath::kPosix);
    ASSERT_TRUE(inContainer.setContainerPathKind9(pak, BPath("kick.wav", false)));
    // The elements up to the kind 9 one form the full path; what follows becomes the sub-path,
    // with a "<" put in front.
    const FileName content = inContainer.toFileName();
    EXPECT_EQ(content.fullPath(), "/home/u/set.pak");
    EXPECT_EQ(content.subPath(), "<kick.wav");

    // The file name reads back into the same path.
    BPath back;
    back.assignFileName(content);
    EXPECT_TRUE(back.equals(inContainer, false)) << describe(back);
    back.assignFileName(FileName("C:\\a\\b\\"));
    EXPECT_EQ(describe(back), "1:C|2:a|2:b");
    back.assignFileName(FileName("/srv/lib/"));
    EXPECT_EQ(describe(back), "1:|2:srv|2:lib");
}

TEST(PathTest, ContainerSubPathsSurviveTheFileNameRoundTrip)
{
    // A content is opened by name ("<name", nested "<a<b") or by id ("<<7>");
    // whichever it is, the sub-path must come back from the path unchanged,
    // or the same path opens another content.
    struct Case {
        const char* subPath;
        const char* inner;
    };
    // A single leading "<" is only a separator and is left out of the element, but "<<" opens an
    // id and is kept: "<a<b" is stored as "a<b", "<<7>" as it stands. A slash inside the sub-path
    // does not split it, so "inst/kick.wav" remains one element.
    const std::vector<Case> cases = {
        {"<name", "4:name"},
        {"<<7>", "4:<<7>"},
        {"<a<b", "4:a<b"},
        {"<<7><a", "4:<<7><a"},
        {"<a<<7>", "4:a<<7>"},
        {"<inst/kick.wav", "4:inst/kick.wav"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.subPath);
        const FileName name(std::string("/srv/lib.zqx") + c.subPath);
        // Confirms that the file name itself divides at the first "<", so that a later failure
        // points at the path conversion.
        ASSERT_EQ(name.subPath(), c.subPath);
        BPath path;
        path.assignFileName(name);
        EXPECT_EQ(path.kind(), BPath::kInFileContainer);
        EXPECT_EQ(describe(path), std::string("1:|2:srv|9:lib.zqx|") + c.inner);
        const FileName back = path.toFileName();
        EXPECT_EQ(back.fullPath(), "/srv/lib.zqx");
        EXPECT_EQ(back.subPath(), c.subPath);
        EXPECT_TRUE(back == name);
    }
}

TEST(PathTest, CodePageTextMatchesPythonsCodec)
{
    // Every character of the BMP's Latin-1 block past the C1 controls, the
    // Windows-1252 extras, and characters the code page lacks.
    std::vector<std::string> inputs;
    for (char32_t cp = 0xA0; cp <= 0x17F; ++cp) {
        std::string text;
        QV::GP::detail::appendCodePoint(text, cp);
        inputs.push_back("a" + text);
    }
    for (const char* text : {"\xe2\x82\xac \xe2\x80\x9a \xc5\x92 \xe2\x84\xa2 \xc5\xb8", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e.wav",
                             "\xf0\x9f\x8e\xb9 key", "plain ~!@#$%^&*()", "\xce\xb1\xce\xb2\xce\xb3"})
        inputs.emplace_back(text);
    // Encoding one character at a time makes a missing one cost exactly one underscore, however
    // many bytes it has in UTF-8: the three Japanese characters give "___.wav", and the four-byte
    // character before " key" gives "_ key".
    const auto expected = zt::pythonMap("    out = b''\n"
                                        "    for c in b.decode('utf-8'):\n"
                                        "        try:\n"
                                        "            out += c.encode('cp1252')\n"
                                        "        except UnicodeEncodeError:\n"
                                        "            out += b'_'\n"
                                        "    return out",
                                        inputs);
    // The loop indexes both lists with one counter, so a short answer from Python has to stop the
    // test here.
    ASSERT_EQ(expected.size(), inputs.size());
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        std::string ansi;
        utf8ToAnsi(ansi, inputs[i]);
        EXPECT_EQ(zt::toHex(ansi), zt::toHex(expected[i])) << inputs[i];
        EXPECT_EQ(str(BPath(inputs[i].c_str(), false).elementAnsi(0)), expected[i]);
    }
}

TEST(PathTest, WaveEditorPathKeepsTheWindowsText)
{
    // The stored text is in the code page, so the two-byte UTF-8 letter comes back as the single
    // byte E9.
    setWaveEditorPath(windowsPath("C:\\Tools\\caf\xc3\xa9\\edit.exe"));
    EXPECT_EQ(waveEditorPathText(), "C:\\Tools\\caf\xe9\\edit.exe");
    BPath longPath = windowsPath("C:\\");
    longPath.append(BPath(std::string(400, 'x').c_str(), false));
    setWaveEditorPath(longPath);
    // The text is cut at 319 characters: 3 for "C:\" and 316 of the 400 letters.
    EXPECT_EQ(waveEditorPathText(), "C:\\" + std::string(316, 'x'));
    // An empty path clears the setting, which also leaves it empty for tests that run later in the
    // same process.
    setWaveEditorPath(BPath());
    EXPECT_EQ(waveEditorPathText(), "");
}

TEST(PathTest, CopiesAreIndependent)
{
    BPath original = windowsPath("C:\\a\\b.wav");
    BPath copy = original;
    // The copy gets both a changed kind and an added element; neither may show up in the original.
    copy.markAsFolder();
    copy.append(BPath("c", false));
    EXPECT_EQ(describe(original), "1:C|2:a|4:b.wav");
    BPath moved = std::move(copy);
    EXPECT_EQ(describe(moved), "1:C|2:a|2:b.wav|4:c");
    EXPECT_TRUE(copy.isEmpty()); // NOLINT(bugprone-use-after-move): a moved-from path is empty
    EXPECT_EQ(copy.hash(), 0);
}

} // namespace
