// The item tree in memory: keys, attachment rules, default children, moves,
// clones, factories and handles.

#include "sound/qvsound/audio_sample_item.h"
#include "sound/qvsound/chunk_items.h"
#include "sound/qvsound/container_items.h"
#include "sound/qvsound/generic_item.h"
#include "sound/qvsound/handles.h"
#include "sound/qvsound/preset.h"
#include "sound/qvsound/reference_items.h"
#include "sound/qvsound/repository_root.h"
#include "sound/qvsound/sound_info_item.h"
#include "sound/qvsound/subtree_item.h"

#include "sound_test_support.h"

#include "varave/abcore/audio_block.h"

namespace soundtest {
namespace {

class ItemModel : public SoundTest { };

// Keys come out in child order, not sorted, so comparing against keysOf also pins the order in
// which the children stand.
std::vector<uint32_t> keysOf(const Item& item)
{
    std::vector<uint32_t> keys;
    for (const Container::Entry& entry : item.children())
        keys.push_back(entry.key);
    return keys;
}

// release() gives up ownership: the raw pointer has to go to a parent that accepts it, or be
// deleted by the caller. It is null for a type the factory does not know.
Item* newItem(uint32_t type)
{
    return defaultItemFactory()->create(type, kTagQVSD).release();
}

TEST_F(ItemModel, FreeKeysAndTheDefaultRule)
{
    Item item;
    EXPECT_EQ(item.findFreeKey(100), 100u);
    for (uint32_t key : { 100u, 101u, 103u })
        ASSERT_TRUE(item.insertChild(key, new Item));
    // The search walks upward from its start: 100 and 101 are taken, 102 is the first gap,
    // although 103 is in use behind it.
    EXPECT_EQ(item.findFreeKey(100), 102u);

    // The default rule starts at the number of entries: 2, which is taken.
    Item two;
    two.insertChild(0, new Item);
    two.insertChild(2, new Item);
    auto* third = new Item;
    ASSERT_TRUE(two.attachChild(third));
    EXPECT_EQ(two.keyOf(third), 3u);
    EXPECT_EQ(third->parent(), &two);

    // An entry without item counts as free, yet its key cannot be inserted.
    Item holes;
    for (uint32_t key : { 0u, 1u, 2u, 3u })
        holes.insertChild(key, new Item);
    // The null entry goes in through the container itself. There are then five entries, keys 0 to
    // 3 and 5, so attachChild starts at 5, is told that 5 is free, and fails when it inserts
    // there.
    ASSERT_TRUE(holes.children().insert(5, nullptr));
    EXPECT_EQ(holes.findFreeKey(5), 5u);
    // A stack object will do here because the attach has to fail; a parent that accepted it would
    // take over its deletion.
    Item refused;
    EXPECT_FALSE(holes.attachChild(&refused));
    EXPECT_EQ(refused.parent(), nullptr);
    EXPECT_FALSE(holes.attachChild(nullptr));

    EXPECT_EQ(item.childWithKey(103), item.childAt(2));
    EXPECT_EQ(item.childAt(3), nullptr);
    EXPECT_EQ(item.keyOf(&refused), kNoKey);
    EXPECT_EQ(item.addChild(999, kTagQVSD), nullptr);
}

TEST_F(ItemModel, KindRulesOfTheContainers)
{
    Resources resources;
    EXPECT_EQ(keysOf(resources), (std::vector<uint32_t> { 100, 101, 102 }));
    Item* picture = newItem(kTypePictureItem);
    Item* binary = newItem(kTypeBinaryChunkItem);
    Item* sample = newItem(kTypeAudioSampleItem);
    // Resources passes each item on to one of its three default children by kind. A picture is
    // also a kind of BinaryChunkItem, so the picture rule has to win over the binary one, or the
    // picture would land below key 102 instead of 101.
    ASSERT_TRUE(resources.attachChild(picture));
    ASSERT_TRUE(resources.attachChild(binary));
    ASSERT_TRUE(resources.attachChild(sample));
    EXPECT_EQ(picture->parent(), resources.childWithKey(101));
    EXPECT_EQ(binary->parent(), resources.childWithKey(102));
    EXPECT_EQ(sample->parent(), resources.childWithKey(100));
    // This one item is offered in turn to four containers that have no place for it. It lives on
    // the stack, so each of them has to refuse it.
    SoundInfoItem info;
    EXPECT_FALSE(resources.attachChild(&info));

    Preset preset;
    // Key and position differ in a preset: key 2 stands at position 1 and key 1 at position 2, so
    // its children have to be looked up by key.
    EXPECT_EQ(keysOf(preset), (std::vector<uint32_t> { 0, 2, 1 }));
    EXPECT_EQ(preset.childWithKey(0)->typeNumber(), uint32_t(kTypeSoundInfoItem));
    EXPECT_NE(preset.controllerAssignments(), nullptr);
    auto* wrapper = dynamic_cast<SubtreeItem*>(preset.childWithKey(1));
    ASSERT_NE(wrapper, nullptr);
    EXPECT_FALSE(wrapper->isPacked());
    ASSERT_NE(wrapper->childWithKey(0), nullptr);
    EXPECT_EQ(wrapper->childWithKey(0)->typeNumber(), uint32_t(kTypePresetChunkItem));
    Module module;
    EXPECT_EQ(keysOf(module), (std::vector<uint32_t> { 0, 1 }));
    EXPECT_EQ(module.childWithKey(1)->childWithKey(0)->typeNumber(), uint32_t(kTypeBinaryChunkItem));

    Bank bank;
    Item* presets = bank.childWithKey(0);
    ASSERT_NE(presets, nullptr);
    auto* attached = new Preset;
    // The bank hands the preset down to its container at key 0, whose keys start at 100.
    // createPreset ends in the same container, so its preset gets the next free key, 101.
    ASSERT_TRUE(bank.attachChild(attached));
    EXPECT_EQ(presets->keyOf(attached), 100u);
    EXPECT_EQ(attached->parent(), presets);
    Preset* created = bank.createPreset();
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(presets->keyOf(created), 101u);
    EXPECT_FALSE(bank.attachChild(&info));

    BankContainer banks;
    EXPECT_EQ(banks.word(), 0xFFFFFFFFu);
    Bank* first = banks.createBank();
    Bank* second = banks.createBank();
    EXPECT_EQ(keysOf(banks), (std::vector<uint32_t> { 100, 101 }));
    EXPECT_EQ(second->parent(), &banks);
    EXPECT_NE(first, second);
    EXPECT_FALSE(banks.attachChild(&info));

    ModuleBank moduleBank;
    EXPECT_FALSE(moduleBank.attachChild(&info));
    EXPECT_NE(moduleBank.addChild(kTypeModule, kTagQVSD), nullptr);
}

TEST_F(ItemModel, WithoutFactoryConstructorsMakeNoDefaultChildren)
{
    // The factory is removed before anything is built, because constructors ask the installed one
    // for their default children. Without it a bank has no preset container, so createPreset
    // returns null.
    setItemFactory(nullptr);
    Bank bank;
    EXPECT_EQ(bank.childCount(), 0u);
    EXPECT_EQ(bank.createPreset(), nullptr);
    SubtreeItem subtree;
    EXPECT_EQ(subtree.hiddenRoot(), nullptr);
    EXPECT_EQ(Preset().childCount(), 0u);
}

TEST_F(ItemModel, MovesKeepKeys)
{
    Item a;
    Item b;
    auto* child = new Item;
    a.insertChild(7, child);
    ASSERT_TRUE(child->moveTo(&b));
    EXPECT_EQ(b.keyOf(child), 7u);
    EXPECT_EQ(a.childCount(), 0u);
    // A taken key below the new parent: the item stays detached.
    a.insertChild(7, new Item);
    // The item leaves its old parent before the new one is asked, and a refusal does not put it
    // back. The caller then holds a parentless item and has to attach or delete it.
    EXPECT_FALSE(child->moveTo(&a));
    EXPECT_EQ(child->parent(), nullptr);
    EXPECT_EQ(b.childCount(), 0u);
    // A detached item goes through the new parent's attachChild.
    ASSERT_TRUE(child->moveTo(&b));
    // Key 7 was lost with the detachment, so the default rule applies: b has no entries and the
    // item gets 0.
    EXPECT_EQ(b.keyOf(child), 0u);
    ASSERT_TRUE(child->moveTo(nullptr));
    delete child;
}

TEST_F(ItemModel, HidingAndRevealingPutARefusedChildBack)
{
    SubtreeItem subtree;
    Item* visible = subtree.addChild(kTypeItem, kTagQVSD);
    Item* other = subtree.addChild(kTypeItem, kTagQVSD);
    ASSERT_TRUE(subtree.hideChildren());
    EXPECT_EQ(subtree.childCount(), 0u);
    EXPECT_EQ(subtree.hiddenRoot()->keyOf(visible), 0u);
    EXPECT_EQ(visible->parent(), subtree.hiddenRoot());

    // A visible child at key 0 blocks the hidden one with that key.
    Item* blocker = new Item;
    subtree.insertChild(0, blocker);
    EXPECT_FALSE(subtree.revealChildren());
    // The refused child returns to its old position, so the order is unchanged. The other child,
    // whose key 1 would be free above, stays hidden as well: the reveal ends at the first refusal.
    EXPECT_EQ(keysOf(*subtree.hiddenRoot()), (std::vector<uint32_t> { 0, 1 }));
    EXPECT_EQ(subtree.hiddenRoot()->childAt(0), visible);
    EXPECT_EQ(visible->parent(), subtree.hiddenRoot());
    EXPECT_EQ(other->parent(), subtree.hiddenRoot());
    // And the other way round.
    EXPECT_FALSE(subtree.hideChildren());
    EXPECT_EQ(subtree.childAt(0), blocker);
    EXPECT_EQ(blocker->parent(), &subtree);
}

TEST_F(ItemModel, ClonesCopyWhatEachKindKeeps)
{
    Item parent;
    auto* source = new Bank;
    source->setName("Keys");
    source->setFlags(Item::kDataNotLoaded);
    parent.insertChild(4, source);
    const std::unique_ptr<Item> copy = source->clone();
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->uuid(), source->uuid());
    // parent() of a clone names the source's parent, but that parent does not list the clone,
    // which the unique_ptr still owns. moveTo(nullptr) therefore fails below: there is no entry to
    // take out.
    EXPECT_EQ(copy->parent(), &parent);
    EXPECT_EQ(copy->flags(), source->flags());
    EXPECT_EQ(static_cast<Bank&>(*copy).name(), "Keys");
    ASSERT_NE(copy->childWithKey(0), nullptr);
    EXPECT_EQ(copy->childWithKey(0)->parent(), copy.get());
    EXPECT_NE(copy->childWithKey(0), source->childWithKey(0));
    EXPECT_FALSE(copy->moveTo(nullptr));
    Item* raw = copy.get();
    Item other;
    const std::unique_ptr<Item> owned = source->clone();
    EXPECT_TRUE(other.attachChild(owned.get()));
    EXPECT_EQ(owned->parent(), &other);
    // Both other and the unique_ptr would delete this item. Detaching it first leaves a single
    // owner.
    owned->moveTo(nullptr);
    EXPECT_EQ(raw->parent(), &parent);

