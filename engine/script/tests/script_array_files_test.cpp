// Script array files (.zqa) written and read through the disk: the refusals
// and their messages, the size limits, the text form's empty cells and the
// extension rule.
#include "engine/script/script_array_files.h"
#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>
#include <string>
#include <vector>

namespace {

using namespace ScriptArrayFiles;

std::string messageText(const char* message) { return message ? message : "(none)"; }

TEST(ScriptArrayFilesTest, IntegerFilesAreReadIntoTheCallersCellsWithTheirMessages)
{
    zt::TempDir dir;
    const std::string path = (dir / "arr.zqa").string();
    struct Case {
        const char* file;
        bool accepted;
        const char* message;
        std::vector<int32_t> cells; // of eight, starting as 99
    };
    const std::vector<int32_t> untouched(8, 99);
    // Any white space separates numbers, they may begin on the name's line, and one plus or minus
    // sign is allowed. The name must match in case. Cells are filled while reading and not put
    // back, so "5" stays although "12a" gets the file refused. 2147483648 is one above the largest
    // int32_t. Too many numbers still count as success, with a message, and a file of white space
    // alone fails on the name, not as empty.
    const Case cases[] = {
        {"%arr\n1\n2\n3\n", true, nullptr, {1, 2, 3, 99, 99, 99, 99, 99}},
        {"%arr 1  2\r\n-3 +4\n\n", true, nullptr, {1, 2, -3, 4, 99, 99, 99, 99}},
        {"%other\n1\n", false, "The array file is not compatible to the destination script array!", untouched},
        {"%ARR\n1\n", false, "The array file is not compatible to the destination script array!", untouched},
        {"%arr\n5\n12a\n", false, "The file has a wrong format!", {5, 99, 99, 99, 99, 99, 99, 99}},
        {"%arr\n2147483648\n", false, "The file has a wrong format!", untouched},
        {"%arr\n+-1\n", false, "The file has a wrong format!", untouched},
        {"%arr\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n", true,
         "The array you load is bigger than the destination array!", {1, 2, 3, 4, 5, 6, 7, 8}},
        {"%arr\n\n", false, "The file seems to be empty!", untouched},
        {"\n \n", false, "The array file is not compatible to the destination script array!", untouched},
    };
    for (const Case& c : cases) {
        zt::writeFile(path, std::string(c.file));
        std::vector<int32_t> cells(8, 99);
        // A value left over from before: the call has to overwrite it even on plain success, where
        // the message becomes null.
        const char* message = "stale";
        EXPECT_EQ(readIntArrayFile("%arr", path.c_str(), cells, &message), c.accepted) << c.file;
        EXPECT_EQ(messageText(message), messageText(c.message)) << c.file;
        EXPECT_EQ(cells, c.cells) << c.file;
    }
}

TEST(ScriptArrayFilesTest, FilesThatAreNotReadGiveNoMessage)
{
    zt::TempDir dir;
    const char* message = "stale";
    std::vector<int32_t> cells(2, 7);
    const std::string empty = (dir / "empty.zqa").string();
    zt::writeFile(empty, std::string());
    EXPECT_FALSE(readIntArrayFile("%a", empty.c_str(), cells, &message));
    EXPECT_EQ(message, nullptr);

    std::string big = "%a\n";
    // One byte above the limit. Read as a number, the long run of ones would bring the
    // wrong-format message, so the null message shows that the size is refused before the contents
    // are looked at.
    big.resize(size_t(kMostIntFileBytes) + 1, '1');
    const std::string large = (dir / "large.zqa").string();
    zt::writeFile(large, big);
    EXPECT_FALSE(readIntArrayFile("%a", large.c_str(), cells, &message)) << "above 524288 bytes";
    EXPECT_EQ(message, nullptr);
    big = "%a\n";
    // The name line has 3 bytes and each number 2, so the loop stops at 524289; the resize then
    // cuts the last line feed and the file has exactly the permitted size.
    while (big.size() < size_t(kMostIntFileBytes))
        big += "1\n";
    big.resize(size_t(kMostIntFileBytes));
    zt::writeFile(large, big);
    message = "stale";
    EXPECT_TRUE(readIntArrayFile("%a", large.c_str(), cells, &message)) << "exactly 524288 bytes";
    EXPECT_STREQ(message, "The array you load is bigger than the destination array!");
    // The accepted file has overwritten both cells with 1. They go back to 7 so that the last
    // check can show that the three refusals below write nothing.
    cells.assign(2, 7);

    EXPECT_FALSE(readIntArrayFile("%a", (dir / "missing.zqa").string().c_str(), cells, &message));
    EXPECT_FALSE(readIntArrayFile("%a", "", cells, &message));
    EXPECT_FALSE(readIntArrayFile("%a", dir.path().string().c_str(), cells, &message)) << "a folder";
    EXPECT_EQ(cells, (std::vector<int32_t>{7, 7}));
}

TEST(ScriptArrayFilesTest, WrittenFilesReadBackAndOnlyTheZqaExtensionIsWritten)
{
    zt::TempDir dir;
    // The capitals are deliberate: the extension is accepted in either case.
    const std::string path = (dir / "Values.ZQA").string();
    const std::vector<int32_t> values{1, -2, 2147483647, 0};
    const int32_t bytes = writeIntArrayFile("%vals", values, path.c_str());
    EXPECT_EQ(zt::readTextFile(path), "%vals\n1\n-2\n2147483647\n0\n");
    // The result is the size of the file in bytes: 6 for the name line and 2, 3, 11 and 2 for the
    // values make 24.
    EXPECT_EQ(bytes, int32_t(zt::readTextFile(path).size()));
    std::vector<int32_t> back(4);
    // The message pointer may be null when the caller does not want the text.
    EXPECT_TRUE(readIntArrayFile("%vals", path.c_str(), back, nullptr));
    EXPECT_EQ(back, values);

    // The extension must be the last one, complete and with its dot; otherwise the result is 0 and
    // no file appears.
    for (const char* leaf : {"a.txt", "a.zqa.txt", "zqa", "a.zq", "a.zqab"}) {
        EXPECT_EQ(writeIntArrayFile("%vals", values, (dir / leaf).string().c_str()), 0) << leaf;
        EXPECT_FALSE(std::filesystem::exists(dir / leaf)) << leaf;
    }
    // Only the last part of the path counts, so a folder ending in .zqa does not make its contents
    // array files.
    EXPECT_TRUE(hasArrayFileExtension("/x.y/a.zqa"));
    EXPECT_FALSE(hasArrayFileExtension("/x.zqa/a"));

    EXPECT_EQ(writeIntArrayFile("%vals", values, (dir / "no" / "such.zqa").string().c_str()), 0)
        << "a folder that does not exist";
    // A failed write leaves the old file and no temporary beside it.
    std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    // Asks the system instead of trusting the permission bits just set: where writing is still
    // possible the refusal cannot be provoked, and the check is left out.
    const bool writable = ::access(dir.path().c_str(), W_OK) == 0; // root ignores the bits
    if (!writable) {
        EXPECT_EQ(writeIntArrayFile("%vals", {9}, path.c_str()), 0);
        EXPECT_EQ(zt::readTextFile(path), "%vals\n1\n-2\n2147483647\n0\n");
    }
    // Write permission comes back before the folder is listed, and so that its contents can be
    // deleted afterwards.
    std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_all);
    size_t entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        (void)entry;
        ++entries;
    }
    EXPECT_EQ(entries, 1u) << "nothing but the written file";
}

