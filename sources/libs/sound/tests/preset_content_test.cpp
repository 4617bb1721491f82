// Data chunk bodies and a preset's content: the chunk's write and read
// streams, the accessors the patch code uses, and the savers' sequence.

#include "sound/qvsound/chunk_items.h"
#include "sound/qvsound/controller_assignments.h"
#include "sound/qvsound/handles.h"
#include "sound/qvsound/item_walk.h"
#include "sound/qvsound/preset.h"
#include "sound/qvsound/repository.h"
#include "sound/qvsound/sound_info_item.h"
#include "sound/qvsound/subtree_item.h"

#include "sound_test_support.h"

namespace soundtest {
namespace {

// Checks how a chunk's bytes pass through its write stream, its stored form and its read stream,
// and how a preset finds and fills the chunk it wraps. The helpers below fill a chunk, serialize
// it and read back what it holds, so most tests compare plain strings. A write stream has to be
// closed before the chunk's size is valid, and the size decides what a later write or read covers.
// The last test runs the full order: pack, set assignments and identity, stream the patch in,
// write the tree, read it into a second repository and compare.
class PresetContent : public SoundTest { };

// Serializes only the chunk's body, with no record or frame around it, so the expected strings
// start at the version word. It uses EXPECT because a gtest ASSERT cannot return from a function
// that yields a value.
std::string chunkBody(BinaryChunk& chunk)
{
    Buffer out;
    WriteContext context;
    EXPECT_TRUE(chunk.write(out, context));
    return out.bytes();
}

// Replaces the chunk's content: passing false discards what was there, and endWriteStream fixes
// the size. The ASSERT leaves only this helper, so a caller carries on after a failure here.
void fillChunk(BinaryChunk& chunk, const std::string& bytes)
{
    GP::Stream& stream = chunk.openWriteStream(false);
    stream.storage()->write(bytes.data(), bytes.size());
    ASSERT_TRUE(chunk.endWriteStream());
}

// Reads through the chunk's own stream rather than its raw pointer, taking exactly size bytes. A
// short read shows up as a count mismatch and leaves zero bytes at the end of the result.
std::string held(BinaryChunk& chunk)
{
    GP::Stream& stream = chunk.readStream(true);
    std::string bytes(chunk.size, '\0');
    EXPECT_EQ(stream.readBytes(bytes.data(), bytes.size()), chunk.size);
    return bytes;
}

// Hands every chunk's bytes to the walk's listener.
class ChunkListener : public WriteListener, public ReadListener {
public:
    // The item hooks stay empty, in one set for each context type, because these tests call chunks
    // directly and need just the byte hooks.
    void enterItem(Item*, WriteContext&) override { }
    void enterChildren(Item*, WriteContext&) override { }
    void leaveChildren(Item*, WriteContext&) override { }
    void leaveItem(Item*, WriteContext&) override { }
    void enterItem(Item*, ReadContext&) override { }
    void enterChildren(Item*, ReadContext&) override { }
    void leaveChildren(Item*, ReadContext&) override { }
    void leaveItem(Item*, ReadContext&) override { }
    // Answering true diverts the bytes in both directions: a write then asks writeChunkBytes for
    // content, and a read hands its content to readChunkBytes.
    bool takesChunkBytes() override { return true; }
    // The string goes out as a 4-byte length and three characters, hence 7. Any other count makes
    // the hook report failure.
    bool writeChunkBytes(GP::Stream& stream) override { return stream.writeString("xyz") == 7; }
    // Must consume exactly size bytes and returns false on a short read, since whatever follows
    // the chunk in the stream starts right after them.
    bool readChunkBytes(GP::Stream& stream, uint64_t size) override
    {
        taken.resize(size);
        return stream.readBytes(taken.data(), size) == size;
    }
    std::string taken;
};

TEST_F(PresetContent, ChunkBodies)
{
    BinaryChunk chunk;
    fillChunk(chunk, "abc");
    // A 4-byte version 1, an 8-byte count of 3, then the bytes themselves, all little-endian: 4 +
    // 8 + 3 = 15 bytes.
    EXPECT_EQ(zt::toHex(chunkBody(chunk)),
        "01000000"
        "0300000000000000"
        "616263");

    PresetChunk preset;
    fillChunk(preset, "abc");
    const std::string presetBody = chunkBody(preset);
    // The preset form puts its own version word in front of the plain chunk body and an extra word
    // behind it: 4 + 4 + 8 + 3 + 4 = 23 bytes.
    EXPECT_EQ(presetBody, u32(1) + u32(1) + u64(3) + "abc" + u32(0));
    EXPECT_EQ(presetBody.size(), 23u);

    // Read back: the bytes, the stored extra word, the stream left after them.
    Reader in(presetBody.substr(0, 19) + u32(77) + "tail");
    ReadContext context;
    PresetChunk read;
    ASSERT_TRUE(read.read(in, context));
    // The first 19 bytes end just after "abc"; the replaced extra word takes the next 4. Stopping
    // at 23 leaves "tail" for the next reader.
    EXPECT_EQ(in.position(), 23);
    EXPECT_EQ(read.extraWord, 77u);
    EXPECT_EQ(held(read), "abc");

    // An empty chunk: a zero count, and read back closed.
    BinaryChunk empty;
    EXPECT_EQ(chunkBody(empty), u32(1) + u64(0));
    Reader emptyIn(u32(1) + u64(0));
    BinaryChunk emptyRead;
    // Old content is put in first, so the checks below prove that reading a zero count drops it
    // instead of leaving it in place.
    fillChunk(emptyRead, "old");
    ASSERT_TRUE(emptyRead.read(emptyIn, context));
    EXPECT_EQ(emptyRead.size, 0u);
    EXPECT_FALSE(emptyRead.data().memoryStorage().isOpen());
    EXPECT_EQ(emptyRead.bytes(), nullptr);

    Reader version2(u32(2) + u64(0));
    // Version 2 is refused even though the rest of the body is well formed and empty, so the
    // version alone decides.
    EXPECT_FALSE(BinaryChunk().read(version2, context));
    Reader presetVersion2(u32(2) + u32(1) + u64(0) + u32(0));
    EXPECT_FALSE(PresetChunk().read(presetVersion2, context));
}

TEST_F(PresetContent, WriteStreams)
{
    BinaryChunk chunk;
    // Closing a stream that was never opened fails and leaves the size at 0.
    EXPECT_FALSE(chunk.endWriteStream());
    EXPECT_EQ(chunk.size, 0u);

    // The size is the position, not the highest byte written.
    GP::Stream& stream = chunk.openWriteStream(false);
    stream.storage()->write("0123456789", 10);
    // Ten bytes are written, then the position goes back to 4, so closing records 4 and the last
    // six bytes no longer count.
    stream.storage()->seek(int64_t(4), GP::kSeekStart);
    ASSERT_TRUE(chunk.endWriteStream());
    EXPECT_EQ(chunk.size, 4u);
    EXPECT_EQ(stream.byteOrder(), GP::Stream::kLittleEndian);

    // keep continues at the position; a fresh stream discards.
    fillChunk(chunk, "abc");
    // The position stands at 3 after "abc", so the two new bytes land behind it and closing gives
    // a size of 5.
    chunk.openWriteStream(true).storage()->write("de", 2);
    ASSERT_TRUE(chunk.endWriteStream());
    EXPECT_EQ(held(chunk), "abcde");
    chunk.openWriteStream(false).storage()->write("xy", 2);
    ASSERT_TRUE(chunk.endWriteStream());
    EXPECT_EQ(held(chunk), "xy");

    // Past its first 1024 bytes the buffer grows.
    const std::string big(5000, 'q');
    fillChunk(chunk, big);
    // Comparing all 5000 bytes also shows that growing the buffer keeps what was written before it
    // grew.
    EXPECT_EQ(held(chunk), big);

    PresetChunkItem item;
    item.chunk().extraWord = 5;
    fillChunk(item.chunk(), "abc");
    // Cloning an item carries over the extra word but not the content: the clone starts with size
    // 0 and no buffer, so whoever needs the bytes must fill it separately.
    const auto copy = item.clone();
    const PresetChunk& copied = static_cast<PresetChunkItem&>(*copy).chunk();
    EXPECT_EQ(copied.extraWord, 5u);
    EXPECT_EQ(copied.size, 0u);
    EXPECT_EQ(copied.bytes(), nullptr);
}

TEST_F(PresetContent, ChunksThatCannotBackTheirCountAreRefused)
{
    WriteContext writing;
    // A size beyond the bytes held: no count is written that no bytes follow.
    BinaryChunk unbacked;
    // The size is a plain field that can be set without any bytes behind it, which is why write
    // has to compare it with what is really held.
    unbacked.size = 3;
    Buffer out;
    EXPECT_FALSE(unbacked.write(out, writing));
    fillChunk(unbacked, "ab");
    // Two bytes are held and 4000 are claimed. The buffer exists this time, so checking merely
    // that it is open would not catch this.
    unbacked.size = 4000;
    EXPECT_FALSE(unbacked.write(out, writing));

    // A copy of a chunk whose bytes only its writer produced.
    BinaryChunk produced;
    produced.size = 3;
    produced.writer = [](GP::Stream& stream) { return stream.writeString("") == 4; };
    const BinaryChunk copy(produced);
    // Copying drops the writer callback. The copy has neither bytes nor a way to produce them, so
    // writing it fails rather than giving a count without content.
    EXPECT_FALSE(copy.writer);
    EXPECT_FALSE(BinaryChunk(produced).write(out, writing));
    // The writer itself runs once; its bytes are counted without the count's 8.
    Buffer once;
    ASSERT_TRUE(produced.write(once, writing));
    // The empty string is a lone zero length word of 4 bytes. The stored count is therefore 4,
    // replacing the 3 that was set by hand.
    EXPECT_EQ(once.bytes(), u32(1) + u64(4) + u32(0));
    EXPECT_FALSE(produced.writer);

    // A stored count beyond the bytes left reads nothing and allocates nothing.
    for (uint64_t count : { uint64_t(4), uint64_t(1) << 40, ~uint64_t(0) }) {
        Reader in(u32(1) + u64(count) + "abc");
        ReadContext context;
        // The end of the record: 4 for the version, 8 for the count and 3 for "abc". With it the
        // count can be checked before any buffer is opened.
        context.recordEnd = 15;
        BinaryChunk chunk;
        EXPECT_FALSE(chunk.read(in, context)) << count;
        EXPECT_FALSE(chunk.data().memoryStorage().isOpen());
    }

    // Without a known end the bytes are gathered as they arrive.
    Reader shortIn(u32(1) + u64(uint64_t(1) << 30) + "abc");
    ReadContext unbounded;
    BinaryChunk cut;
    // The count promises 1 GiB but three bytes arrive. The read fails and discards the partial
    // content, so the chunk ends up closed.
    EXPECT_FALSE(cut.read(shortIn, unbounded));
    EXPECT_FALSE(cut.data().memoryStorage().isOpen());
}

TEST_F(PresetContent, ListenersAndCallbacksTakeTheBytes)
{
    ChunkListener listener;
    WriteContext writing;
    writing.writeListener = &listener;
    BinaryChunk chunk;
    Buffer out;
    ASSERT_TRUE(chunk.write(out, writing));
    // The chunk itself is empty, so the count of 7 comes from what the listener wrote: a length
    // word of 3 and "xyz".
    EXPECT_EQ(out.bytes(), u32(1) + u64(7) + u32(3) + "xyz");

    ReadContext reading;
    reading.readListener = &listener;
    Reader in(out.bytes());
    BinaryChunk taken;
    ASSERT_TRUE(taken.read(in, reading));
    EXPECT_TRUE(taken.handledByListener);
    // The listener sees the raw 7 bytes, length word included, because the chunk passes its
    // content on without interpreting it.
    EXPECT_EQ(listener.taken, u32(3) + "xyz");
    // It holds no bytes of its own to write.
    WriteContext plain;
    EXPECT_FALSE(taken.write(out, plain));

    std::string consumed;
    BinaryChunk readByCallback;
    // The callback captures locals by reference, so the chunk must not be read again once they are
    // gone.
    readByCallback.reader = [&](GP::Stream& stream, uint64_t size) {
        consumed.resize(size);
        return stream.readBytes(consumed.data(), size) == size;
    };
    Reader again(u32(1) + u64(3) + "abc");
    ReadContext context;
    ASSERT_TRUE(readByCallback.read(again, context));
    EXPECT_EQ(consumed, "abc");
    // Unlike a writer, which is cleared after one run, a reader stays set after use.
    EXPECT_TRUE(readByCallback.reader);
    // Its size stands for bytes it never held: it cannot be written back.
    EXPECT_EQ(readByCallback.size, 3u);
    EXPECT_FALSE(readByCallback.write(out, plain));
}

TEST_F(PresetContent, PresetAccessors)
{
    Preset preset;
    PresetChunkItem* chunkItem = preset.presetChunkItem();
    ASSERT_NE(chunkItem, nullptr);
    // The chunk item is not a direct child of the preset; it is the first child of the wrapper
    // kept under this key.
    auto* wrapper = static_cast<SubtreeItem*>(preset.childWithKey(Preset::kContentKey));
    EXPECT_EQ(chunkItem, wrapper->childAt(0));
    EXPECT_EQ(preset.presetChunk(), &chunkItem->chunk());

    ASSERT_TRUE(preset.setDataPacked(true));
    EXPECT_TRUE(wrapper->isPacked());
    EXPECT_EQ(wrapper->childCount(), 0u);
    // Packing moves the item under the wrapper's hidden root. The accessor looks there as well,
    // and the pointer stays valid because the item is moved, not rebuilt.
    EXPECT_EQ(preset.presetChunkItem(), chunkItem);
    EXPECT_EQ(chunkItem->parent(), wrapper->hiddenRoot());
    ASSERT_TRUE(preset.setDataPacked(false));
    EXPECT_EQ(wrapper->childAt(0), chunkItem);
    EXPECT_FALSE(wrapper->isPacked());

    // A hidden first child of another kind is no preset chunk.
    wrapper->hideChildren();
    // The plain item goes in at index 0, ahead of the hidden chunk item. The accessor examines the
    // first child and does not search further.
    wrapper->hiddenRoot()->insertChildAt(0, 9, new Item);
    EXPECT_EQ(preset.presetChunkItem(), nullptr);

    ControllerAssignmentList list;
    list.groups.push_back({ "group", { { "cutoff", 0.0f, 1.0f, 3, 4 } } });
    ASSERT_TRUE(preset.setControllerAssignments(list));
    ASSERT_EQ(preset.controllerAssignments()->groups.size(), 1u);
    EXPECT_EQ(preset.controllerAssignments()->groups[0].assignments[0].name, "cutoff");
    // The argument is the very list the preset already holds, so the setter must cope with source
    // and destination being the same object.
    ASSERT_TRUE(preset.setControllerAssignments(*preset.controllerAssignments()));
    EXPECT_EQ(preset.controllerAssignments()->groups.size(), 1u);

    SoundInfoData info;
    info.name = "Lead";
    preset.setSoundInfo(info);
    ASSERT_NE(preset.soundInfo(), nullptr);
    EXPECT_EQ(preset.soundInfo()->name, "Lead");

    // Without the children they address.
    Item* assignments = preset.childWithKey(Preset::kControllerAssignmentsKey);
    // Detaching comes first: a child still attached would leave its parent with a dangling pointer
    // after the delete.
    assignments->moveTo(nullptr);
    delete assignments;
    EXPECT_FALSE(preset.setControllerAssignments(list));
    // The same accessors exist on a plain item, where they return null or false, so callers can
    // ask without first checking the kind.
    Item bare;
    EXPECT_EQ(bare.presetChunkItem(), nullptr);
    EXPECT_EQ(bare.presetChunk(), nullptr);
    EXPECT_EQ(bare.soundInfo(), nullptr);
    EXPECT_FALSE(bare.setDataPacked(true));
}

TEST_F(PresetContent, DeferredSoundInfoIsNullUntilLoaded)
{
    Repository repository;
    auto* preset = static_cast<Preset*>(repository.root()->addChild(kTypePreset, kTagQVSD));
    SoundInfoData info;
    info.name = "Pad";
    preset->setSoundInfo(info);
    Buffer out;
    ASSERT_EQ(repository.write(out), Result(Result::ok));

    Repository metadata;
    ReadContext context;
    // Just AppSpecific items pass this filter, so the preset and its sound info are created but
    // their own fields stay unread.
    context.setFilter(kTypeAppSpecific, kTagQVSD, ReadContext::kReadOnly);
    Reader in(out.bytes());
    ASSERT_EQ(metadata.read(in, context), Result(Result::ok));
    Item* read = metadata.root()->childAt(0);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->soundInfo(), nullptr);
    const ItemIterator<SoundH<SoundInfoItem>> found(metadata.rootHandle());
    ASSERT_FALSE(found.current().isEmpty());
    // The context's map tells where the skipped record lies, so the same stream can be used again
    // although the first read has consumed it. Depth 0 loads this item alone.
    ASSERT_TRUE(metadata.loadDeferred(found.current(), in, *context.deferredItems(), 0));
    ASSERT_NE(read->soundInfo(), nullptr);
    EXPECT_EQ(read->soundInfo()->name, "Pad");
}

// Compares names, ranges and both indexes in order. Sizes are compared before elements, which
// keeps every index into the second list in range. Floats are compared exactly, so a value altered
// in storage counts as a difference.
bool sameAssignments(const ControllerAssignmentList& a, const ControllerAssignmentList& b)
{
    if (a.groups.size() != b.groups.size())
        return false;
    for (std::size_t g = 0; g < a.groups.size(); ++g) {
        const auto& x = a.groups[g];
        const auto& y = b.groups[g];
        if (x.name != y.name || x.assignments.size() != y.assignments.size())
            return false;
        for (std::size_t i = 0; i < x.assignments.size(); ++i) {
            const auto& p = x.assignments[i];
            const auto& q = y.assignments[i];
            if (p.name != q.name || p.min != q.min || p.max != q.max || p.clientIndex != q.clientIndex
                || p.hostIndex != q.hostIndex)
                return false;
        }
    }
    return true;
}

TEST_F(PresetContent, SaversSequenceRoundTripsAPackedPatch)
{
    Repository repository;
    Item* app = repository.root()->addChild(kTypeAppSpecific, kTagQVSD);
    ASSERT_NE(app, nullptr);
    auto* preset = static_cast<Preset*>(app->addChild(kTypePreset, kTagQVSD));
    ASSERT_NE(preset, nullptr);
    ControllerAssignmentList assignments;
    assignments.groups.push_back(
        { "Macros", { { "Cutoff", 0.0f, 1.0f, 1, 74 }, { kAutoNameMarker, -1.0f, 2.5f, 2, 75 } } });
    assignments.groups.push_back({ "Empty", {} });
    const Uuid identity = Uuid::generate();

    std::string patch(200 * 1024, '\0');
    // The 23-character text repeats and so packs well, while the XOR changes every 4096 bytes, so
    // a block put back in the wrong place would show.
    for (std::size_t i = 0; i < patch.size(); ++i)
        patch[i] = char("zone group sample loop "[i % 23] ^ (i / 4096));
    // Packing is switched on before the patch is streamed in. The chunk stays reachable through
    // the preset although its item is now hidden.
    ASSERT_TRUE(preset->setDataPacked(true));
    ASSERT_TRUE(preset->setControllerAssignments(assignments));
    preset->setUuid(identity);
    GP::Stream& stream = preset->presetChunk()->openWriteStream(false);
    ASSERT_EQ(stream.storage()->write(patch.data(), patch.size()), patch.size());
    ASSERT_TRUE(preset->presetChunk()->endWriteStream());

    Buffer out;
    ASSERT_EQ(repository.write(out), Result(Result::ok));
    const std::string bytes = out.bytes();
    // 204800 bytes go in, so the whole file has to stay below 102400, which it could not do if the
    // patch were stored unpacked.
    EXPECT_LT(bytes.size(), patch.size() / 2);
    EXPECT_NE(walk(bytes).find("ok "), std::string::npos);

    // The wrapper's hidden record went out packed at level 2.
    auto* wrapper = static_cast<SubtreeItem*>(preset->childWithKey(Preset::kContentKey));
    Buffer alone;
    WriteContext context;
    ASSERT_EQ(writeRecord(*wrapper, alone, context), Result(Result::ok));
    // Offset 97: the 40-byte record head, the 20-byte frame head, the 24-byte plain item frame,
    // then 13 bytes of the wrapper's own fields. A change to any of these layouts moves it.
    const size_t packedBytesAt = 40 + 20 + 24 + 4 + 1 + 8;
    EXPECT_EQ(uint8_t(alone.bytes()[packedBytesAt]) >> 5, 1);

    Repository copy;
    Reader in(bytes);
    ASSERT_EQ(copy.read(in), Result(Result::ok));
    // The iterator finds the preset by kind, so the AppSpecific level between it and the root
    // needs no step of its own.
    const ItemIterator<SoundH<Preset>> found(copy.rootHandle());
    Preset* read = found.current().kind();
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->uuid(), identity);
    EXPECT_TRUE(sameAssignments(*read->controllerAssignments(), assignments));
    // The packed state survives the read, and the chunk is found below without unpacking the tree
    // first.
    EXPECT_TRUE(static_cast<SubtreeItem*>(read->childWithKey(Preset::kContentKey))->isPacked());
    ASSERT_NE(read->presetChunk(), nullptr);
    EXPECT_EQ(held(*read->presetChunk()), patch);
}

} // namespace
} // namespace soundtest