    ModuleBank modules;
    modules.setName("kept?");
    EXPECT_EQ(static_cast<ModuleBank&>(*modules.clone()).name(), "");

    PresetChunkItem chunkItem;
    chunkItem.chunk().extraWord = 42;
    // This size has no bytes behind it, and the copy comes out with size 0, unlike the binary
    // chunk below, whose three bytes really exist.
    chunkItem.chunk().size = 3;
    const auto chunkCopy = chunkItem.clone();
    EXPECT_EQ(static_cast<PresetChunkItem&>(*chunkCopy).chunk().extraWord, 42u);
    EXPECT_EQ(static_cast<PresetChunkItem&>(*chunkCopy).chunk().size, 0u);

    BinaryChunkItem binary;
    binary.chunk().data().memoryStorage().open(GP::kModeReadWrite, 3, 1.0f);
    binary.chunk().data().memoryStorage().write("abc", 3);
    binary.chunk().size = 3;
    const auto binaryCopy = binary.clone();
    const BinaryChunk& copied = static_cast<BinaryChunkItem&>(*binaryCopy).chunk();
    EXPECT_EQ(copied.size, 3u);
    ASSERT_NE(copied.bytes(), nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(copied.bytes()), 3), "abc");

    RepositoryRoot root;
    root.repositoryType = 5;
    root.referenceCount = 3;
    root.referencedItemUuid = Uuid::generate();
    root.referencedRepository.kind = 1;
    root.referencedRepository.path = "file:///x";
    const auto rootCopy = root.clone();
    const auto& r = static_cast<RepositoryRoot&>(*rootCopy);
    // Of the fields set here only the repository type is carried over. The count, the uuid and the
    // repository reference go back to their defaults.
    EXPECT_EQ(r.repositoryType, 5u);
    EXPECT_EQ(r.referenceCount, 0u);
    EXPECT_TRUE(r.referencedItemUuid.isNil());
    EXPECT_EQ(r.referencedRepository.text(), "0,000,,");

