// Each kind's own fields on the stream: their bytes, the read rules of the
// lists and the audio block, damaged counts, failing storages, and a tree of
// every kind written, read and written again.

#include "sound/qvsound/audio_sample_item.h"
#include "sound/qvsound/chunk_items.h"
#include "sound/qvsound/container_items.h"
#include "sound/qvsound/controller_assignments.h"
#include "sound/qvsound/generic_item.h"
#include "sound/qvsound/preset.h"
#include "sound/qvsound/reference_items.h"
#include "sound/qvsound/repository.h"
#include "sound/qvsound/sound_info_item.h"
#include "sound/qvsound/subtree_item.h"

#include "varave/abcore/audio_block.h"

#include "testsupport/python_oracle.h"

#include "sound_test_support.h"

#include <set>
#include <sstream>

namespace soundtest {
namespace {

using qv::commons::VersionNumber;

class Payloads : public SoundTest { };

constexpr uint32_t kTagQVZ4 = 0x51565A34;
// Where a kind's own fields start in a record whose frame sits on the plain
// item's: record head, frame head, plain frame, ownVersion.
constexpr size_t kOwnFieldsAt = 40 + 20 + 24 + 4;

// The context is new for each record, so nothing carries over from an earlier write. EXPECT is
// used because gtest's ASSERT macros return without a value and cannot stand in a function that
// returns a string.
std::string written(Item& item)
{
    Buffer out;
    WriteContext context;
    EXPECT_EQ(writeRecord(item, out, context), Result(Result::ok));
    return out.bytes();
}

// A kind of the program's own under its own tag: a preset with one word more.
class TestPatch : public ItemKind<TestPatch, Preset> {
public:
    static constexpr uint32_t kType = 3;
    static constexpr uint32_t kTag = kTagQVZ4;
    static constexpr const char* kName = "TestPatch";

    uint32_t tag() const override { return kTag; }
    Result write(GP::Stream& stream, WriteContext& context) override
    {
        // The frame writer comes before the base call, so that this kind's frame encloses the
        // preset's. It has to stay alive until the own fields are written.
        ItemFrameWriter frame(stream, kTag, kType);
        const Result base = Preset::write(stream, context);
        if (!base.isOk())
            return base;
        // The 1 is the version of these fields. read() picks up only extra in its callback, since
        // readKindFrame has dealt with the version by then.
        return writeU32(stream, 1) && writeU32(stream, extra) ? Result::ok : Result::badData;
    }
    Result read(GP::Stream& stream, ReadContext& context) override
    {
        // The first callback reads the base part, the second this kind's own fields, in the order
        // in which write() put them.
        return readKindFrame(
            stream, context, [&] { return Preset::read(stream, context); },
            [&] { return readU32(stream, context, extra); });
    }

