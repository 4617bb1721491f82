// Byte layouts of records, frames and child lists, checked against the
// documented bytes and an independent python3 struct walker.

#include "sound/qvsound/container_items.h"
#include "sound/qvsound/item_walk.h"
#include "sound/qvsound/reference_items.h"
#include "sound/qvsound/repository.h"
#include "sound/qvsound/subtree_item.h"

#include "sound_test_support.h"

namespace soundtest {
namespace {

class StreamFormat : public SoundTest { };

std::string writtenStream(Item& item)
{
    Buffer out;
    WriteContext context;
    EXPECT_EQ(writeRecord(item, out, context), Result(Result::ok));
    return out.bytes();
}

std::string uuidOf(const Item& item)
{
    Buffer out;
    writeUuid(out, item.uuid());
    return out.bytes();
}

TEST_F(StreamFormat, PlainItemIsA72ByteRecord)
{
    Item item;
    const std::string bytes = writtenStream(item);
    ASSERT_EQ(bytes.size(), 72u);
    EXPECT_EQ(zt::toHex(bytes.substr(0, 24)),
        "4800000000000000010000006873767101000000"
        "00000000");
    EXPECT_EQ(bytes.substr(24, 16), uuidOf(item));
    EXPECT_EQ(zt::toHex(bytes.substr(40, 24)),
        "1800000000000000"
        "44535651"
        "01000000"
        "01000000"
        "01000000");
    EXPECT_EQ(zt::toHex(bytes.substr(64)), "0100000000000000");
}

TEST_F(StreamFormat, SizesOfNewKinds)
{
    PresetContainer presets;
    EXPECT_EQ(writtenStream(presets).size(), 96u);

    Bank bank;
    const std::string bankBytes = writtenStream(bank);
    ASSERT_EQ(bankBytes.size(), 208u);
    // Its 52-byte frame ends with the empty name: four zero bytes.
    EXPECT_EQ(bankBytes.substr(40, 8), u64(52));
    EXPECT_EQ(zt::toHex(bankBytes.substr(40 + 48, 4)), "00000000");
    // Then its preset container at key 0.
    EXPECT_EQ(bankBytes.substr(92, 20), u32(1) + u32(1) + u32(0) + u32(kTagQVSD) + u32(kTypePresetContainer));

    Repository repository;
    Buffer out;
    ASSERT_EQ(repository.write(out), Result(Result::ok));
    const std::string bytes = out.bytes();
    ASSERT_EQ(bytes.size(), 150u);
    EXPECT_EQ(bytes.substr(40, 8), u64(102));
    EXPECT_EQ(bytes.substr(40 + 48, 4), u32(0x10700E));
    // The reference ends with the product code "000"; then the nil uuid.
    EXPECT_EQ(zt::toHex(bytes.substr(40 + 102 - 16 - 10, 10)), "03000000300030003000");
    EXPECT_EQ(bytes.substr(40 + 102 - 16, 16), std::string(16, '\0'));
    EXPECT_EQ(bytes.substr(40, 102), frameOf(kTypeRepositoryRoot, plainFrame(), rootOwnFields()));
}

TEST_F(StreamFormat, WalkerAcceptsEverySizeOfAWholeTree)
{
    Repository repository;
    Item& root = *repository.root();
    auto* banks = static_cast<BankContainer*>(root.addChild(kTypeBankContainer, kTagQVSD));
    ASSERT_NE(banks, nullptr);
    banks->createBank()->setName("Drums");
    banks->createBank()->setName("Pads \xC3\xA9t\xC3\xA9");
    auto* modules = static_cast<ModuleBank*>(root.addChild(kTypeModuleBank, kTagQVSD));
    modules->setName("m");
    auto* resources = root.addChild(kTypeResources, kTagQVSD);
    ASSERT_NE(resources, nullptr);
    for (int packed = 0; packed < 2; ++packed) {
        auto* subtree = static_cast<SubtreeItem*>(root.addChild(kTypeSubtreeItem, kTagQVSD));
        subtree->setPacked(packed == 1);
        subtree->addChild(kTypeBank, kTagQVSD);
        auto* reference = static_cast<InternalResourceReferenceItem*>(
            subtree->addChild(kTypeInternalResourceReferenceItem, kTagQVSD));
        reference->refId = 7;
        subtree->hideChildren();
    }
    root.addChild(kTypeAppSpecific, kTagQVSD)->addChild(kTypePresetContainer, kTagQVSD);

    Buffer out;
    ASSERT_EQ(repository.write(out), Result(Result::ok));
    const std::string report = walk(out.bytes());
    // Root, 2 + 2 banks' worth, the module bank, the resources and lists,
    // both subtrees with their hidden records (the packed one's unseen), the
    // AppSpecific with its hidden root and child.
    EXPECT_NE(report.find("ok "), std::string::npos) << report;
    EXPECT_NE(report.find("h 1 "), std::string::npos) << report; // a hidden root read through its frame
    EXPECT_NE(report.find("1 117 "), std::string::npos) << report;
}

TEST_F(StreamFormat, SizePatchingLeavesAFailedStreamAlone)
{
    // A fixed 100-byte storage: the bank does not fit, the write reports 8
    // and nothing was sought over.
    std::string space(100, '\0');
    GP::MemoryStream out;
    out.memoryStorage().openExternal(GP::kModeReadWrite, space.data(), space.size());
    Bank bank;
    WriteContext context;
    EXPECT_EQ(writeRecord(bank, out, context), Result(Result::badData));
    EXPECT_EQ(out.storage()->state(), GP::kStateError);
}

} // namespace
} // namespace soundtest