TEST(ScriptArrayFilesTest, TextFilesKeepEmptyCellsAndSplitAtLineEndsOnly)
{
    zt::TempDir dir;
    const std::string path = (dir / "names.zqa").string();
    const std::vector<std::string> texts{"one two", "", "three", ""};
    ASSERT_GT(writeTextArrayFile("!names", texts, path.c_str()), 0);
    // Starting from "x" proves that the empty cells were really written as empty.
    std::vector<std::string> back(4, "x");
    ASSERT_TRUE(readTextArrayFile("!names", path.c_str(), back, nullptr));
    EXPECT_EQ(back, texts);

    struct Case {
        const char* file;
        bool accepted;
        std::vector<std::string> cells; // of three, starting as "-"
    };
    // The text after the last line end counts as a cell: "a" and a line feed fill two cells, the
    // second with an empty text, and leave the third alone. Carriage return and line feed each end
    // a line, so the pair puts an empty cell before "a". Surplus lines are dropped and the file is
    // still accepted, while a name with no line end after it is refused.
    const Case cases[] = {
        {"!names\na\n", true, {"a", "", "-"}},
        {"!names\r\na", true, {"", "a", "-"}},
        {"!names\na\nb\nc\nd\n", true, {"a", "b", "c"}},
        {"!names", false, {"-", "-", "-"}},
        {"!other\na\n", false, {"-", "-", "-"}},
    };
    for (const Case& c : cases) {
        zt::writeFile(path, std::string(c.file));
        std::vector<std::string> cells(3, "-");
        EXPECT_EQ(readTextArrayFile("!names", path.c_str(), cells, nullptr), c.accepted) << c.file;
        // Compared after refusals as well, where the three cells must still hold "-".
        EXPECT_EQ(cells, c.cells) << c.file;
    }
}

} // namespace
