/*
 * Checks how a foreign item, a MorvexWrapperData held inside a BPath, survives being stored,
 * parsed, rewritten and compared. Several tests start from one sample record, put it into a path
 * with setForeignPath and read it back through the path's implementation. The stored text links
 * the parts: storedForm writes it, parseStoredWrapper reads it, and a path's text and binary forms
 * both carry it. Refused input shows up as a null or false answer, or as an empty path.
 */
#include "engine/import/foreign_path.h"

#include "testsupport/path_test_support.h"

#include "varave/gp/stream.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The six numbers differ from one another, so two fields swapped in storing or reading show up.
// Type 210 counts as file-backed, which the rewriting test depends on.
MorvexWrapperData bankItem()
{
    MorvexWrapperData data;
    data.partition = 1;
    data.volume = 2;
    data.location = 3;
    data.size = 4;
    data.typeCode = 210;
    data.sixthWord = 0;
    data.folder = true;
    data.sourcePath = "C:\\Disks\\bank.e4b";
    data.displayName = "Program 1";
    data.extraText = "extra";
    data.destProgramPath = "C:\\out\\";
    data.translate = 1;
    return data;
}

// The path must already hold an implementation, because its pointers are followed without a test.
const MorvexWrapperData& dataOf(const BPath& path)
{
    return *path.implementation()->descriptor();
}

TEST(ForeignPathTest, StoredFormRoundTripsTheStoredFields)
{
    const MorvexWrapperData item = bankItem();
    const std::string stored = str(MorvexWrapperImpl(item).storedForm());
    // The fixed part is 61 characters: "#", six tags with eight hex digits each (54), and three
    // flags of two characters (6). Type 210 appears as d2, and the folder flag is the c1.
    EXPECT_EQ(stored.substr(0, 61), "#p00000001v00000002l00000003s00000004t000000d2f00000000h0c1r0");
    // P and N carry a four-digit decimal length and then an encoded path. For P that is "@" (1),
    // v001C (5), d005Disks (9), F00000008000 (12) and bank.e4b (8), which makes 35.
    EXPECT_EQ(stored.substr(61), "P0035@v001Cd005DisksF00000008000bank.e4bN0022@F00000009000Program 1");

    const auto back = parseStoredWrapper(stored.c_str());
    ASSERT_NE(back, nullptr);
    MorvexWrapperData expected = item;
    expected.extraText.clear();
    expected.destProgramPath.clear();
    expected.translate = 0;
    // Texts 3 to 6 and the translate byte are not stored.
    EXPECT_EQ(*back->descriptor(), expected);
    EXPECT_TRUE(back->isFolder());

    // Through a path's stored form and binary form.
    BPath path;
    path.setForeignPath(item);
    EXPECT_EQ(path.kind(), BPath::kImplementation);
    EXPECT_EQ(path.hash(), 0);
    EXPECT_EQ(path.elementCount(), 0);
    EXPECT_EQ(str(path.toStoredString()), stored);
    BString passed;
    EXPECT_EQ(str(path.passToImplementation(passed)), stored);
    BPath fromStored;
    fromStored.setStoredText(stored.c_str(), false);
    EXPECT_EQ(dataOf(fromStored), expected);

    QV::GP::MemoryStream stream;
    ASSERT_TRUE(stream.memoryStorage().open(QV::GP::kModeReadWrite, 64, 2.0f));
    ASSERT_TRUE(path.write(stream));
    stream.memoryStorage().seek(0, QV::GP::kSeekStart);
    // In binary form the stored text follows an integer of -1.
    EXPECT_EQ(stream.readInt32(), -1);
    EXPECT_EQ(stream.readString(), stored);
    stream.memoryStorage().seek(0, QV::GP::kSeekStart);
    BPath fromBinary;
    ASSERT_TRUE(fromBinary.read(stream));
    EXPECT_EQ(dataOf(fromBinary), expected);
}

TEST(ForeignPathTest, ReaderEdgeCases)
{
    MorvexWrapperData bare;
    // Empty texts write no P or N part at all, so only the fixed 61 characters remain.
    EXPECT_EQ(MorvexWrapperImpl(bare).storedForm().length(), 61u);

    const auto empty = parseStoredWrapper("#");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(*empty->descriptor(), MorvexWrapperData());
    EXPECT_EQ(parseStoredWrapper("#x"), nullptr);
    EXPECT_EQ(parseStoredWrapper("@d001a"), nullptr);
    EXPECT_EQ(parseStoredWrapper(""), nullptr);

    // Tags in any order, short fields, a flag letter at the end.
    const auto mixed = parseStoredWrapper("#c0r0t000001fer");
    ASSERT_NE(mixed, nullptr);
    EXPECT_EQ(mixed->descriptor()->typeCode, 0x1feu);
    EXPECT_FALSE(mixed->descriptor()->folder);
    // The t field takes exactly eight digits, 000001fe, which leaves a final r with no digit after
    // it. That bare letter reads as set and overrides the earlier r0.
    EXPECT_TRUE(mixed->descriptor()->subFoldersOnly);

    // A P length beyond the text takes what is there.
    const auto cut = parseStoredWrapper("#P0099@v001Cd001a");
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ(cut->descriptor()->sourcePath, "C:\\a\\");
    const auto shortLength = parseStoredWrapper("#P00");
    ASSERT_NE(shortLength, nullptr);
    EXPECT_EQ(shortLength->descriptor()->sourcePath, "");

    // Deeply nested records are read without nesting calls: the inner record
    // has no Windows text.
    std::string inner;
    while (inner.size() < 9999)
        inner += "#P9999";
    // The cut to 9,999 characters makes the inner text exactly as long as its P9999 length says.
    inner.resize(9999);
    const std::string nested = "#P9999" + inner + "c1";
    const auto deep = parseStoredWrapper(nested.c_str());
    ASSERT_NE(deep, nullptr);
    EXPECT_EQ(deep->descriptor()->sourcePath, "");
    // The c1 stands right after the 9,999 characters, so it is seen only if the reader skips the
    // inner text by its exact length.
    EXPECT_TRUE(deep->isFolder());

    // A path whose stored text fails reading stays without implementation.
    BPath path = windowsPath("C:\\a");
    path.setEncoded("#h1q", false);
    // The unknown tag q fails the whole text, and the C:\a held before is gone as well.
    EXPECT_TRUE(path.isEmpty());
}

