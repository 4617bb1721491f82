// Hidden subtrees: application-specific visibility, FastLZ packing and
// damaged packed data.

#include "sound/qvsound/container_items.h"
#include "sound/qvsound/item_walk.h"
#include "sound/qvsound/reference_items.h"
#include "sound/qvsound/repository.h"
#include "sound/qvsound/subtree_item.h"

#include "fastlz/fastlz.h"

#include "sound_test_support.h"

#include <random>

namespace soundtest {
namespace {

// Each runAs starts the library with this same layer version, so two sessions within one test
// differ in the application number alone.
const qv::commons::VersionNumber kSubtreeLayer(1, 7, 14);

class SubtreeTest : public SoundTest {
protected:
    // Ends the session a runAs call may have left open before the base fixture does its own
    // cleanup.
    void TearDown() override
    {
        exitSound();
        SoundTest::TearDown();
    }
    // Restarts the library as another application, so that one test can write a stream as its
    // owner and read it back as a stranger. The version passed here comes back as the owner's
    // version of an AppSpecific item.
    static void runAs(uint32_t application)
    {
        exitSound();
        initSound(application, qv::commons::VersionNumber(5, 6, 6, 16), nullptr, kSubtreeLayer, 0xF0002);
    }
};

// Offset of the packed bytes in the record of a subtree item written alone:
// record head, frame head, plain frame, ownVersion, packed, two sizes.
constexpr size_t kPackedBytesAt = 40 + 20 + 24 + 4 + 1 + 8;

// A subtree hiding banks whose names add up to about `bytes` bytes of record.
std::unique_ptr<SubtreeItem> subtreeOf(size_t bytes, bool packed)
{
    auto subtree = std::make_unique<SubtreeItem>();
    subtree->setPacked(packed);
    // Seeding by the requested size gives the same names on every run, so a failure can be
    // repeated.
    std::mt19937 rng { uint32_t(bytes) };
    // The estimate starts from the 72 bytes of a childless plain record. Each bank then adds 12
    // bytes for its key, tag and kind, 208 for a nameless bank and two per letter of its name, 620
    // in all. For 1024 the total runs 72, 692, 1312, which makes two banks.
    size_t total = 72;
    for (int i = 0; total < bytes; ++i) {
        auto* bank = static_cast<Bank*>(subtree->addChild(kTypeBank, kTagQVSD));
        std::string name;
        for (int c = 0; c < 200; ++c)
            name += char('a' + rng() % 8);
        bank->setName(name);
        total += 12 + 208 + 2 * name.size();
    }
    subtree->hideChildren();
    return subtree;
}

uint32_t u32At(const std::string& bytes, size_t at)
{
    // The size fields lie at offsets 89 and 93, which are not multiples of four, so the value is
    // copied out instead of being read through a cast pointer.
    uint32_t v = 0;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
}

// Collects the names in child order, so comparing two lists also checks the order. The cast
// requires every hidden child to be a Bank, as in the subtrees from subtreeOf.
std::vector<std::string> hiddenNames(const SubtreeItem& subtree)
{
    std::vector<std::string> names;
    for (const Container::Entry& entry : subtree.hiddenRoot()->children())
        names.push_back(static_cast<Bank*>(entry.item)->name());
    return names;
}

// Writes the item with no repository around it, so its record starts at byte 0 and kPackedBytesAt
// can be used as an index into the result.
std::string writeAlone(Item& item)
{
    Buffer out;
    WriteContext context;
    EXPECT_EQ(writeRecord(item, out, context), Result(Result::ok));
    return out.bytes();
}

TEST_F(SubtreeTest, ApplicationSpecificChildrenShowOnlyToTheirOwner)
{
    runAs(7);
    Repository repository;
    Item* app = repository.root()->addChild(kTypeAppSpecific, kTagQVSD);
    app->addChild(kTypeBank, kTagQVSD);
    app->addChild(kTypeBankContainer, kTagQVSD);
    Buffer out;
    ASSERT_EQ(repository.write(out), Result(Result::ok));
    // Written hidden, shown again to the writer.
    EXPECT_EQ(app->childCount(), 2u);
    const std::string bytes = out.bytes();
    EXPECT_NE(walk(bytes).find("ok "), std::string::npos);

    Repository same;
    Reader in(bytes);
    ASSERT_EQ(same.read(in), Result(Result::ok));
    auto* read = static_cast<AppSpecific*>(same.root()->childAt(0));
    EXPECT_EQ(read->owner().applicationId, 7u);
    EXPECT_EQ(qv::commons::VersionNumber::toString(read->owner().version, 4), "5.6.6.16");
    EXPECT_EQ(read->childCount(), 2u);
    // The children were moved out of the hidden root, not copied: two are visible and none are
    // left behind.
    EXPECT_EQ(read->hiddenRoot()->childCount(), 0u);

    // The same bytes are now read by a stranger, for whom the two children must stay below the
    // hidden root.
    runAs(8);
    Repository other;
    Reader again(bytes);
    ASSERT_EQ(other.read(again), Result(Result::ok));
    auto* foreign = static_cast<AppSpecific*>(other.root()->childAt(0));
    EXPECT_EQ(foreign->childCount(), 0u);
    EXPECT_EQ(foreign->hiddenRoot()->childCount(), 2u);
    // Written by application 8, the children stay where they are.
    Buffer rewritten;
    ASSERT_EQ(other.write(rewritten), Result(Result::ok));
    EXPECT_EQ(foreign->childCount(), 0u);
    // Equal bytes also show that application 8 did not put itself in as the owner when it saved
    // the item.
    EXPECT_EQ(rewritten.bytes(), bytes);
}

TEST_F(SubtreeTest, MetadataReadOfAnApplicationSpecificSubtree)
{
    runAs(2);
    zt::TempDir dir;
    const GP::FileName name((dir / "patch.zqs").string());
    Repository repository;
    Item* app = repository.root()->addChild(kTypeAppSpecific, kTagQVSD);
    static_cast<Bank*>(app->addChild(kTypeBank, kTagQVSD))->setName("sound");
    app->addChild(kTypeBankContainer, kTagQVSD);
    ASSERT_EQ(repository.write(name), Result(Result::ok));

    Repository metadata;
    ReadContext context;
    // Only the AppSpecific kind is to be read at once. Its hidden root is loaded with it, while
    // the banks below become visible but wait in the context's deferred items.
    context.setFilter(kTypeAppSpecific, kTagQVSD, ReadContext::kReadOnly);
    ASSERT_EQ(metadata.read(name, context), Result(Result::ok));
    Item* readApp = metadata.root()->childAt(0);
    ASSERT_NE(readApp, nullptr);
    auto* bank = static_cast<Bank*>(readApp->childAt(0));
    ASSERT_NE(bank, nullptr);
    EXPECT_FALSE(bank->isDataLoaded());
    EXPECT_TRUE(static_cast<SubtreeItem*>(readApp)->hiddenRoot()->isDataLoaded());
    // Loading one deferred item goes back to the file by name and leaves its sibling, checked
    // below, still unloaded.
    ASSERT_TRUE(metadata.loadDeferred(HItem(bank), name, *context.deferredItems(), 0xFFFFFFFF));
    EXPECT_EQ(bank->name(), "sound");
    EXPECT_FALSE(readApp->childAt(1)->isDataLoaded());
    // Loaded everywhere, the tree writes back as it was read.
    ASSERT_TRUE(metadata.loadDeferred(metadata.rootHandle(), name, *context.deferredItems(), 0xFFFFFFFF));
    Buffer original;
    ASSERT_EQ(repository.write(original), Result(Result::ok));
    Buffer again;
    ASSERT_EQ(metadata.write(again), Result(Result::ok));
    EXPECT_EQ(again.bytes(), original.bytes());
}

TEST_F(SubtreeTest, PackedSubtreesRoundTripAtBothLevels)
{
    // FastLZ picks its level by input length: level 1 below 65536 bytes and level 2 from there on.
    // The two sizes fall on either side, and the stored level bits are 0 and 1.
    for (const size_t size : { size_t(1024), size_t(100 * 1024) }) {
        SCOPED_TRACE(size);
        auto subtree = subtreeOf(size, true);
        const std::string bytes = writeAlone(*subtree);
        const uint32_t unpacked = u32At(bytes, kPackedBytesAt - 8);
        EXPECT_GE(unpacked, size);
        // The whole record, with its 97 bytes ahead of the packed data, must still be smaller than
        // the unpacked data alone.
        EXPECT_LT(bytes.size(), unpacked);
        // The level: the first packed byte's top three bits.
        EXPECT_EQ(uint8_t(bytes[kPackedBytesAt]) >> 5, size < 65536 ? 0 : 1);
        EXPECT_NE(walk(bytes).find("ok "), std::string::npos);

        SubtreeItem read;
        ASSERT_EQ(readAlone(read, bytes), Result(Result::ok));
        EXPECT_TRUE(read.isPacked());
        EXPECT_EQ(hiddenNames(read), hiddenNames(*subtree));
        // Once the children are rebuilt the packed copy is dropped, so the write below has to pack
        // them afresh and still arrive at the same bytes.
        EXPECT_TRUE(read.packedData().empty());
        EXPECT_EQ(read.packedSize(), 0u);
        EXPECT_EQ(writeAlone(read), bytes);
    }
}

TEST_F(SubtreeTest, ItemsInsidePackedDataAreReadWholeByAFilteredRead)
{
    // Their positions lie in the unpacked buffer, which no later load can
    // reach: a kind filter does not defer them.
    Repository repository;
    auto* subtree = static_cast<SubtreeItem*>(repository.root()->addChild(kTypeSubtreeItem, kTagQVSD));
    static_cast<Bank*>(subtree->addChild(kTypeBank, kTagQVSD))->setName("inside");
    subtree->hideChildren();
    Buffer out;
    ASSERT_EQ(repository.write(out), Result(Result::ok));

    Repository read;
    ReadContext context;
    // The root is not of the filtered kind and is therefore deferred, yet the read goes on through
    // it to the subtree.
    context.setFilter(kTypeSubtreeItem, kTagQVSD, ReadContext::kReadOnly);
    Reader in(out.bytes());
    ASSERT_EQ(read.read(in, context), Result(Result::ok));
    EXPECT_FALSE(read.root()->isDataLoaded());
    auto* readSubtree = static_cast<SubtreeItem*>(read.root()->childAt(0));
    const auto* bank = static_cast<Bank*>(readSubtree->hiddenRoot()->childAt(0));
    ASSERT_NE(bank, nullptr);
    EXPECT_TRUE(bank->isDataLoaded());
    EXPECT_EQ(bank->name(), "inside");
    EXPECT_EQ(context.deferredItems()->count(bank), 0u);
    EXPECT_EQ(context.deferredItems()->size(), 1u); // the root alone
}

// Codes 13 and 8 separate two kinds of damage: 13 when the sizes are plausible but unpacking does
// not give the stored length, 8 when the sizes themselves are refused.
TEST_F(SubtreeTest, DamagedPackedDataKeepsTheHiddenChildren)
{
    auto subtree = subtreeOf(1024, true);
    const std::string bytes = writeAlone(*subtree);
    const std::vector<std::string> before = hiddenNames(*subtree);
    const uint32_t unpacked = u32At(bytes, kPackedBytesAt - 8);
    const uint32_t packed = u32At(bytes, kPackedBytesAt - 4);

    struct Case {
        const char* what;
        std::string bytes;
        uint32_t code;
    };
    std::string longer = bytes;
    longer.replace(kPackedBytesAt - 8, 4, u32(unpacked + 1));
    std::string level3 = bytes;
    // Keeps the low five bits and sets the top three to 2. FastLZ knows just the values 0 and 1
    // there, for levels 1 and 2.
    level3[kPackedBytesAt] = char((uint8_t(level3[kPackedBytesAt]) & 0x1F) | 0x40);
    std::string ratio = bytes;
    // One byte more than 256 times the packed size, the smallest length beyond that ratio.
    ratio.replace(kPackedBytesAt - 8, 4, u32(packed * 256 + 1));
    std::string pastRecord = bytes;
    // Past the record: beyond the 8 bytes of the record's child list.
    pastRecord.replace(kPackedBytesAt - 4, 4, u32(packed + 9));
    const Case cases[] = {
        { "stored length one longer", longer, 13 },
        { "level 3", level3, 13 },
        { "more than 256 times the packed size", ratio, 8 },
        { "packed size past the record", pastRecord, 8 },
    };
    for (const Case& c : cases) {
        // Into the subtree that already holds the children.
        EXPECT_EQ(readAlone(*subtree, c.bytes).code(), c.code) << c.what;
        EXPECT_EQ(hiddenNames(*subtree), before) << c.what;
    }
    // Cut inside the packed bytes, with the record's own size cut to match.
    std::string cut = bytes.substr(0, kPackedBytesAt + packed / 2);
    // The record size in the first 8 bytes is lowered to match the cut, but the packed size at
    // offset 93 still counts all the packed bytes, so the read runs short.
    cut.replace(0, 8, u64(cut.size()));
    SubtreeItem fresh;
    EXPECT_EQ(readAlone(fresh, cut), Result(Result::badData));
}

TEST_F(SubtreeTest, PackerRefusesWhatDoesNotFit)
{
    SubtreeItem subtree;
    const std::string input(1000, 'x');
    std::vector<uint8_t> out(16);
    // The capacity argument is what counts, not the vector's 16 bytes: output that does not fit
    // gives 0, not a shortened result.
    EXPECT_EQ(subtree.pack(reinterpret_cast<const uint8_t*>(input.data()), 1000, out.data(), 4), 0u);
    const uint32_t n = subtree.pack(reinterpret_cast<const uint8_t*>(input.data()), 1000, out.data(), 16);
    ASSERT_GT(n, 0u);
    std::vector<uint8_t> back(1000);
    // One byte too little room gives 0 as well, so a caller can tell failure from a full result by
    // the returned length.
    EXPECT_EQ(subtree.unpack(out.data(), n, back.data(), 999), 0u);
    EXPECT_EQ(subtree.unpack(out.data(), n, back.data(), 1000), 1000u);
}

} // namespace
} // namespace soundtest
