/*
 * Checks the list file that records paths to be deleted later. Expected contents are built byte by
 * byte with header, entry and windowsText and compared with what append and remove leave on disk;
 * run then acts on the entries, and the tests look at which files, folders and list entries
 * survive. Bad or foreign lists are written by hand, since append would not produce them.
 * Everything but the standard list lives in a temporary folder made anew for each test.
 */
#include "engine/samples/deferred_deletion_list.h"

#include "testsupport/path_test_support.h"
#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace {

namespace fs = std::filesystem;
using List = BDeferredDeletionList;

// Built from an initializer list, so zero bytes count as characters and do not end the string.
std::string le32Bytes(uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }
std::string entry(int16_t kind, const std::string& text)
{
    // An entry is an 8-byte head, made of the kind in 16 bits, two zero bytes and the text length
    // in 32 bits, then the text without a terminator.
    return std::string{char(kind), char(kind >> 8), 0, 0} + le32Bytes(uint32_t(text.size())) + text;
}
std::string header() { return le32Bytes(0x60F6A4E3) + le32Bytes(256); }
// A POSIX path as the list stores it: rooted Windows text without a drive.
std::string windowsText(const fs::path& p)
{
    std::string text = p.string();
    std::replace(text.begin(), text.end(), '/', '\\');
    return text;
}
std::string readText(const fs::path& p)
{
    const auto bytes = zt::readFile(p);
    return {bytes.begin(), bytes.end()};
}

class DeferredDeletionListTest : public ::testing::Test {
protected:
    // Several tests write the list file directly, which needs its folder to exist.
    void SetUp() override { fs::create_directories(listFile.parent_path()); }

    // The order of these members matters: listFile is built from dir, and list from listFile.
    zt::TempDir dir;
    fs::path listFile = dir / "app data" / "auto.ndl";
    List list{posixPath(listFile.string())};

    fs::path file(const std::string& name)
    {
        // Parent folders are made as well, so a name such as "edits/take.wav" also creates the
        // folder edits.
        fs::create_directories((dir / name).parent_path());
        zt::writeFile(dir / name, std::string("data"));
        return dir / name;
    }
};

TEST_F(DeferredDeletionListTest, FirstAppendWritesHeaderAndOneEntry)
{
    fs::remove(listFile.parent_path()); // the folder is made with the list
    const fs::path target = dir / "Samples" / "edit.wav";
    ASSERT_TRUE(list.append(posixPath(target.string()), List::kFile));
    const std::string text = windowsText(target);
    const std::string bytes = readText(listFile);
    EXPECT_EQ(bytes.size(), 8 + 8 + text.size());
    EXPECT_EQ(bytes, header() + entry(0, text));
    // The stored text reads back as the same path and the same file.
    BPath back;
    back.setText(text, BPath::kWindows);
    EXPECT_EQ(back, posixPath(target.string()));
    std::string native;
    back.toString(native, BPath::kPosix);
    EXPECT_EQ(native, target.string());
    // No stray temporary files beside the list.
    EXPECT_EQ(std::distance(fs::directory_iterator(listFile.parent_path()), {}), 1);
}

TEST_F(DeferredDeletionListTest, RemoveDropsEveryEntryOfThePath)
{
    const BPath a = posixPath((dir / "a.wav").string());
    const BPath b = posixPath((dir / "b.wav").string());
    // The same path is entered twice: append keeps duplicates and the order of the calls, and
    // remove then takes out both entries in one call.
    list.append(a, List::kFile);
    list.append(b, List::kEmptyFolder);
    list.append(a, List::kFile);
    EXPECT_EQ(readText(listFile), header() + entry(0, windowsText(dir / "a.wav")) + entry(2, windowsText(dir / "b.wav")) +
                                      entry(0, windowsText(dir / "a.wav")));
    EXPECT_TRUE(list.remove(a));
    EXPECT_EQ(readText(listFile), header() + entry(2, windowsText(dir / "b.wav")));
    // With no entry left for the path, remove reports false.
    EXPECT_FALSE(list.remove(a));
}