TEST(ForeignPathTest, TextsTooLongForTheLengthFieldAreRefused)
{
    MorvexWrapperData data;
    // 9,999 characters of stored form still fit: "@" + "F00000" + "999000"
    // + text per element, so build it from folders of 999 characters.
    std::string source = "C:\\";
    // Each pass adds 991 characters, so ten folders give 3 + 9,910 = 9,913. Encoded, that is "@",
    // v001C and ten times d990 plus 990 letters: 6 + 9,940 = 9,946, still within four digits.
    while (source.size() < 9000)
        source += std::string(990, 'a') + "\\";
    data.sourcePath = source;
    const std::string fits = str(MorvexWrapperImpl(data).storedForm());
    ASSERT_NE(fits, "<null>");
    EXPECT_EQ(parseStoredWrapper(fits.c_str())->descriptor()->sourcePath, source);

    // An eleventh folder adds 994 encoded characters, giving 10,940. Four digits cannot hold that,
    // so the form is null and writing the path fails too.
    data.sourcePath = source + std::string(990, 'b') + "\\";
    EXPECT_TRUE(MorvexWrapperImpl(data).storedForm().isNull());
    BPath path;
    path.setForeignPath(data);
    EXPECT_TRUE(path.toStoredString().isNull());
    QV::GP::MemoryStream stream;
    ASSERT_TRUE(stream.memoryStorage().open(QV::GP::kModeReadWrite, 64, 2.0f));
    EXPECT_FALSE(path.write(stream));
}

TEST(ForeignPathTest, SourcePathRewritesOnlyForFileBackedTypes)
{
    BPath path;
    path.setForeignPath(bankItem());
    path.makeRelativeTo(windowsPath("C:\\"));
    EXPECT_EQ(dataOf(path).sourcePath, "Disks\\bank.e4b");
    path.resolveAgainst(windowsPath("C:\\"));
    EXPECT_EQ(dataOf(path).sourcePath, "C:\\Disks\\bank.e4b");
    path.makeRelativeTo(windowsPath("C:\\Other\\"));
    path.resolveAgainst(windowsPath("C:\\Other\\"));
    // Getting from Other to Disks takes a step up, so the text is compared only after normalise.
    path.normalise();
    EXPECT_EQ(dataOf(path).sourcePath, "C:\\Disks\\bank.e4b");

    MorvexWrapperData device = bankItem();
    device.typeCode = 1;
    path.setForeignPath(device);
    path.makeRelativeTo(windowsPath("C:\\"));
    EXPECT_EQ(dataOf(path).sourcePath, "C:\\Disks\\bank.e4b");

    EXPECT_TRUE(isFileBackedType(bankItem()));
    MorvexWrapperData typed;
    // The codes here and in the next loop sit on both sides of the edges 191/192, 214/215 and
    // 488/489.
    for (uint32_t code : {192u, 214u, 488u, 330u}) {
        typed.typeCode = code;
        EXPECT_TRUE(isFileBackedType(typed)) << code;
    }
    for (uint32_t code : {191u, 215u, 254u, 489u, 0x10000u}) {
        typed.typeCode = code;
        EXPECT_FALSE(isFileBackedType(typed)) << code;
    }
}

TEST(ForeignPathTest, PathsWithImplementations)
{
    BPath path;
    path.setForeignPath(bankItem());
    EXPECT_TRUE(path.isAbsolute());
    EXPECT_FALSE(path.isFile()); // the item is browsed like a folder
    EXPECT_EQ(path.toText(false, BPath::kMac), "Program 1");
    std::string text = "untouched";
    path.toStdString(text, BPath::kWindows);
    EXPECT_EQ(text, "untouched");
    // Unlike toStdString, which leaves its target alone, toString reports success and empties it.
    EXPECT_TRUE(path.toString(text, BPath::kWindows));
    EXPECT_EQ(text, "");
    EXPECT_TRUE(path.toFileName().fullPath().empty());
    EXPECT_EQ(describe(path.leaf()), "4:Program 1");
    EXPECT_FALSE(path.append(BPath("x", false)));
    EXPECT_TRUE(path.parent().isEmpty());

    // Copies clone the implementation; equality compares records exactly.
    BPath copy = path;
    EXPECT_TRUE(copy.equals(path, false));
    EXPECT_NE(copy.implementation(), path.implementation());
    MorvexWrapperData other = bankItem();
    other.displayName = "PROGRAM 1";
    BPath differentCase;
    differentCase.setForeignPath(other);
    // Passing true makes no difference here: names that differ only in letter case still make the
    // records unequal.
    EXPECT_FALSE(differentCase.equals(path, true));
    EXPECT_FALSE(path.equals(windowsPath("C:\\Disks\\bank.e4b"), false));
    path.clear();
    EXPECT_TRUE(path.isEmpty());
    // The copy owns its own clone, so clearing the source leaves it intact.
    EXPECT_TRUE(copy.hasImplementation());
}

} // namespace