    uint32_t extra = 0;
};

class TestFactory : public RepositoryFactory {
public:
    std::unique_ptr<Item> create(uint32_t typeNumber, uint32_t tag) override
    {
        // Only the exact pair of type and tag is taken here; the rest goes on to the base class,
        // so the built-in kinds still work with this factory installed.
        if (typeNumber == TestPatch::kType && tag == kTagQVZ4)
            return std::make_unique<TestPatch>();
        return RepositoryFactory::create(typeNumber, tag);
    }
};

void fill(BinaryChunk& chunk, const std::string& bytes)
{
    // The write stream has to be ended once the bytes are in. The chunk is then complete without a
    // size set by hand.
    chunk.openWriteStream(false).storage()->write(bytes.data(), bytes.size());
    chunk.endWriteStream();
}

void fillAudio(AB::AudioBlock& block, const std::vector<std::vector<float>>& channels)
{
    // The frame count comes from the first channel, so there must be at least one channel and none
    // may be longer than the first, or std::copy would run past its buffer.
    block.allocate(uint32_t(channels.size()), uint32_t(channels[0].size()));
    for (size_t c = 0; c < channels.size(); ++c)
        std::copy(channels[c].begin(), channels[c].end(), block.channels[c]);
}

TEST_F(Payloads, PresetAndRootFields)
{
    Preset preset;
    preset.factoryFlag = true;
    preset.authoringApplication = { 2, VersionNumber(5, 6, 6, 16) };
    const std::string bytes = written(preset);
    // The flag is written 0; the version is a versioned text of four parts.
    const std::string frame
        = frameOf(kTypePreset, plainFrame(), std::string(1, '\0') + u32(2) + u32(1) + text("5.6.6.16"));
    EXPECT_EQ(bytes.substr(40, frame.size()), frame);

    // A read takes the byte it finds.
    std::string flagged = bytes;
    flagged[kOwnFieldsAt] = 7;
    Preset read;
    ASSERT_EQ(readAlone(read, flagged), Result(Result::ok));
    EXPECT_TRUE(read.factoryFlag);
    EXPECT_EQ(read.authoringApplication.applicationId, 2u);
    EXPECT_EQ(VersionNumber::toString(read.authoringApplication.version, 4), "5.6.6.16");
    std::string badVersionWord = bytes;
    // The version word follows the flag byte and the four bytes of the application id, hence
    // offset 5. Changing its low byte turns the 1 into a 2, which the reader refuses.
    badVersionWord[kOwnFieldsAt + 5] = 2;
    EXPECT_EQ(readAlone(read, badVersionWord), Result(Result::badData));

    // A root keeps the layer version it was written by until written again.
    Repository repository;
    Buffer out;
    ASSERT_EQ(repository.write(out), Result(Result::ok));
    std::string old = out.bytes();
    // A repository starts with the root's record, so the same offset reaches the root's first own
    // field, the library version.
    old.replace(kOwnFieldsAt, 4, u32(0x106003));
    Repository reread;
    Reader in(old);
    ASSERT_EQ(reread.read(in), Result(Result::ok));
    EXPECT_EQ(reread.root()->libraryVersion, 0x106003u);
    Buffer again;
    ASSERT_EQ(reread.write(again), Result(Result::ok));
    EXPECT_EQ(again.bytes().substr(kOwnFieldsAt, 4), u32(0x10700E));
}

TEST_F(Payloads, PresetWithAnExtraBaseFrameReadsItsOwnFields)
{
    // A foreign frame sits between the preset and the plain item. The reader has to step over its
    // content and still find the preset's fields behind it. It takes 52 bytes: head 20, plain
    // frame 24, version 4 and junk 4. Rewriting leaves only the 24, so the record shrinks by 28.
    const std::string extra = frameOf(999, plainFrame(), "junk", 0x58585858);
    const std::string own = std::string(1, '\1') + u32(4) + u32(1) + text("1.2.3.4");
    const std::string bytes = recordOf(frameOf(kTypePreset, extra, own));
    Preset preset;
    ASSERT_EQ(readAlone(preset, bytes), Result(Result::ok));
    EXPECT_TRUE(preset.factoryFlag);
    EXPECT_EQ(preset.authoringApplication.applicationId, 4u);
    EXPECT_EQ(VersionNumber::toString(preset.authoringApplication.version, 4), "1.2.3.4");
    EXPECT_TRUE(preset.isDataLoaded());
    // Written again with the plain frame in its place.
    EXPECT_EQ(written(preset).size(), bytes.size() - (extra.size() - 24));
}

TEST_F(Payloads, AudioSamples)
{
    AudioSampleItem sample;
    sample.sampleRate = 48000;
    fillAudio(sample.audio(), { { 0.5f, -0.25f, 1.0f }, { 2.0f, -3.0f, 0.125f } });
    const std::string bytes = written(sample);
    // The rate, then 12 bytes of counts and 24 of samples, channel 0 first.
    EXPECT_EQ(bytes.substr(40, 8), u64(20 + 24 + 4 + 4 + 12 + 24));
    // Python reads the bytes independently from offset 88, where the own fields start: the rate,
    // block version 1, then 3 frames before 2 channels, and the samples channel by channel, not
    // interleaved.
    const auto floats = zt::pythonMap("    import struct\n"
                                      "    return repr(struct.unpack_from('<4I6f', b, 88)).encode()\n",
        { bytes });
    ASSERT_EQ(floats.size(), 1u);
    EXPECT_EQ(floats[0], "(48000, 1, 3, 2, 0.5, -0.25, 1.0, 2.0, -3.0, 0.125)");

    AudioSampleItem read;
    ASSERT_EQ(readAlone(read, bytes), Result(Result::ok));
    EXPECT_EQ(read.sampleRate, 48000u);
    ASSERT_EQ(read.audio().channelCount, 2u);
    ASSERT_EQ(read.audio().frames, 3u);
    EXPECT_EQ(read.audio().channels[1][1], -3.0f);

    // A block record of another version keeps the block and reads fine.
    const std::string version2 = frameOf(kTypeAudioSampleItem, plainFrame(), u32(44100) + u32(2));
    Reader in(version2);
    ReadContext context;
    // This reads a bare frame without a record around it, so the end that a record would have
    // supplied is set by hand.
    context.recordEnd = version2.size();
    ASSERT_EQ(read.read(in, context), Result(Result::ok));
    EXPECT_EQ(read.sampleRate, 44100u);
    EXPECT_EQ(read.audio().frames, 3u);
    EXPECT_EQ(read.audio().channels[0][2], 1.0f);

    // Counts promising more samples than the record holds: 8, block and rate untouched.
    for (uint32_t channels : { 2u, 512u, 513u }) {
        // 0x40000000 frames of four bytes make exactly 2^32 bytes per channel. A size calculated
        // in 32 bits would wrap to 0 for 2, 512 and 513 channels alike and seem to fit the four
        // bytes present, so the check must not wrap.
        const std::string damaged = recordOf(frameOf(kTypeAudioSampleItem, plainFrame(),
            u32(22050) + u32(1) + u32(0x40000000) + u32(channels) + f32(1)));
        EXPECT_EQ(readAlone(read, damaged), Result(Result::badData)) << channels;
        // The refused record carries a rate of 22050. The old rate stays, so a new one may be
        // stored only once the block has been accepted.
        EXPECT_EQ(read.sampleRate, 44100u);
        EXPECT_EQ(read.audio().frames, 3u);
    }
}

// The version stands first, and an assignment with a version of 2 is refused. The last word is the
// host index.
std::string assignmentBytes(uint32_t version, const std::string& name)
{
    return u32(version) + text(name) + f32(0.0f) + f32(1.0f) + u32(1) + u32(2);
}

std::string entryBytes(uint32_t version, const std::string& name)
{
    return u32(version) + text(name) + text("") + f32(0.0f) + f32(1.0f) + f32(2.0f);
}

TEST_F(Payloads, ListsKeepWhatWasReadBeforeARefusal)
{
    // Groups append; a group with a refusing assignment is dropped whole.
    const std::string first = u32(1) + u32(1) + text("A") + assignmentBytes(1, "a1");
    const std::string second
        = u32(1) + u32(2) + text("B") + assignmentBytes(1, "b1") + assignmentBytes(2, "b2");
    ControllerAssignments assignments;
    assignments.list().groups.push_back({ "kept", {} });
    const std::string groups
        = recordOf(frameOf(kTypeControllerAssignments, plainFrame(), u32(1) + u32(2) + first + second));
    EXPECT_EQ(readAlone(assignments, groups), Result(Result::badData));
    ASSERT_EQ(assignments.list().groups.size(), 2u);
    EXPECT_EQ(assignments.list().groups[0].name, "kept");
    EXPECT_EQ(assignments.list().groups[1].name, "A");
    EXPECT_EQ(assignments.list().groups[1].assignments[0].hostIndex, 2u);

    // Written in order, read back into a fresh item.
    const std::string bytes = written(assignments);
    // The head spells out the order: list version and group count, then for each group its
    // version, its number of assignments and its name. The count stands before the name.
    const std::string head = u32(1) + u32(2) + u32(1) + u32(0) + text("kept") + u32(1) + u32(1) + text("A");
    EXPECT_EQ(bytes.substr(kOwnFieldsAt, head.size()), head);
    ControllerAssignments fresh;
    ASSERT_EQ(readAlone(fresh, bytes), Result(Result::ok));
    ASSERT_EQ(fresh.list().groups.size(), 2u);
    EXPECT_EQ(fresh.list().groups[1].assignments[0].name, "a1");

    // Automation reading empties the list first; a refusing entry ends it.
    AutomationParameters automation;
    // None of these five entries survives. The stream promises three: e1 is read, e2 has version 2
    // and ends the reading, and e3 is not reached although it is valid, so one entry remains.
    automation.entries().resize(5);
    const std::string entries = recordOf(frameOf(kTypeAutomationParameters, plainFrame(),
        u32(3) + entryBytes(1, "e1") + entryBytes(2, "e2") + entryBytes(1, "e3")));
    EXPECT_EQ(readAlone(automation, entries), Result(Result::badData));
    ASSERT_EQ(automation.entries().size(), 1u);
    EXPECT_EQ(automation.entries()[0].text1, "e1");
    EXPECT_EQ(automation.entries()[0].value3, 2.0f);

    // An entry made empty stores the smallest normal and the largest finite float.
    AutomationParameters made;
    made.entries().resize(1);
    // substr without a length runs to the end of the record, so the 1 and 0 after the three floats
    // follow the item's fields and are not part of the entry; entryBytes ends with its third
    // float.
    EXPECT_EQ(written(made).substr(kOwnFieldsAt),
        u32(1) + u32(1) + text("") + text("") + u32(0x00800000) + u32(0x7F7FFFFF) + u32(0x00800000) + u32(1)
            + u32(0));
}

TEST_F(Payloads, DamagedCountsAreBoundedByTheBytesLeft)
{
    // This is the part of a sound info in front of its first count, with empty texts. The leading
    // 2 is its version; one row below replaces it with 1 and expects badVersion.
    const std::string infoHead = u32(2) + u32(1) + u32(0) + text("") + text("") + text("") + text("")
        + text("") + std::string(24, '\xFF') + u32(0);
    struct Case {
        uint32_t type;
        std::string own;
        Result::Code code;
    };
    // Apart from the badVersion row, each row is readable up to one damaged count. In the sound
    // info rows the counts before it are small, so that reading gets that far. A count has to be
    // measured against the bytes left before it sizes anything, or 0xFFFFFFFF would ask for over
    // four billion elements.
    const Case cases[] = {
        { kTypeControllerAssignments, u32(1) + u32(0xFFFFFFFF), Result::badData },
        { kTypeControllerAssignments, u32(1) + u32(1) + u32(1) + u32(0xFFFFFFFF) + text("g"),
            Result::badData },
        { kTypeAutomationParameters, u32(0xFFFFFFFF), Result::badData },
        { kTypeAutomationParameters, u32(1) + u32(1) + u32(0x7FFFFFFF) + std::string(24, '\0'),
            Result::badData },
        { kTypeBinaryChunkItem, u32(1) + u64(uint64_t(1) << 62) + u32(0), Result::badData },
        { kTypePresetChunkItem, u32(1) + u32(1) + u64(~uint64_t(0)) + u32(0) + u32(0), Result::badData },
        { kTypeSoundInfoItem, infoHead + u32(0xFFFFFFFF), Result::badData },
        { kTypeSoundInfoItem, infoHead + u32(1) + u32(0xFFFFFFFF), Result::badData },
        { kTypeSoundInfoItem, infoHead + u32(1) + u32(0) + u32(0xFFFFFFFF), Result::badData },
        { kTypeSoundInfoItem, infoHead + u32(1) + u32(0) + u32(0) + u32(0x80000000), Result::badData },
        { kTypeSoundInfoItem, infoHead + u32(1) + u32(0) + u32(0) + u32(0) + u32(0x10000000),
            Result::badData },
        { kTypeSoundInfoItem, u32(1) + infoHead.substr(4), Result::badVersion },
        { kTypeExternalFileReference, u32(1) + u32(1) + u32(0x40000000), Result::badData },
    };
    for (const Case& c : cases) {
        const auto item = defaultItemFactory()->create(c.type, kTagQVSD);
        EXPECT_EQ(readAlone(*item, recordOf(frameOf(c.type, plainFrame(), c.own))), Result(c.code))
            << c.type << " " << zt::toHex(c.own);
    }
}

TEST_F(Payloads, AFailingStorageFailsTheWrite)
{
    Module module;
    module.word = 9;
    module.authoringApplication = { 2, VersionNumber(5, 6, 6, 16) };
    const std::string whole = written(module);
    // A module has no flag byte, so its own fields start with the application id. The 32 bytes are
    // the id with 4, the version word with 4, the text with 20 and word with 4.
    EXPECT_EQ(whole.substr(kOwnFieldsAt, 4 + 8 + 16 + 4), u32(2) + u32(1) + text("5.6.6.16") + u32(9));
    Module read;
    ASSERT_EQ(readAlone(read, whole), Result(Result::ok));
    EXPECT_EQ(read.word, 9u);
    EXPECT_EQ(read.authoringApplication.applicationId, 2u);

    // A storage that takes only the first `room` bytes, for every room short
    // of the whole record (a full disk): never success.
    for (size_t room = 0; room < whole.size(); ++room) {
        // The buffer is declared before the stream because the stream writes straight into it. It
        // cannot grow, so each length from 0 to one byte short cuts the write off at another
        // place, heads and sizes included.
        std::string space(room, '\0');
        GP::MemoryStream out;
        out.memoryStorage().openExternal(GP::kModeReadWrite, space.data(), space.size());
        WriteContext context;
        EXPECT_EQ(writeRecord(module, out, context), Result(Result::badData)) << room;
    }
}

// Root > bank container > bank > preset (sound info, assignments, chunk);
// module bank > module; resources with a picture, a binary and a sample; an
// external and an internal reference; automation; a packed subtree; an
// AppSpecific holding the test kind and a plain item.
void buildEveryKind(Repository& repository)
{
    // The installed factory has to know TestPatch before this runs: addChild returns null for a
    // kind it cannot create, and the results are used unchecked. The tree owns the items; the
    // pointers serve only to fill them.
    Item& root = *repository.root();
    auto* banks = static_cast<BankContainer*>(root.addChild(kTypeBankContainer, kTagQVSD));
    banks->setWord(3);
    Bank* bank = banks->createBank();
    bank->setName("Keys");
    Preset* preset = bank->createPreset();
    preset->authoringApplication = { 2, VersionNumber(5, 6, 6, 16) };
    SoundInfoData info;
    info.name = "Grand";
    info.author = "Zantrel";
    info.setBankPath({ "Zantrel", "Pianos" });
    info.setDeviceTypeFlags(kDeviceInstrument);
    info.categories["Piano/Keys"]["Grand Piano"].insert("Bright");
    // A category with nothing below it and a backslash in its name: two cases that a writer could
    // lose.
    info.categories["Own \\ Type"];
    info.modes = { "Sample-based", "wobbly" };
    info.properties["mic"] = "close";
    info.soundType = kSoundTypeInstrument;
    info.tempo = 120.5f;
    info.tempoTenths = 1205;
    info.numInputs = 2;
    preset->setSoundInfo(info);
    ControllerAssignmentList list;
    list.groups.push_back(
        { "Macros", { { "Cutoff", 0.0f, 1.0f, 1, 74 }, { kAutoNameMarker, -1.0f, 0.5f, 2, 7 } } });
    preset->setControllerAssignments(list);
    fill(*preset->presetChunk(), "serialised patch");

    auto* modules = static_cast<ModuleBank*>(root.addChild(kTypeModuleBank, kTagQVSD));
    modules->setName("Effects");
    auto* module = static_cast<Module*>(modules->addChild(kTypeModule, kTagQVSD));
    module->word = 9;
    // The chunk item sits one level down, at the first position of the child with key 1, which the
    // module's constructor made.
    fill(static_cast<BinaryChunkItem*>(module->childWithKey(1)->childAt(0))->chunk(), "module data");

    Item* resources = root.addChild(kTypeResources, kTagQVSD);
    auto* picture = static_cast<PictureItem*>(resources->addChild(kTypePictureItem, kTagQVSD));
    picture->imageType = 3;
    picture->fileName = GP::FileName("/lib/pictures/wallpaper.png");
    fill(picture->chunk(), "\x89PNG");
    fill(static_cast<BinaryChunkItem*>(resources->addChild(kTypeBinaryChunkItem, kTagQVSD))->chunk(), "blob");
    auto* sample = static_cast<AudioSampleItem*>(resources->addChild(kTypeAudioSampleItem, kTagQVSD));
    sample->sampleRate = 44100;
    fillAudio(sample->audio(), { { 0.5f, 0.25f, 0.0f }, { -1.0f, 1.0f, 0.75f } });

    auto* external = static_cast<ExternalFileReference*>(root.addChild(kTypeExternalFileReference, kTagQVSD));
    external->reference.kind = FileReference::kFileUrl;
    external->reference.path = "file:///lib/samples/kick.wav";
    auto* internal = static_cast<InternalResourceReferenceItem*>(
        root.addChild(kTypeInternalResourceReferenceItem, kTagQVSD));
    internal->resourceType = -2;
    internal->refId = 5;
    auto* automation = static_cast<AutomationParameters*>(root.addChild(kTypeAutomationParameters, kTagQVSD));
    // Entry 0 keeps its defaults, the smallest normal and the largest finite float, so the
    // extremes make the round trip next to ordinary values.
    automation->entries().resize(2);
    automation->entries()[1] = { "Volume", "dB", -6.0f, 0.0f, 1.0f };

    auto* packed = static_cast<SubtreeItem*>(root.addChild(kTypeSubtreeItem, kTagQVSD));
    static_cast<Bank*>(packed->addChild(kTypeBank, kTagQVSD))->setName("hidden");
    packed->hideChildren();

    Item* app = root.addChild(kTypeAppSpecific, kTagQVSD);
    auto* patch = static_cast<TestPatch*>(app->addChild(TestPatch::kType, kTagQVZ4));
    patch->extra = 0xABCD;
    fill(*patch->presetChunk(), "own kind's patch");
    app->addChild(kTypeItem, kTagQVSD);
}

TEST_F(Payloads, ATreeOfEveryKindRoundTripsByteForByte)
{
    TestFactory factory;
    // The factory is in place before the repository is built, because items ask the installed one
    // for their default children and addChild needs it for the test kind.
    setItemFactory(&factory);
    Repository repository;
    buildEveryKind(repository);
    Buffer out;
    ASSERT_EQ(repository.write(out), Result(Result::ok));
    const std::string bytes = out.bytes();

    // The walker checks every size and sees every kind.
    const std::string report = walk(bytes);
    ASSERT_NE(report.find("ok "), std::string::npos) << report;
    std::set<uint32_t> types;
    std::istringstream lines(report);
    // The report is taken apart three words at a time: depth, type and size. The line that starts
    // with ok carries no type and is left out.
    for (std::string depth, type, size; lines >> depth >> type >> size;) {
        if (depth != "ok")
            types.insert(uint32_t(std::stoul(type)));
    }
    // These are the kinds of the table in ItemModel's factory test plus 3, the test kind. A new
    // kind is covered only when it is added both here and to buildEveryKind.
    for (uint32_t type : { 1, 3, 100, 101, 102, 103, 104, 108, 109, 110, 111, 112, 113, 114, 115, 117, 118,
             120, 121, 122, 123 })
        EXPECT_EQ(types.count(type), 1u) << type;

    Repository copy;
    Reader in(bytes);
    ASSERT_EQ(copy.read(in), Result(Result::ok));
    Buffer again;
    ASSERT_EQ(copy.write(again), Result(Result::ok));
    EXPECT_EQ(again.bytes(), bytes);
    const ItemIterator<SoundH<TestPatch>> found(copy.rootHandle());
    ASSERT_NE(found.current().kind(), nullptr);
    EXPECT_EQ(found.current().kind()->extra, 0xABCDu);
    const ItemIterator<SoundH<PictureItem>> picture(copy.rootHandle());
    ASSERT_NE(picture.current().kind(), nullptr);
    EXPECT_EQ(picture.current().kind()->fileName.fullPath(), "/lib/pictures/wallpaper.png");

    // A reader that does not know the test kind keeps it as a generic preset
    // and writes the same bytes.
    setItemFactory(defaultItemFactory());
    Repository generic;
    Reader plain(bytes);
    ASSERT_EQ(generic.read(plain), Result(Result::ok));
    // The patch's outer frame has a tag the default factory does not know and the next one is a
    // preset's, so it becomes a GenericPreset. Its extra word means nothing to this reader but has
    // to be kept as it was, or the third set of bytes would differ.
    bool sawGeneric = false;
    for (ItemIterator<HItem> it(generic.rootHandle()); !it.current().isEmpty(); it.next())
        sawGeneric = sawGeneric || std::string(it.current().get()->typeName()) == "GenericPreset";
    EXPECT_TRUE(sawGeneric);
    Buffer third;
    ASSERT_EQ(generic.write(third), Result(Result::ok));
    EXPECT_EQ(third.bytes(), bytes);
}

} // namespace
} // namespace soundtest
