// Item descriptions: the key/value pairs each kind appends, and the fields
// each kind reads back from such a list.

#include "sound/qvsound/audio_sample_item.h"
#include "sound/qvsound/chunk_items.h"
#include "sound/qvsound/container_items.h"
#include "sound/qvsound/controller_assignments.h"
#include "sound/qvsound/description_list.h"
#include "sound/qvsound/generic_item.h"
#include "sound/qvsound/preset.h"
#include "sound/qvsound/reference_items.h"
#include "sound/qvsound/repository_root.h"
#include "sound/qvsound/sound_info_item.h"
#include "sound/qvsound/sound_info_record.h"
#include "sound/qvsound/subtree_item.h"

#include "varave/abcore/audio_block.h"

#include "sound_test_support.h"

namespace soundtest {
namespace {

using qv::commons::VersionNumber;
using Entries = std::vector<DescriptionList::Entry>;

class Descriptions : public SoundTest { };

// Describes into a fresh list, so the entries come from this one item, in the order it appended
// them.
Entries describe(const Item& item)
{
    DescriptionList list;
    item.describe(list);
    return list.entries();
}

DescriptionList listOf(const Entries& entries)
{
    DescriptionList list;
    // Keys may repeat. The pairs are appended in the order given, which the checks for the first
    // entry winning rely on.
    for (const auto& [key, value] : entries)
        list.append(key, value);
    return list;
}

TEST_F(Descriptions, ValueTexts)
{
    DescriptionList list;
    list.appendFloat("half", 0.5f);
    list.appendFloat("one", 1.0f);
    list.appendFloat("big", 127.0f);
    // Floats come out with six significant digits and no trailing zeros: one third gives
    // "0.333333" and this value "1.17549e-38". A float text therefore need not read back to the
    // same value.
    list.appendFloat("tiny", 1.17549435e-38f);
    list.appendFloat("third", 1.0f / 3.0f);
    list.appendBool("no", false);
    list.appendInt32("negative", -3);
    // 1ull << 40 is 1099511627776, which does not fit in 32 bits, so a narrowing on the way to the
    // text would show.
    list.appendUInt64("wide", 1ull << 40);
    list.appendNone("none");
    EXPECT_EQ(list.entries(),
        (Entries { { "half", "0.5" }, { "one", "1" }, { "big", "127" }, { "tiny", "1.17549e-38" },
            { "third", "0.333333" }, { "no", "0" }, { "negative", "-3" }, { "wide", "1099511627776" },
            { "none", "" } }));

    Uuid identity;
    identity.data1 = 1;
    identity.data2 = 2;
    identity.data3 = 3;
    // The trailing bytes become 4 to 11, so the eleven parts of the text all differ and a swapped
    // or skipped part is noticed.
    for (uint8_t i = 0; i < 8; ++i)
        identity.data4[i] = uint8_t(4 + i);
    EXPECT_EQ(identityText(identity), "1 2 3 4 5 6 7 8 9 10 11");

    // Lookups take the first entry; a number is stored only when it parses.
    const DescriptionList twice = listOf({ { "n", "12" }, { "n", "13" }, { "bad", "x1" } });
    uint32_t n = 0;
    EXPECT_TRUE(findUInt32(twice, "n", n));
    EXPECT_EQ(n, 12u);
    // The result tells that the key is present, not that its number parsed: "x1" gives true and
    // leaves n at 12.
    EXPECT_TRUE(findUInt32(twice, "bad", n));
    EXPECT_EQ(n, 12u);
    std::string text = "kept";
    EXPECT_FALSE(findText(twice, "missing", text));
    EXPECT_EQ(text, "kept");
}

TEST_F(Descriptions, WhatEachKindDescribes)
{
    Bank bank;
    // An unloaded bank adds no entry at all, which differs from a loaded bank without a name: that
    // one has the key with an empty value.
    bank.setDataNotLoaded(true);
    EXPECT_EQ(describe(bank), Entries {});
    bank.setDataNotLoaded(false);
    EXPECT_EQ(describe(bank), (Entries { { "bankname", "" } }));

    Preset preset;
    // A new preset takes the current application as its author, so a fixed one is set here to make
    // the expected texts independent of how the layer was started.
    preset.authoringApplication = { 2, VersionNumber(5, 6, 6, 16) };
    const Entries presetKeys
        = { { "qv_factory_flag", "0" }, { "authoring-app", "2" }, { "authoring-app-version", "5.6.6.16" } };
    EXPECT_EQ(describe(preset), presetKeys);

    // The expected size entry is "0" although this header says 80, so the entry does not come from
    // the header's size.
    const FrameHeader unknown { 80, 0x58585858, 7, 1 };
    const FrameHeader plain { 24, kTagQVSD, kTypeItem, 1 };
    EXPECT_EQ(describe(GenericItem<Item>({ unknown, plain })), (Entries { { "generic-item-size", "0" } }));
    // With a known kind among the frames, the item appends that kind's entries after its own size
    // entry.
    GenericItem<Preset> genericPreset({ unknown, { 60, kTagQVSD, kTypePreset, 1 }, plain });
    genericPreset.authoringApplication = preset.authoringApplication;
    Entries expected = { { "generic-item-size", "0" } };
    expected.insert(expected.end(), presetKeys.begin(), presetKeys.end());
    EXPECT_EQ(describe(genericPreset), expected);

    RepositoryRoot root;
    EXPECT_EQ(describe(root),
        (Entries { { "qvsound-major-version", "1" }, { "qvsound-minor-version", "7" },
            { "qvsound-patch-version", "14" }, { "repository-magic", "0" }, { "repository-version", "0" },
            { "repository-type", "1" }, { "referenced-repository", "0,000,," } }));
    // The uuid entry is absent from the full list above, where the uuid is unset. One non-zero
    // part is enough to make it appear, as the last entry.
    root.referencedItemUuid.data1 = 1;
    EXPECT_EQ(
        describe(root).back(), (DescriptionList::Entry { "referenced-item-uuid", "1 0 0 0 0 0 0 0 0 0 0" }));

    ControllerAssignments assignments;
    // A key is made of group index, entry index and field, with nothing between the last two:
    // entry 1 of group 0 gives "ctrl-0-1host-idx". The empty group adds no entries but keeps its
    // index, so "h" appears as group 2. In the initialiser the client index stands before the host
    // index: 3, 74 becomes client 3 and host 74, and the host is described first.
    assignments.list().groups
        = { { "g", { { "Cutoff", 0.0f, 1.0f, 3, 74 }, { kAutoNameMarker, 0.5f, 2.0f, 0, 1 } } },
              { "empty", {} }, { "h", { { "", -1.0f, 127.0f, 5, 6 } } } };
    EXPECT_EQ(describe(assignments),
        (Entries { { "ctrl-0-0host-idx", "74" }, { "ctrl-0-0client-idx", "3" }, { "ctrl-0-0name", "Cutoff" },
            { "ctrl-0-0min", "0" }, { "ctrl-0-0max", "1" }, { "ctrl-0-1host-idx", "1" },
            { "ctrl-0-1client-idx", "0" }, { "ctrl-0-1name", "(autonaming)" }, { "ctrl-0-1min", "0.5" },
            { "ctrl-0-1max", "2" }, { "ctrl-2-0host-idx", "6" }, { "ctrl-2-0client-idx", "5" },
            { "ctrl-2-0name", "" }, { "ctrl-2-0min", "-1" }, { "ctrl-2-0max", "127" } }));

    PictureItem picture;
    picture.imageType = -1;
    picture.fileName = GP::FileName("/lib/a.png");
    picture.chunk().size = 9;
    EXPECT_EQ(describe(picture),
        (Entries { { "picture-type", "-1" }, { "filename", "/lib/a.png" }, { "binary-chunk-size", "9" } }));
    // Type and file name are still described without loaded data; the chunk size drops out, which
    // leaves two entries.
    picture.setDataNotLoaded(true);
    EXPECT_EQ(describe(picture).size(), 2u);
    PresetChunkItem chunkItem;
    EXPECT_EQ(describe(chunkItem), (Entries { { "binary-chunk-size", "0" } }));

    AudioSampleItem sample;
    sample.sampleRate = 44100;
    // Channels come first in the call, samples per channel second; the description lists them the
    // other way round.
    sample.audio().allocate(2, 10);
    EXPECT_EQ(describe(sample),
        (Entries { { "sample-rate", "44100" }, { "num-samples", "10" }, { "num-channels", "2" } }));

    Resources resources;
    // Children are counted by kind. The two pictures do not also count as generic binaries, which
    // stay at 1.
    resources.attachChild(new PictureItem);
    resources.attachChild(new PictureItem);
    resources.attachChild(new BinaryChunkItem);
    EXPECT_EQ(describe(resources),
        (Entries { { "num-samples", "0" }, { "num-pictures", "2" }, { "num-generic-binaries", "1" } }));

    // An unset refId is 4294967295, the largest uint32_t, and is written unsigned, while
    // resourceType keeps its sign.
    InternalResourceReferenceItem internal;
    internal.resourceType = -2;
    EXPECT_EQ(describe(internal), (Entries { { "resource-type", "-2" }, { "ref-id", "4294967295" } }));
    ExternalFileReference external;
    EXPECT_EQ(describe(external), (Entries { { "value", "0,000,," } }));

    AppSpecific app;
    app.addChild(kTypeBank, kTagQVSD);
    app.hideChildren();
    EXPECT_EQ(describe(app), (Entries { { "num-hidden-items", "1" } }));
    // These kinds add no entries of their own. The type is streamed into the message because the
    // loop would otherwise hide which one failed.
    for (uint32_t type : { kTypeItem, kTypeBankContainer, kTypePresetContainer, kTypeModuleBank,
             kTypeAutomationParameters, kTypeModule })
        EXPECT_EQ(describe(*defaultItemFactory()->create(type, kTagQVSD)), Entries {}) << type;
}

TEST_F(Descriptions, SoundInfoKeys)
{
    SoundInfoItem item;
    item.record.name = "Lead";
    item.record.setBankPath({ "Zantrel", "Synths" });
    item.record.setDeviceTypeFlags(kDeviceInstrument);
    // operator[] creates the category with an empty value; its key is what turns up as
    // "sound-info-attribute-1".
    item.record.categories["Synth Lead"];
    item.record.numOutputs = 2;
    SoundInfoRecord flat;
    flat.fromData(item.record);
    // Set on the flat record after the copy, so item does not have it. The later check that item
    // describes one entry less rests on this.
    flat.setUserSetAttribute("Synth Lead", "mine");
    DescriptionList list;
    flat.describe(list);
    const Entries& entries = list.entries();
    const Entries head = { { "sound-info-sound-info-version", "2" }, { "sound-info-major-version", "1" },
        { "sound-info-minor-version", "0" }, { "sound-info-sound-name", "Lead" }, { "sound-info-author", "" },
        { "sound-info-vendor", "" }, { "sound-info-comment", "" }, { "sound-info-icon", "" },
        { "sound-info-tempo", "0" }, { "sound-info-cpu-usage", "0" }, { "sound-info-mem-usage", "0" },
        { "sound-info-load-time", "0" }, { "sound-info-num-inputs", "" }, { "sound-info-num-outputs", "2" },
        { "sound-info-bank-path-1-item-1", "Zantrel" }, { "sound-info-bank-path-1-item-2", "Synths" },
        { "sound-info-attribute-1", "Synth Lead" }, { "sound-info-attribute-user-set-1", "mine" },
        { "sound-info-property-1-key", "\\@color" }, { "sound-info-property-1-value", "0" } };
    // Fatal on purpose: the next line cuts a prefix with iterators and would run past the end of a
    // shorter list.
    ASSERT_GE(entries.size(), head.size());
    EXPECT_EQ(Entries(entries.begin(), entries.begin() + std::ptrdiff_t(head.size())), head);
    // The last number shows that seven properties are described, although the test set none
    // itself.
    EXPECT_EQ(entries.back(), (DescriptionList::Entry { "sound-info-property-7-value", "0" }));

    // Applied onto an empty record, the description gives the same record.
    SoundInfoRecord applied;
    applied.applyDescription(list);
    EXPECT_EQ(applied.name, "Lead");
    // The unset count -1 is written as an empty text and has to come back as -1, not as 0.
    EXPECT_EQ(applied.numInputs, -1);
    EXPECT_EQ(applied.numOutputs, 2);
    EXPECT_EQ(applied.bankPath, flat.bankPath);
    EXPECT_EQ(applied.attributes, flat.attributes);
    EXPECT_EQ(applied.userSetAttributes, flat.userSetAttributes);
    EXPECT_EQ(applied.properties, flat.properties);
    // The kind stays 0 although the source item was flagged as an instrument, so applying a
    // description does not bring the kind along.
    EXPECT_EQ(applied.taxonomyKind, 0);

    // The item describes the same keys while loaded, nothing otherwise.
    EXPECT_EQ(describe(item).size(), entries.size() - 1);
    item.setDataNotLoaded(true);
    EXPECT_EQ(describe(item), Entries {});

    // The numbered loops stop at the first missing number; only three bank
    // items are taken; a present empty value erases a property.
    SoundInfoItem edited;
    // One property is to be erased and the other is not mentioned in the list, which tells merging
    // from replacing.
    edited.record.properties["keep"] = "1";
    edited.record.properties["drop"] = "1";
    edited.applyDescription(
        listOf({ { "sound-info-bank-path-1-item-1", "a" }, { "sound-info-bank-path-1-item-2", "b" },
            { "sound-info-bank-path-1-item-3", "c" }, { "sound-info-bank-path-1-item-4", "d" },
            { "sound-info-bank-path-1-item-6", "f" }, { "sound-info-attribute-1", "Drums" },
            { "sound-info-attribute-3", "Bass" }, { "sound-info-property-1-key", "drop" },
            { "sound-info-property-1-value", "" }, { "sound-info-property-2-key", "x" },
            { "sound-info-num-inputs", "4" }, { "sound-info-tempo", "1205" } }));
    EXPECT_EQ(edited.record.bankPath, (std::vector<std::string> { "a", "b", "c" }));
    EXPECT_EQ(edited.record.categories.count("Drums"), 0u); // the kind is 0: no taxonomy table
    // "Drums" is not kept among the unparsed words either. "Bass" is not reached, because
    // attribute 2 is missing before it.
    EXPECT_EQ(edited.record.unparsedAttributes, std::set<std::string> {});
    // Property 2 has a key but no value entry, so "x" is not added; an absent value differs from
    // an empty one.
    EXPECT_EQ(edited.record.properties, (std::map<std::string, std::string> { { "keep", "1" } }));
    EXPECT_EQ(edited.record.numInputs, 4);
    // The tempo text counts tenths: 1205 / 10 = 120.5.
    EXPECT_EQ(edited.record.tempo, 120.5f);
}

TEST_F(Descriptions, WhatEachKindReadsBack)
{
    Preset preset;
    preset.authoringApplication = { 7, VersionNumber(5, 6, 6, 16) };
    preset.factoryFlag = true;
    preset.applyDescription(DescriptionList());
    EXPECT_EQ(preset.authoringApplication.applicationId, 7u);
    EXPECT_EQ(VersionNumber::toString(preset.authoringApplication.version, 4), "0.0.0.0");
    EXPECT_FALSE(preset.authoringApplication.version.hasBuild());
    preset.applyDescription(listOf(
        { { "authoring-app", "9" }, { "authoring-app-version", "5.6.8.2" }, { "qv_factory_flag", "0" } }));
    EXPECT_EQ(preset.authoringApplication.applicationId, 9u);
    EXPECT_EQ(VersionNumber::toString(preset.authoringApplication.version, 4), "5.6.8.2");
    // The factory flag is described but not read back: the "0" in the list leaves it true.
    EXPECT_TRUE(preset.factoryFlag);

    RepositoryRoot root;
    root.repositoryMagic = 5;
    root.repositoryVersion = 6;
    root.applyDescription(DescriptionList());
    EXPECT_EQ(root.repositoryMagic, 5u);
    EXPECT_EQ(root.repositoryVersion, 6u);
    // A missing type sets 0, while magic and version keep their old values. This is not the
    // starting value either, since a new root describes its type as 1.
    EXPECT_EQ(root.repositoryType, 0u);
    root.applyDescription(listOf({ { "repository-type", "3" }, { "repository-magic", "x" } }));
    EXPECT_EQ(root.repositoryType, 3u);
    // "x" does not parse, so the magic keeps 5, just as if the key were missing.
    EXPECT_EQ(root.repositoryMagic, 5u);

    Bank bank;
    bank.applyDescription(listOf({ { "bankname", "first" }, { "bankname", "second" } }));
    EXPECT_EQ(bank.name(), "first");

    InternalResourceReferenceItem internal;
    internal.applyDescription(listOf({ { "resource-type", "12" }, { "ref-id", "3" } }));
    EXPECT_EQ(internal.resourceType, 12);
    EXPECT_EQ(internal.refId, 3u);

    // Subtrees hand the list to their hidden root; a generic item applies as
    // its known kind.
    GenericItem<Bank> generic(
        { { 80, 0x58585858, 7, 1 }, { 52, kTagQVSD, kTypeBank, 1 }, { 24, kTagQVSD, kTypeItem, 1 } });
    // The size entry in the list must not disturb the bank's own key, which is applied as for a
    // plain Bank.
    generic.applyDescription(listOf({ { "bankname", "kept as a bank" }, { "generic-item-size", "9" } }));
    EXPECT_EQ(generic.name(), "kept as a bank");
    AppSpecific app;
    app.applyDescription(listOf({ { "bankname", "x" } }));
    // The name went to the hidden root, which is not itself counted as a hidden item, so the count
    // stays 0.
    EXPECT_EQ(describe(app), (Entries { { "num-hidden-items", "0" } }));
}

} // namespace
} // namespace soundtest