    AppSpecific app;
    app.setPacked(true);
    app.addChild(kTypeItem, kTagQVSD);
    app.hideChildren();
    const auto appCopy = app.clone();
    const auto& a = static_cast<AppSpecific&>(*appCopy);
    // The packed flag is not copied, but the hidden child is, below a hidden root of the copy's
    // own.
    EXPECT_FALSE(a.isPacked());
    EXPECT_EQ(a.hiddenRoot()->childCount(), 1u);
    EXPECT_NE(a.hiddenRoot(), app.hiddenRoot());
}

TEST_F(ItemModel, AudioSampleCloneCopiesEveryFrame)
{
    AudioSampleItem sample;
    sample.sampleRate = 44100;
    EXPECT_EQ(sample.audio().channelCount, 0u);
    AB::AudioBlock& audio = sample.audio();
    // A new item's block has no channels, so allocate has to run before samples are written. The
    // values run 1 to 4, 11 to 14 and 21 to 24: all differ and none is 0, so a swapped frame or a
    // silenced channel shows up.
    audio.allocate(3, 4);
    for (uint32_t c = 0; c < 3; ++c)
        for (uint32_t i = 0; i < 4; ++i)
            audio.channels[c][i] = float(c * 10 + i + 1);
    audio.setChannelSilent(2, true);
    const auto copy = sample.clone();
    const AB::AudioBlock& cloned = static_cast<AudioSampleItem&>(*copy).audio();
    EXPECT_EQ(static_cast<AudioSampleItem&>(*copy).sampleRate, 44100u);
    ASSERT_NE(&cloned, &audio);
    ASSERT_EQ(cloned.channelCount, 3u);
    ASSERT_EQ(cloned.frames, 4u);
    for (uint32_t c = 0; c < 3; ++c) {
        ASSERT_NE(cloned.channels[c], audio.channels[c]);
        for (uint32_t i = 0; i < 4; ++i)
            // A channel the source marks silent comes out as silence.
            EXPECT_EQ(cloned.channels[c][i], c == 2 ? 0.0f : audio.channels[c][i]) << c << " " << i;
    }
    EXPECT_TRUE(cloned.isChannelSilent(2));
}