TEST_F(DeferredDeletionListTest, ListsThatCannotBeReadAreLeftOrStartedAnew)
{
    const std::string b = windowsText(dir / "b.wav");
    struct Case {
        const char* name;
        std::string content;
    };
    // In the last two cases a valid entry for b.wav stands before the bad part. It must stay too,
    // so remove may not rewrite the list until it has read it to the end.
    const Case cases[] = {
        {"wrong header", le32Bytes(0x60F6A4E3) + le32Bytes(257) + entry(0, b)},
        {"entry head cut short", header() + entry(0, b) + std::string(5, '\0')},
        {"text of 512", header() + entry(0, b) + entry(0, std::string(512, 'x'))},
    };
    for (const Case& c : cases) {
        zt::writeFile(listFile, c.content);
        EXPECT_FALSE(list.remove(posixPath((dir / "b.wav").string()))) << c.name;
        EXPECT_EQ(readText(listFile), c.content) << c.name;
    }
    // Appending behind a wrong header starts a new list.
    zt::writeFile(listFile, cases[0].content);
    // The new list holds only c.wav; the entry behind the wrong header is not carried over.
    ASSERT_TRUE(list.append(posixPath((dir / "c.wav").string()), List::kFile));
    EXPECT_EQ(readText(listFile), header() + entry(0, windowsText(dir / "c.wav")));
    // A text that could never be read back is not entered.
    BPath longPath = posixPath((dir / std::string(520, 'n')).string());
    EXPECT_FALSE(list.append(longPath, List::kFile));
}

TEST_F(DeferredDeletionListTest, RunDeletesFilesThenFolderTreesThenEmptyFolders)
{
    // The empty folder is listed before the file in it: files go first.
    const fs::path empty = dir / "edits";
    const fs::path inEmpty = file("edits/take.wav");
    // A folder tree with a link to a file outside it, which must survive.
    const fs::path tree = dir / "tree";
    file("tree/sub/deep.wav");
    const fs::path outside = file("outside.wav");
    fs::create_symlink(outside, tree / "link.wav");
    // The link is made before its target. A symbolic link may point to nothing, and the next line
    // creates the folder.
    fs::create_directory_symlink(dir / "keep", tree / "dirlink");
    file("keep/precious.wav");
    // Carried out in list order, this entry would meet a folder that still holds take.wav, and the
    // folder would stay.
    list.append(posixPath(empty.string()), List::kEmptyFolder);
    list.append(posixPath(inEmpty.string()), List::kFile);
    list.append(posixPath(tree.string()), List::kFolderTree);
    // A file that is already gone counts as done, so run still returns true and the list is
    // deleted.
    list.append(posixPath((dir / "never there.wav").string()), List::kFile);

    EXPECT_TRUE(list.run(false));
    EXPECT_FALSE(fs::exists(empty));
    EXPECT_FALSE(fs::exists(tree));
    EXPECT_TRUE(fs::exists(outside));
    EXPECT_TRUE(fs::exists(dir / "keep" / "precious.wav"));
    EXPECT_FALSE(fs::exists(listFile));
}

