/*
 * Checks how a list of records is handed to the program's callback, and what the small vector
 * helpers do with odd sizes and indexes. seeResults writes what it receives into the Seen that
 * travels as the user pointer, and the tests compare that with the list they built.
 * HandOverResults empties the list with or without a callback, so a test collects what it needs
 * from the records beforehand.
 */
#include "sampleimport/session/result_handover.h"
#include "sampleimport/session/vector_helpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace morvex {
namespace {

namespace abi = super_private_interface_to_sample_import_lib;

struct Seen {
    int calls = 0;
    bool null = false;
    // Starts at -1 so that a callback given 0 items differs from no callback at all.
    int32_t count = -1;
    std::vector<std::u16string> paths;
    // Kept for comparing addresses; the copies behind them end with the callback, so they must not
    // be read later.
    std::vector<const char16_t*> pointers;
    const SamplerObjectList* list = nullptr;
};

int32_t seeResults(abi::CSamplerObject* items, int32_t count, void* user)
{
    Seen& seen = *static_cast<Seen*>(user);
    ++seen.calls;
    seen.null = items == nullptr;
    seen.count = count;
    for (int32_t i = 0; items != nullptr && i < count; ++i) {
        // Copied into a string of its own before the first character is overwritten below.
        seen.paths.push_back(items[i].path != nullptr ? items[i].path : u"<null>");
        seen.pointers.push_back(items[i].path);
        // The program may scribble over what it got: its own copy, not the
        // library's list.
        if (items[i].path != nullptr)
            items[i].path[0] = u'#';
    }
    return 0;
}

TEST(ResultHandOver, DeepCopiesLiveForTheCallbackOnly)
{
    SamplerObjectList list;
    for (const char16_t* path : { u"/a.zqi", u"/b.zqi", u"/c.zqm" }) {
        SamplerObjectPtr record = NewSamplerObject();
        SetItemNameAndPath(*record, u"n", path);
        record->typeCode = 271;
        list.push_back(std::move(record));
    }
    std::vector<const char16_t*> originals;
    for (const SamplerObjectPtr& record : list)
        originals.push_back(record->path);

    Seen seen;
    EXPECT_EQ(HandOverResults(list, seeResults, &seen), 3);
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.count, 3);
    EXPECT_EQ(seen.paths, (std::vector<std::u16string> { u"/a.zqi", u"/b.zqi", u"/c.zqm" }));
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_NE(seen.pointers[i], originals[i]) << "the program gets copies";
    EXPECT_TRUE(list.empty()) << "the list's records are freed (ASan: no leak)";
}

TEST(ResultHandOver, EmptyListsAndNullCallbacks)
{
    SamplerObjectList list;
    Seen seen;
    EXPECT_EQ(HandOverResults(list, seeResults, &seen), 0);
    EXPECT_EQ(seen.calls, 1);
    EXPECT_TRUE(seen.null);
    EXPECT_EQ(seen.count, 0);

    list.push_back(NewSamplerObject());
    // With one record but no callback the answer is 0, not 1.
    EXPECT_EQ(HandOverResults(list, nullptr, &seen), 0);
    EXPECT_TRUE(list.empty()) << "freed without a callback";
}

TEST(VectorHelpers, ThinListOperations)
{
    std::vector<int32_t> ints = IntVectorFill(3, 7);
    EXPECT_EQ(ints, (std::vector<int32_t> { 7, 7, 7 }));
    EXPECT_TRUE(IntVectorFill(-2, 7).empty());
    NewIntVector(ints, 2);
    EXPECT_EQ(ints, (std::vector<int32_t> { 0, 0 }));
    // Capacity 0 shows that the storage is released too; clear() alone may keep it.
    FreeVectorStorage(ints);
    EXPECT_TRUE(ints.empty());
    EXPECT_EQ(ints.capacity(), 0u);

    int a = 1;
    std::vector<int*> pointers;
    PtrVectorResize(pointers, 2, &a);
    ASSERT_EQ(pointers.size(), 2u);
    EXPECT_EQ(*PtrVectorAt(pointers, 1), &a);
    // For size 2 the indexes 0 and 1 are valid; 2 and -1 give null instead of a slot.
    EXPECT_EQ(PtrVectorAt(pointers, 2), nullptr);
    EXPECT_EQ(PtrVectorAt(pointers, -1), nullptr);
    PtrVectorResize<int>(pointers, 0, nullptr);
    EXPECT_TRUE(pointers.empty());
}

} // namespace
} // namespace morvex
