/*
 * Checks the scan of a folder tree, the search for a name in it and the creation of folders, all
 * on real folders. The fixture builds the same small tree for each of its tests; scan() runs one
 * scan over it and returns paths relative to the root, so the expected lists check the order as
 * well as the matches. The tests after the fixture's build trees of their own.
 */
#include "sampleimport/support/folder_scan.h"
#include "sampleimport/support/file_system.h"

#include "file_test_helpers.h"

#include <gtest/gtest.h>

namespace morvex {
namespace {

using test::u16;

// Paths relative to the scanned folder, for readable expectations.
std::vector<std::string> relative(const std::vector<std::u16string>& paths, const std::filesystem::path& root)
{
    std::vector<std::string> out;
    for (const std::u16string& path : paths) {
        const std::string text = test::utf8(path);
        const std::string prefix = root.string() + "/";
        // rfind with position 0 is a starts-with test. Entries from outside the root, such as
        // "pre" in a prefilled list, pass through unchanged.
        out.push_back(text.rfind(prefix, 0) == 0 ? text.substr(prefix.size()) : text);
    }
    return out;
}

// F: Bank/ (c.txt, Deep/e.wav, Loop.WAV), f.akp, x.wav, Z.wav
class FolderScan : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(root() / "Bank" / "Deep");
        // The mixed case is there for the order: compared byte by byte, Z.wav (0x5A) would come
        // before x.wav (0x78), but in upper case X comes before Z.
        for (const char* file : { "Bank/c.txt", "Bank/Deep/e.wav", "Bank/Loop.WAV", "f.akp", "x.wav", "Z.wav" })
            zt::writeFile(root() / file, std::string("data"));
    }
    const std::filesystem::path& root() const { return dir_.path(); }
    std::vector<std::string> scan(const std::vector<std::u16string>& extensions, int32_t options,
                                  std::vector<std::u16string> results = {}, bool* answer = nullptr)
    {
        // The list was taken by value and may already hold entries; ScanFolder adds to it, and the
        // caller's own list stays as it was.
        const bool found = ScanFolder(u16(root()), extensions, results, options);
        if (answer)
            *answer = found;
        return relative(results, root());
    }

private:
    zt::TempDir dir_;
};

using Paths = std::vector<std::string>;

TEST_F(FolderScan, OptionBits)
{
    bool found = false;
    EXPECT_EQ(scan({ u".wav" }, 0, {}, &found), (Paths { "Bank/Deep/e.wav", "Bank/Loop.WAV", "x.wav", "Z.wav" }))
        << "depth-first, in upper-cased name order; Loop.WAV matches";
    EXPECT_TRUE(found);
    EXPECT_EQ(scan({ u".WAV" }, 0, {}, &found), Paths {}) << "an upper-case list entry matches nothing";
    EXPECT_FALSE(found);
    // An empty extension list lets every file through, while a list without a match lets none
    // through.
    EXPECT_EQ(scan({}, 0), (Paths { "Bank/c.txt", "Bank/Deep/e.wav", "Bank/Loop.WAV", "f.akp", "x.wav", "Z.wav" }));
    // Bank is listed as an entry and not entered, so c.txt does not appear. The folders-only scan
    // below does go down and finds Bank/Deep.
    EXPECT_EQ(scan({}, kScanAllEntries), (Paths { "Bank", "f.akp", "x.wav", "Z.wav" }));
    EXPECT_EQ(scan({}, kScanFoldersOnly), (Paths { "Bank", "Bank/Deep" }));
    EXPECT_EQ(scan({}, kScanConvertibleOnly | kScanFirstOnly), (Paths { "Bank", "f.akp" }))
        << "sub-folders collected, not entered; no stop ends the loop";
    EXPECT_EQ(scan({}, kScanConvertibleOnly), (Paths { "f.akp" }));
    EXPECT_EQ(scan({}, kScanFirstOnly), (Paths { "Bank/c.txt" })) << "the first file met depth-first ends every level";
}

TEST_F(FolderScan, PrefilledLists)
{
    bool found = false;
    // The answer tells whether the list holds anything at the end, not whether this scan found
    // something.
    EXPECT_EQ(scan({ u".xyz" }, 0, { u"pre" }, &found), (Paths { "pre" }));
    EXPECT_TRUE(found) << "a list that already held entries answers true";
    // In Bank, c.txt does not match, Deep gives e.wav, and the scan ends before it reaches
    // Loop.WAV.
    EXPECT_EQ(scan({ u".wav" }, kScanFirstOnly, { u"pre" }), (Paths { "pre", "Bank/Deep/e.wav" }))
        << "with the first-only bit such a list ends the scan after the first sub-folder";
}