TEST_F(DeferredDeletionListTest, FailuresKeepTheirEntriesAtExitAndAreForgottenAtStart)
{
    // A folder that is not empty cannot be deleted as a file, by anyone.
    const fs::path stubborn = file("stubborn.wav/inside");
    // The entry for this file succeeds, so it must vanish from the list while the failed one
    // stays.
    const fs::path gone = file("gone.wav");
    const std::string odd = windowsText(dir / "odd");
    list.append(posixPath(gone.string()), List::kFile);
    list.append(posixPath((dir / "stubborn.wav").string()), List::kFile);
    // Kind 5 is never acted on and stays while the list stays.
    const std::string kept = readText(listFile);
    zt::writeFile(listFile, kept + entry(5, odd));
    // The folder exists and is empty, so a deletion by the kind 5 entry would be noticed.
    fs::create_directory(dir / "odd");

    // With false, the list is rewritten with just the entries that were not carried out.
    EXPECT_FALSE(list.run(false));
    EXPECT_FALSE(fs::exists(gone));
    EXPECT_TRUE(fs::exists(stubborn));
    EXPECT_TRUE(fs::exists(dir / "odd"));
    EXPECT_EQ(readText(listFile), header() + entry(0, windowsText(dir / "stubborn.wav")) + entry(5, odd));

    // With true, the failure is still reported, but the list goes, and nothing is tried again
    // later.
    EXPECT_FALSE(list.run(true));
    EXPECT_TRUE(fs::exists(stubborn));
    EXPECT_FALSE(fs::exists(listFile));
}

TEST_F(DeferredDeletionListTest, LongEntriesArePassedOverAndTheRestRuns)
{
    const fs::path before = file("before.wav");
    const fs::path after = file("after.wav");
    // The text of 600 stands between two good entries. Its length is still used to step over it;
    // otherwise after.wav would not be found. Unlike remove, run goes on past such an entry and
    // does not count it as a failure.
    zt::writeFile(listFile, header() + entry(0, windowsText(before)) + entry(0, std::string(600, 'x')) +
                                entry(0, windowsText(after)));
    EXPECT_TRUE(list.run(false));
    EXPECT_FALSE(fs::exists(before));
    EXPECT_FALSE(fs::exists(after));
    EXPECT_FALSE(fs::exists(listFile));
}

TEST_F(DeferredDeletionListTest, EmptyOrForeignListsAreDeleted)
{
    const fs::path victim = file("victim.wav");
    // A header without entries, a wrong first word with a well-formed entry, and three bytes that
    // are too short for a header. The entry behind the wrong word must not be acted on, so
    // victim.wav survives.
    for (const std::string& content : {header(), le32Bytes(0x12345678) + le32Bytes(256) + entry(0, windowsText(victim)),
                                       std::string("abc")}) {
        zt::writeFile(listFile, content);
        EXPECT_TRUE(list.run(false));
        EXPECT_FALSE(fs::exists(listFile));
        EXPECT_TRUE(fs::exists(victim));
    }
    EXPECT_TRUE(list.run(false)); // no list at all
}

TEST_F(DeferredDeletionListTest, FolderTreeNeverTakesTheHomeFolder)
{
    const fs::path home = dir / "home";
    file("home/notes.txt");
    const char* saved = std::getenv("HOME");
    // Copied, because the setenv call below may invalidate the pointer from getenv.
    const std::string savedHome = saved ? saved : "";
    ::setenv("HOME", home.c_str(), 1);
    list.append(posixPath(home.string()), List::kFolderTree);
    // EXPECT rather than ASSERT matters here: a failed ASSERT would leave the test before HOME is
    // restored.
    EXPECT_FALSE(list.run(false));
    ::setenv("HOME", savedHome.c_str(), 1);
    EXPECT_TRUE(fs::exists(home / "notes.txt"));
}

TEST_F(DeferredDeletionListTest, StandardListLivesInTheLocalApplicationDataFolder)
{
    const BPath standard = List::standard().file();
    ASSERT_FALSE(standard.isEmpty());
    EXPECT_EQ(standard.leaf(), BPath("auto.ndl"));
    const fs::path target = file("standard.wav");
    // The two free functions take no list, yet work on the standard one: the entry appears at its
    // path, and the run removes both target and list.
    appendDeferredDeletionEntry(posixPath(target.string()), List::kFile);
    std::string native;
    standard.toString(native, BPath::kPosix);
    EXPECT_TRUE(fs::exists(native));
    runDeferredDeletions(false);
    EXPECT_FALSE(fs::exists(target));
    EXPECT_FALSE(fs::exists(native));
}

} // namespace
