/*
 * Pins the memory rules of CSamplerObject, a plain record that owns six texts through raw
 * pointers, and of the list helper that builds such records from file paths. Texts are malloc
 * blocks that belong to one record, so copying duplicates them, while clearing and deleting free
 * them. A record must be initialised before a text is set or copied into it, since the old
 * pointers are freed then. Leaks and exact block sizes show up only in builds with the address
 * sanitizer; other builds check the contents alone.
 */
#include "sampleimport/support/sampler_objects.h"

#include "assert_recorder.h"
#include "file_test_helpers.h"
#include "sanitizers.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>

#if defined(ZT_ADDRESS_SANITIZER)
// The allocator tells the size a block was asked for (GCC ships the runtime
// without the header that declares it).
extern "C" std::size_t __sanitizer_get_allocated_size(const volatile void* p);
#endif

namespace morvex {
namespace {

std::u16string textOf(const char16_t* text) { return text ? std::u16string(text) : std::u16string(u"<null>"); }

// Takes the raw bytes, padding included, so that two records can be compared without naming their
// fields.
std::array<unsigned char, sizeof(CSamplerObject)> bytesOf(const CSamplerObject& record)
{
    std::array<unsigned char, sizeof(CSamplerObject)> bytes {};
    std::memcpy(bytes.data(), &record, sizeof record);
    return bytes;
}

// Checks that `text` is a malloc block of exactly its length + 1 units.
void expectBlockFor(const char16_t* text, const std::u16string& expected)
{
    // Returns at once on null, before the next line would read through the pointer.
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::u16string(text), expected);
#if defined(ZT_ADDRESS_SANITIZER)
    // For "piano" this is 6 units of 2 bytes, 12 in all; one byte more or less fails.
    EXPECT_EQ(__sanitizer_get_allocated_size(text), (expected.size() + 1) * sizeof(char16_t));
#endif
}

TEST(SamplerObjects, InitialisedRecord)
{
    CSamplerObject record;
    // The filler makes sure that each zero found later was written by InitSamplerObject and was
    // not there by chance.
    std::memset(static_cast<void*>(&record), 0xAB, sizeof record);
    EXPECT_EQ(&InitSamplerObject(record), &record);
    const auto bytes = bytesOf(record);
    // Bytes 80 and 81 start as 1 and the rest as 0. The check goes by position, so moving or
    // adding a field before them makes it fail even if the values are right.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        EXPECT_EQ(bytes[i], i == 80 || i == 81 ? 1 : 0) << "byte " << i;

    SamplerObjectPtr made = NewSamplerObject();
    EXPECT_EQ(bytesOf(*made), bytes) << "a new record is an initialised one";
}

TEST(SamplerObjects, CopyIsDeepAndReplacesTheTargetsTexts)
{
    // The numbers all differ, so two fields swapped in the copy would show. hasContent is 0
    // because a fresh record could hide a missed copy behind its own value.
    CSamplerObject source;
    InitSamplerObject(source);
    source.path = DupWStr(u"/lib/piano.sf2");
    source.name = DupWStr(u"piano");
    source.auxText = DupWStr(u"aux");
    source.DestProgramPath = DupWStr(u"/out/programs");
    source.DestSamplePath = DupWStr(u"/out/samples");
    source.reference = DupWStr(u"/lib");
    source.part = 1;
    source.volume = -2;
    source.offset = 3;
    source.size = 4;
    source.typeCode = 206;
    source.spare = 7;
    source.translate = 2;
    source.hasContent = 0;
    source.isContainer = 5;
    source.listFlag = 6;

    CSamplerObject target;
    InitSamplerObject(target);
    target.name = DupWStr(u"old name"); // freed by the copy (ASan sees a leak otherwise)
    target.reference = DupWStr(u"old reference");
    CopySamplerObject(target, source);
    // Pointers to members let one loop check the six texts; a new text field needs an entry here.
    const std::pair<char16_t* CSamplerObject::*, std::u16string> texts[] = {
        { &CSamplerObject::path, u"/lib/piano.sf2" },    { &CSamplerObject::name, u"piano" },
        { &CSamplerObject::auxText, u"aux" },            { &CSamplerObject::DestProgramPath, u"/out/programs" },
        { &CSamplerObject::DestSamplePath, u"/out/samples" }, { &CSamplerObject::reference, u"/lib" },
    };
    for (const auto& [field, text] : texts) {
        // A shared pointer would be freed twice, once through each record.
        EXPECT_NE(target.*field, source.*field) << "each text is a copy of its own";
        expectBlockFor(target.*field, text);
    }
    EXPECT_EQ(target.part, 1);
    EXPECT_EQ(target.volume, -2);
    EXPECT_EQ(target.offset, 3);
    EXPECT_EQ(target.size, 4);
    EXPECT_EQ(target.typeCode, 206);
    EXPECT_EQ(target.spare, 7);
    EXPECT_EQ(target.translate, 2);
    EXPECT_EQ(target.hasContent, 0);
    EXPECT_EQ(target.isContainer, 5);
    EXPECT_EQ(target.listFlag, 6);

    ClearSamplerObject(source);
    EXPECT_EQ(source.path, nullptr);
    EXPECT_EQ(source.typeCode, 206) << "clearing frees the texts only";
    EXPECT_EQ(textOf(target.path), u"/lib/piano.sf2") << "the copy outlives its source's texts";

    // The target still holds texts from the first copy. They must be freed and become null, not
    // stay because the source has nothing to offer.
    CopySamplerObject(target, source);
    for (const auto& [field, text] : texts)
        EXPECT_EQ(target.*field, nullptr) << "null texts copy as null";

    target.name = DupWStr(u"kept");
    // Freeing the target's texts first would destroy the source here, so the copy has to notice
    // that both are the same record.
    CopySamplerObject(target, target);
    EXPECT_EQ(textOf(target.name), u"kept") << "a copy onto itself changes nothing";
    FreeSamplerObject(target);
}

TEST(SamplerObjects, DeleteFreesTextsAndWithBitZeroTheRecord)
{
    CSamplerObject onStack;
    InitSamplerObject(onStack);
    onStack.path = DupWStr(u"a");
    onStack.reference = DupWStr(u"b");
    // Bit 0 must be clear for a record on the stack, as freeing its memory would be undefined; the
    // texts go all the same.
    DeleteSamplerObject(&onStack, 0);
    EXPECT_EQ(onStack.path, nullptr);
    EXPECT_EQ(onStack.reference, nullptr);

    // release() gives up the smart pointer's ownership, so the delete call below is the one that
    // frees the record.
    CSamplerObject* single = NewSamplerObject().release();
    SetItemNameAndPath(*single, u"name", u"/path");
    DeleteSamplerObject(single, 1); // record and texts go: ASan reports a leak otherwise
    DeleteSamplerObject(nullptr, 1);
}

TEST(SamplerObjects, TextCopies)
{
    EXPECT_EQ(DupWStr(nullptr), nullptr);
    char16_t* copy = DupWStr(u"Kick 01");
    expectBlockFor(copy, u"Kick 01");
    std::free(copy);
    // The string has 5 units, but the copy ends at the embedded zero: 2 units and the terminator,
    // 6 bytes.
    copy = DupWStr(std::u16string(u"ab\0cd", 5));
    expectBlockFor(copy, u"ab");
    std::free(copy);

    CSamplerObject item;
    InitSamplerObject(item);
    SetItemNameAndPath(item, u"Kick", u"/lib/Kick.wav");
    expectBlockFor(item.path, u"/lib/Kick.wav");
    expectBlockFor(item.name, u"Kick");
    // An empty name becomes a block holding just the terminator, not null.
    SetItemNameAndPath(item, u"", u"/other"); // the old texts are freed
    expectBlockFor(item.path, u"/other");
    expectBlockFor(item.name, u"");
    ClearSamplerObject(item);
}

TEST(SamplerObjects, AddFileItem)
{
    test::AssertRecorder asserts;
    SamplerObjectList list;
    // Index 3 is past the end, but on an empty list it is not reported; the single report counted
    // at the end comes from index 9.
    AddFileItem(list, u"/x/kick.wav", 3);
    ASSERT_EQ(list.size(), 1u) << "any index on an empty list appends";
    EXPECT_EQ(textOf(list[0]->name), u"kick");
    EXPECT_EQ(textOf(list[0]->path), u"/x/kick.wav");
    EXPECT_EQ(list[0]->typeCode, 198);
    EXPECT_EQ(list[0]->hasContent, 1);
    EXPECT_EQ(list[0]->isContainer, 1);
    EXPECT_EQ(list[0]->reference, nullptr);

    AddFileItem(list, u"/x/notes.unknownext", -1);
    // Goes between "kick" and "notes", which moves to index 2. Only the last extension is dropped
    // from the name, so ".v2" stays.
    AddFileItem(list, u"/x/Piano.v2.sf2", 1);
    AddFileItem(list, u"/x/last.aif", 9);
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(textOf(list[0]->name), u"kick");
    EXPECT_EQ(textOf(list[1]->name), u"Piano.v2") << "inserted at index 1";
    EXPECT_EQ(list[1]->typeCode, 206);
    EXPECT_EQ(textOf(list[2]->name), u"notes");
    EXPECT_EQ(list[2]->typeCode, 0) << "an unknown type is 0";
    EXPECT_EQ(textOf(list[3]->name), u"last") << "an index past the end appends";
    EXPECT_EQ(list[3]->typeCode, 199);
    EXPECT_EQ(asserts.count("AddFileItem"), 1u) << "only the index past the end is reported";
}

} // namespace
} // namespace morvex