TEST_F(FolderScan, LinksAreNeverEntered)
{
    // Up leads back to the root, so a scan that followed it would go round through
    // Bank/Deep/Up/Bank without end.
    std::filesystem::create_directory_symlink(root(), root() / "Bank" / "Deep" / "Up");
    std::filesystem::create_symlink(root() / "x.wav", root() / "Bank" / "Linked.wav");
    EXPECT_EQ(scan({ u".wav" }, 0), (Paths { "Bank/Deep/e.wav", "Bank/Linked.wav", "Bank/Loop.WAV", "x.wav", "Z.wav" }))
        << "a link loop is not followed; a link to a file is a file";
    EXPECT_EQ(scan({}, kScanFoldersOnly), (Paths { "Bank", "Bank/Deep", "Bank/Deep/Up" }));
    // A name that matches nothing forces the search through the whole tree, so it too has to pass
    // by the link to come to an end.
    EXPECT_EQ(FindFileInTree(u16(root()), u"nothing"), u"");
}

TEST_F(FolderScan, MissingFolderHasNoEntries)
{
    std::vector<std::u16string> results;
    EXPECT_FALSE(ScanFolder(u16(root() / "missing"), {}, results, 0));
    EXPECT_FALSE(ScanFolder(u"C:\\Samples", {}, results, 0));
    EXPECT_TRUE(results.empty());
}

TEST(FindFileInTree, FirstExactNameDepthFirst)
{
    zt::TempDir dir;
    std::filesystem::create_directories(dir / "Lib" / "Sub");
    std::filesystem::create_directories(dir / "Lib" / "Zed");
    zt::writeFile(dir / "Lib" / "Piano.wav", std::string("x"));
    zt::writeFile(dir / "Lib" / "Sub" / "piano.wav", std::string("x"));
    zt::writeFile(dir / "Lib" / "Zed" / "piano.wav", std::string("x"));
    const std::u16string lib = u16(dir / "Lib");
    EXPECT_EQ(FindFileInTree(lib, u"piano.wav"), lib + u"/Sub/piano.wav") << "Piano.wav, met first, is no match";
    // A sorts before Piano.wav and Sub, so the new folder becomes the first hit. A caller that
    // needs a file has to check what kind of entry it got.
    std::filesystem::create_directories(dir / "Lib" / "A" / "piano.wav");
    EXPECT_EQ(FindFileInTree(lib, u"piano.wav"), lib + u"/A/piano.wav") << "a folder of the name matches too";
    EXPECT_EQ(FindFileInTree(lib, u"Piano.wav"), lib + u"/Piano.wav");
    EXPECT_EQ(FindFileInTree(lib, u"organ.wav"), u"");
}

TEST(CreateFolder, ParentsAndExistingNames)
{
    zt::TempDir dir;
    const std::u16string base = u16(dir.path());
    // This call has to come first: once A and B exist, the last folder could be made without
    // parents too and the check would show nothing.
    CreateFolder(base + u"/A/B/C", false);
    EXPECT_FALSE(std::filesystem::exists(dir / "A")) << "without parents only the last folder is tried";
    CreateFolder(base + u"/A/B/C", true);
    EXPECT_TRUE(std::filesystem::is_directory(dir / "A" / "B" / "C"));
    CreateFolder(base + u"\\X\\Y\\", true);
    EXPECT_TRUE(std::filesystem::is_directory(dir / "X" / "Y")) << "backslashes, with a trailing one";

    zt::writeFile(dir / "file", std::string("x"));
    // Both calls meet a file where a folder is wanted; they must neither replace it nor throw.
    CreateFolder(base + u"/file", true);
    EnsureFolder(base + u"/file");
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / "file")) << "an existing file is left alone";
    // EnsureFolder makes one level, so One/Two fails while One is missing.
    EnsureFolder(base + u"/One/Two");
    EXPECT_FALSE(std::filesystem::exists(dir / "One"));
    EnsureFolder(base + u"/One");
    EXPECT_TRUE(std::filesystem::is_directory(dir / "One"));
}

} // namespace
} // namespace morvex