TEST_F(ItemModel, FactoriesAndGenericKinds)
{
    RepositoryFactory& factory = *defaultItemFactory();
    EXPECT_EQ(factory.create(1, 0x51565A34), nullptr);
    EXPECT_EQ(factory.create(5, kTagQVSD), nullptr);
    struct Kind {
        uint32_t type;
        const char* name;
    };
    // These numbers are what item frames carry on the stream. Changing one would make existing
    // data name another kind.
    const Kind kinds[] = { { 1, "Item" }, { 100, "Bank" }, { 101, "Preset" }, { 102, "BankContainer" },
        { 103, "PresetContainer" }, { 104, "BinaryChunkItem" }, { 108, "SoundInfoItem" },
        { 109, "PresetChunkItem" }, { 110, "ExternalFileReference" }, { 111, "Resources" },
        { 112, "AudioSampleItem" }, { 113, "InternalResourceReferenceItem" }, { 114, "PictureItem" },
        { 115, "SubtreeItem" }, { 117, "AppSpecific" }, { 118, "RepositoryRoot" },
        { 120, "AutomationParameters" }, { 121, "ControllerAssignments" }, { 122, "Module" },
        { 123, "ModuleBank" } };
    for (const Kind& kind : kinds) {
        const auto item = factory.create(kind.type, kTagQVSD);
        ASSERT_NE(item, nullptr) << kind.name;
        EXPECT_EQ(item->typeNumber(), kind.type);
        EXPECT_EQ(item->tag(), kTagQVSD);
        EXPECT_STREQ(item->typeName(), kind.name);
        EXPECT_TRUE(item->isKindOf(kind.type, kTagQVSD));
        EXPECT_TRUE(item->isKindOf(kTypeItem, kTagQVSD));
        EXPECT_EQ(item->isKindOf(kind.type, 0x51565A34), false);
    }
    EXPECT_TRUE(factory.create(kTypePictureItem, kTagQVSD)->isKindOf(kTypeBinaryChunkItem, kTagQVSD));
    EXPECT_TRUE(factory.create(kTypeAppSpecific, kTagQVSD)->isKindOf(kTypeSubtreeItem, kTagQVSD));
    EXPECT_FALSE(factory.create(kTypeBank, kTagQVSD)->isKindOf(kTypePreset, kTagQVSD));

    const FrameHeader unknown { 80, 0x58585858, 7, 1 };
    const FrameHeader plain { 24, kTagQVSD, kTypeItem, 1 };
    auto head = [](uint32_t type) { return FrameHeader { 60, kTagQVSD, type, 1 }; };
    struct Generic {
        FrameHeaderList heads;
        const char* name;
    };
    // The unknown first head gives the generic item its tag and type; the heads behind it choose
    // the base. A preset wins over a bank in either order, a picture falls back to the binary
    // chunk and an AppSpecific to the subtree, and with only the plain head left the result is a
    // GenericItem.
    const Generic generics[] = {
        { { unknown, head(kTypeBank), head(kTypePreset), plain }, "GenericPreset" },
        { { unknown, head(kTypePreset), head(kTypeBank), plain }, "GenericPreset" },
        { { unknown, plain }, "GenericItem" },
        { { unknown, head(kTypePictureItem), head(kTypeBinaryChunkItem), plain }, "GenericBinaryChunkItem" },
        { { unknown, head(kTypeAppSpecific), head(kTypeSubtreeItem), plain }, "GenericSubtreeItem" },
    };
    for (const Generic& g : generics) {
        const auto item = factory.createGeneric(g.heads);
        ASSERT_NE(item, nullptr);
        EXPECT_STREQ(item->typeName(), g.name);
        EXPECT_EQ(item->tag(), 0x58585858u);
        EXPECT_EQ(item->typeNumber(), 7u);
        EXPECT_TRUE(item->isKindOf(7, 0x58585858));
    }
    GenericItem<Bank> empty({});
    EXPECT_EQ(empty.tag(), 0u);
    EXPECT_EQ(empty.typeNumber(), 0u);
    EXPECT_TRUE(empty.isKindOf(kTypeBank, kTagQVSD));
    // The base ItemFactory does not know presets, so even a list with a preset head ends in a
    // GenericItem. The richer choice above belongs to RepositoryFactory.
    EXPECT_STREQ(
        ItemFactory().createGeneric({ unknown, head(kTypePreset), plain })->typeName(), "GenericItem");
    EXPECT_NE(ItemFactory().create(kTypeItem, kTagQVSD), nullptr);
    EXPECT_EQ(ItemFactory().create(kTypeBank, kTagQVSD), nullptr);
}

TEST_F(ItemModel, IteratorsSearchBreadthFirst)
{
    Item a;
    Item* b = a.addChild(kTypeItem, kTagQVSD);
    Item* c = a.addChild(kTypeBank, kTagQVSD);
    Item* d = b->addChild(kTypeItem, kTagQVSD);
    Item* presets = c->childWithKey(0);

    std::vector<Item*> seen;
    // The braces matter: with parentheses, it(HItem(&a)) would declare a function with a parameter
    // named a. The iterator already stands on its first result when built, so current() is read
    // before next().
    for (ItemIterator<HItem> it { HItem(&a) }; !it.current().isEmpty(); it.next())
        seen.push_back(it.current().get());
    EXPECT_EQ(seen, (std::vector<Item*> { b, c, d, presets }));

    seen.clear();
    for (ItemIterator<HItem> it(HItem(&a), 1); !it.current().isEmpty(); it.next())
        seen.push_back(it.current().get());
    EXPECT_EQ(seen, (std::vector<Item*> { b, c }));
    EXPECT_TRUE(ItemIterator<HItem>(HItem(&a), 0).current().isEmpty());

    // The start item is never a result, even of the wanted kind.
    EXPECT_EQ(ItemIterator<SoundH<Bank>>(HItem(c)).current().get(), nullptr);
    ItemIterator<SoundH<Bank>> banks { HItem(&a) };
    EXPECT_EQ(banks.current().kind(), c);
    EXPECT_EQ(ItemIterator<SoundH<PresetContainer>>(HItem(&a)).current().get(), presets);
    EXPECT_TRUE(SoundH<Bank>(b).isEmpty());
    EXPECT_TRUE(SoundH<Bank>(nullptr).isEmpty());
}

} // namespace
} // namespace soundtest
