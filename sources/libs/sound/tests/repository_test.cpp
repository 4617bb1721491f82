// Whole-tree writes and reads: round trips, depth limits, kind filters and
// deferred loads, generic items, hooks, damaged input and files.

#include "sound/qvsound/chunk_items.h"
#include "sound/qvsound/container_items.h"
#include "sound/qvsound/generic_item.h"
#include "sound/qvsound/item_walk.h"
#include "sound/qvsound/preset.h"
#include "sound/qvsound/reference_items.h"
#include "sound/qvsound/repository.h"
#include "sound/qvsound/subtree_item.h"

#include "varave/gp/file_container_storage.h"
#include "varave/gp/file_system.h"
#include "varave/gp/file_url.h"

#include "sound_test_support.h"

#include <filesystem>

namespace soundtest {
namespace {

// Writes whole repositories to memory or files and reads them back, comparing tree shapes, bytes
// and result codes. One small tree, built by a helper, serves the round trips, depth limits and
// filtered reads; damaged streams are assembled from byte strings and patched at fixed offsets. A
// filtered read notes skipped items in its context's map, and that map with the same bytes is
// needed to load them later. The offsets rest on a 40-byte record head, a 20-byte frame head, a
// 24-byte plain item frame and an 8-byte child list head, so a change to the format has to be
// carried through them.
class RepositoryTest : public SoundTest { };

// A tree with several levels: root > bank container (two banks, each with a
// preset container), an internal reference, an AppSpecific holding a bank.
void buildTree(Repository& repository)
{
    Item& root = *repository.root();
    auto* banks = static_cast<BankContainer*>(root.addChild(kTypeBankContainer, kTagQVSD));
    // 17 differs from the value 0xFFFFFFFF that an unread container shows, so a test can tell
    // whether this field was loaded.
    banks->setWord(17);
    banks->createBank()->setName("One");
    banks->createBank()->setName("Two");
    auto* reference = static_cast<InternalResourceReferenceItem*>(
        root.addChild(kTypeInternalResourceReferenceItem, kTagQVSD));
    // A negative value, so that a reader treating the field as unsigned somewhere would be
    // noticed.
    reference->resourceType = -3;
    reference->refId = 99;
    root.addChild(kTypeAppSpecific, kTagQVSD)->addChild(kTypeBank, kTagQVSD);
}

// Reports a failed write without stopping, since a function returning a string cannot use ASSERT;
// the caller then compares whatever bytes came out.
std::string writeTree(Repository& repository)
{
    Buffer out;
    EXPECT_EQ(repository.write(out), Result(Result::ok));
    return out.bytes();
}

// One item's identity and place. Own fields such as names are not included, so tests that care
// about them check them separately.
struct Shape {
    uint32_t key;
    uint32_t tag;
    uint32_t type;
    Uuid uuid;
    int depth;
    bool operator==(const Shape& o) const
    {
        return key == o.key && tag == o.tag && type == o.type && uuid == o.uuid && depth == o.depth;
    }
};

// Appends each child before its descendants. That order together with the depth fixes the
// structure, so two equal lists mean equal trees.
void shapeOf(const Item& item, int depth, std::vector<Shape>& out)
{
    for (const Container::Entry& entry : item.children()) {
        out.push_back({ entry.key, entry.item->tag(), entry.item->typeNumber(), entry.item->uuid(), depth });
        shapeOf(*entry.item, depth + 1, out);
    }
}

std::vector<Shape> shapeOf(const Item& item)
{
    std::vector<Shape> out;
    // The root sits in no parent's list and has no key of its own, so 0 stands in for it.
    out.push_back({ 0, item.tag(), item.typeNumber(), item.uuid(), 0 });
    shapeOf(item, 1, out);
    return out;
}

TEST_F(RepositoryTest, RoundTripKeepsKeysTagsTypesUuidsAndOrder)
{
    Repository source;
    buildTree(source);
    const std::string bytes = writeTree(source);

    Repository copy;
    Reader in(bytes);
    ASSERT_EQ(copy.read(in), Result(Result::ok));
    // The read must end exactly at the last byte; stopping early would mean that some record was
    // not consumed.
    EXPECT_EQ(in.position(), int64_t(bytes.size()));
    EXPECT_TRUE(shapeOf(*copy.root()) == shapeOf(*source.root()));
    auto* banks = static_cast<BankContainer*>(copy.root()->childAt(0));
    EXPECT_EQ(banks->word(), 17u);
    // The second bank created sits under key 101, and looking it up by that key shows that keys
    // are stored rather than renumbered.
    EXPECT_EQ(static_cast<Bank*>(banks->childWithKey(101))->name(), "Two");
    auto* reference = static_cast<InternalResourceReferenceItem*>(copy.root()->childAt(1));
    EXPECT_EQ(reference->resourceType, -3);
    EXPECT_EQ(reference->refId, 99u);
    EXPECT_EQ(copy.repositoryType(), 1u);
    EXPECT_EQ(copy.root()->referenceCount, 1u);
    // Written again: the same bytes.
    EXPECT_EQ(writeTree(copy), bytes);
}

TEST_F(RepositoryTest, DepthLimits)
{
    Repository source;
    buildTree(source);
    const std::string bytes = writeTree(source);

    Repository one;
    ReadContext limited;
    // The root counts as depth 1, so it alone is read. The result still counts as a success but
    // says that children were left out.
    limited.maxDepth = 1;
    Reader in(bytes);
    EXPECT_EQ(one.read(in, limited), Result(Result::okChildrenSkipped));
    EXPECT_EQ(one.root()->childCount(), 0u);
    // Skipped children are stepped over, so the stream ends where a full read would have ended.
    EXPECT_EQ(in.position(), int64_t(bytes.size()));
    EXPECT_EQ(one.root()->uuid(), source.root()->uuid());

    Repository two;
    ReadContext deeper;
    deeper.maxDepth = 2;
    Reader again(bytes);
    // The banks at depth 3 are dropped, yet the result is plain ok: the special code above is for
    // a root whose own children are skipped.
    EXPECT_EQ(two.read(again, deeper), Result(Result::ok));
    ASSERT_EQ(two.root()->childCount(), 3u);
    EXPECT_EQ(two.root()->childAt(0)->childCount(), 0u);
    // The limit removes children, not fields: the container at the last allowed depth still has
    // its own word.
    EXPECT_EQ(static_cast<BankContainer*>(two.root()->childAt(0))->word(), 17u);
}

TEST_F(RepositoryTest, FilteredReadsDeferAndLoadLater)
{
    Repository source;
    buildTree(source);
    const std::string bytes = writeTree(source);

    Repository repository;
    ReadContext context;
    // Items of other kinds, the root included, are created and placed in the tree, but their own
    // fields wait in the map.
    context.setFilter(kTypeAppSpecific, kTagQVSD, ReadContext::kReadOnly);
    Reader in(bytes);
    ASSERT_EQ(repository.read(in, context), Result(Result::ok));
    Item& root = *repository.root();
    EXPECT_FALSE(root.isDataLoaded());
    // The root's own fields were skipped too, so this is its unread value; it becomes 1 once the
    // root is loaded at the end.
    EXPECT_EQ(repository.repositoryType(), 0u);
    auto* banks = static_cast<BankContainer*>(root.childAt(0));
    EXPECT_FALSE(banks->isDataLoaded());
    EXPECT_EQ(banks->word(), 0xFFFFFFFFu);
    // Children are still walked.
    ASSERT_EQ(banks->childCount(), 2u);
    EXPECT_FALSE(banks->childAt(0)->isDataLoaded());
    auto* app = root.childAt(2);
    EXPECT_TRUE(app->isDataLoaded());
    const DeferredItemMap& map = *context.deferredItems();
    EXPECT_EQ(map.count(banks), 1u);
    EXPECT_EQ(map.count(app), 0u);
    // Depth counts from 1 at the root, so the root's child is at 2. The frame takes 52 bytes; its
    // 20-byte head was read to learn the kind, which leaves 32 for the later load.
    EXPECT_EQ(map.at(banks).depth, 2u);
    EXPECT_EQ(map.at(banks).frameRestSize, 52u - 20u);

    // A tree with unloaded items cannot be written.
    Buffer out;
    // Writing now would store default values in place of the fields not yet read, so the write
    // refuses.
    EXPECT_EQ(repository.write(out), Result(Result::notLoaded));

    // The filtering context itself loads only what passes its filter.
    Reader file(bytes);
    // True means that nothing went wrong, not that the item was loaded. Callers that need the data
    // must check isDataLoaded.
    ASSERT_TRUE(repository.loadDeferred(HItem(banks), file, context, 1));
    EXPECT_FALSE(banks->isDataLoaded());
    // A fresh context over the map loads the bank container and one level
    // below.
    ASSERT_TRUE(repository.loadDeferred(HItem(banks), file, map, 1));
    EXPECT_TRUE(banks->isDataLoaded());
    EXPECT_EQ(banks->word(), 17u);
    EXPECT_EQ(static_cast<Bank*>(banks->childAt(1))->name(), "Two");
    EXPECT_FALSE(banks->childAt(1)->childAt(0)->isDataLoaded());
    // The whole tree from the root, through a copy of the map.
    ASSERT_TRUE(repository.loadDeferred(repository.rootHandle(), file, map, 0xFFFFFFFF));
    EXPECT_EQ(repository.repositoryType(), 1u);
    EXPECT_EQ(writeTree(repository), bytes);

    // No record, or no map: false.
    Repository other;
    ReadContext fresh;
    // The root is marked as unread although no filtered read ever noted it, so the map has no
    // place to load it from.
    other.root()->setDataNotLoaded(true);
    EXPECT_FALSE(other.loadDeferred(other.rootHandle(), file, fresh, 0));
    fresh.lendDeferredItems(nullptr);
    EXPECT_FALSE(other.loadDeferred(other.rootHandle(), file, fresh, 0));
    EXPECT_FALSE(other.loadDeferred(HItem(), file, fresh, 0));

    // Mode 1: everything but the AppSpecific.
    Repository reverse;
    ReadContext allBut;
    allBut.setFilter(kTypeAppSpecific, kTagQVSD, ReadContext::kReadAllBut);
    Reader third(bytes);
    ASSERT_EQ(reverse.read(third, allBut), Result(Result::ok));
    EXPECT_TRUE(reverse.root()->isDataLoaded());
    EXPECT_FALSE(reverse.root()->childAt(2)->isDataLoaded());
    EXPECT_TRUE(reverse.root()->childAt(0)->isDataLoaded());
}

TEST_F(RepositoryTest, ContextsOwnACopyOfAGivenMap)
{
    DeferredItemMap map;
    Item item;
    // The key is the item's address, so an entry is of use only while that item lives.
    map[&item] = DeferredRecord {};
    ReadContext context(map);
    map.clear();
    EXPECT_TRUE(context.ownsDeferredItems());
    EXPECT_EQ(context.deferredItems()->count(&item), 1u);
}

// A root record holding the given child records.
std::string rootWith(const std::vector<ChildBytes>& children)
{
    // The children go into the root's list in the order given and are not checked, so a test can
    // pass repeated keys or broken records.
    return recordOf(frameOf(kTypeRepositoryRoot, plainFrame(), rootOwnFields()), children, 0x22);
}

std::string plainRecord(uint8_t fill)
{
    // The smallest valid record: 40 bytes of head, 24 of frame and 8 for an empty child list, 72
    // in all. The fill byte is repeated through the uuid, so 0x33 gives a data1 of 0x33333333.
    return recordOf(plainFrame(), {}, fill);
}

TEST_F(RepositoryTest, DamagedStreamsGiveTheirCodes)
{
    // This stream is 234 bytes long: 40 + 102 for the root's head and frame, 8 for the list head,
    // 12 for the child's key, tag and type, and 72 for the child. The child's record therefore
    // starts at 162.
    const std::string good = rootWith({ { 5, kTagQVSD, kTypeItem, plainRecord(0x33) } });
    {
        Repository repository;
        Reader in(good);
        ASSERT_EQ(repository.read(in), Result(Result::ok));
        EXPECT_EQ(repository.root()->childWithKey(5)->uuid().data1, 0x33333333u);
    }
    // A repeated key keeps the first child.
    {
        Repository repository;
        Reader in(rootWith({ { 5, kTagQVSD, kTypeItem, plainRecord(0x33) },
            { 5, kTagQVSD, kTypeItem, plainRecord(0x44) } }));
        ASSERT_EQ(repository.read(in), Result(Result::ok));
        ASSERT_EQ(repository.root()->childCount(), 1u);
        EXPECT_EQ(repository.root()->childAt(0)->uuid().data1, 0x33333333u);
    }
    struct Case {
        const char* what;
        std::string bytes;
        uint32_t code;
    };
    std::string badMagic = good;
    // Byte 12 of a record lies within its magic; the 8-byte record size is at the front.
    badMagic[12] = 'x';
    std::string childMagic = good;
    // The child is the last thing in the stream, so counting 72 back from the end finds its record
    // without naming the root's size.
    childMagic[good.size() - 72 + 12] = 'x';
    const std::string ownVersion2
        = rootWith({ { 5, kTagQVSD, kTypeItem, recordOf(frameHead(24, kTypeItem) + u32(2)) } });
    std::string listVersion2 = good;
    // The child list begins at 142, right after the root's frame: four bytes of version, then four
    // bytes of count.
    listVersion2.replace(40 + 102, 4, u32(2));
    std::string hugeCount = good;
    // A count this large has to be compared with the bytes that are left before anything is
    // reserved or looped over.
    hugeCount.replace(40 + 102 + 4, 4, u32(0xFFFFFFFF));
    std::string recordTooShort = good;
    // 71 is one less than the smallest possible record, and 73 below reaches one byte past the end
    // of the root's record.
    recordTooShort.replace(good.size() - 72, 8, u64(71));
    std::string recordTooLong = good;
    recordTooLong.replace(good.size() - 72, 8, u64(73));
    std::string rootTooLong = good;
    rootTooLong.replace(0, 8, u64(good.size() + 1));
    const Case cases[] = {
        { "bad root magic", badMagic, 4 },
        { "bad child magic", childMagic, 4 },
        { "ownVersion 2", ownVersion2, 6 },
        { "list version 2", listVersion2, 6 },
        { "count beyond the bytes", hugeCount, 8 },
        { "record size below the smallest record", recordTooShort, 4 },
        { "record size past the enclosing record", recordTooLong, 4 },
        { "root size past the stream", rootTooLong, 4 },
        { "cut in the child's frame", good.substr(0, good.size() - 20), 4 },
        { "empty", "", 4 },
    };
    for (const Case& c : cases) {
        Repository repository;
        Reader in(c.bytes);
        EXPECT_EQ(repository.read(in).code(), c.code) << c.what;
    }
    // A child kind no factory makes, not even generically.
    class Refusing : public RepositoryFactory {
    public:
        // Returning null here closes the last way out, since a kind that is not known would
        // otherwise become a generic item.
        std::unique_ptr<Item> createGeneric(const FrameHeaderList&) override { return nullptr; }
    } refusing;
    Repository repository;
    setItemFactory(&refusing);
    Reader in(rootWith({ { 5, 0x58585858, 7, plainRecord(0x33) } }));
    EXPECT_EQ(repository.read(in), Result(Result::unknownKind));
    // The child that could not be made is not attached either, so the root is left with an empty
    // list and no null entry.
    EXPECT_EQ(repository.root()->childCount(), 0u);
}

TEST_F(RepositoryTest, DeferredFramesAreCheckedAgainstTheirRecord)
{
    ReadContext context;
    // With this filter the plain child is deferred, so its frame is skipped by its stated size
    // instead of being parsed. A wrong size has to be caught here, as no field read would stumble
    // over it.
    context.setFilter(kTypeAppSpecific, kTagQVSD, ReadContext::kReadOnly);
    // 19 cannot hold the 20-byte head, 23 and 25 miss the true 24 by one either way, and the last
    // one lies far beyond the record.
    for (uint64_t frameSize : { uint64_t(19), uint64_t(23), uint64_t(25), uint64_t(1) << 40 }) {
        std::string bytes = rootWith({ { 5, kTagQVSD, kTypeItem, plainRecord(0x33) } });
        bytes.replace(bytes.size() - 72 + 40, 8, u64(frameSize));
        Repository repository;
        Reader in(bytes);
        EXPECT_EQ(repository.read(in, context), Result(Result::badData)) << frameSize;
    }
}

TEST_F(RepositoryTest, UnknownKindsAroundABankAreWrittenBack)
{
    const uint32_t tagX = 0x58585858;
    const std::string bankFrame = frameOf(kTypeBank, plainFrame(), text("ab"));
    // X's own part: its ownVersion word, nothing more.
    const std::string own = u32(1);
    // X's frame wraps a complete bank frame and adds four bytes of its own, so its size covers its
    // head, the bank frame and those bytes.
    const std::string xFrame = frameHead(20 + bankFrame.size() + own.size(), 900, tagX) + bankFrame + own;
    const std::string bytes = rootWith({ { 3, tagX, 900,
        recordOf(xFrame,
            { { 0, kTagQVSD, kTypePresetContainer,
                recordOf(frameOf(kTypePresetContainer, plainFrame(), "")) } }) } });
    Repository repository;
    Reader in(bytes);
    ASSERT_EQ(repository.read(in), Result(Result::ok));
    // No kind matches X, but the frame inside it belongs to a known one. The item is built as a
    // bank that keeps X's tag, and its name can be read and changed as usual.
    auto* generic = dynamic_cast<GenericItem<Bank>*>(repository.root()->childWithKey(3));
    ASSERT_NE(generic, nullptr);
    EXPECT_STREQ(generic->typeName(), "GenericBank");
    EXPECT_EQ(generic->tag(), tagX);
    EXPECT_EQ(generic->name(), "ab");
    // X's own part is kept as raw bytes: the word 1 in little-endian order.
    EXPECT_EQ(generic->unknownData(), std::vector<uint8_t>({ 1, 0, 0, 0 }));
    EXPECT_EQ(generic->childCount(), 1u);

    // The same bytes back, then longer once renamed.
    EXPECT_EQ(writeTree(repository), bytes);
    generic->setName("longer");
    const std::string rewritten = writeTree(repository);
    const std::string newBank = frameOf(kTypeBank, plainFrame(), text("longer"));
    // Offset 202, where the child's frame starts: root head 40, root frame 102, list head 8, entry
    // 12, child record head 40.
    const size_t at = 40 + 102 + 8 + 12 + 40;
    // A longer name makes the bank frame longer, so the outer frame's size must be worked out anew
    // while X's four bytes follow unchanged.
    EXPECT_EQ(rewritten.substr(at, 20), frameHead(20 + newBank.size() + 4, 900, tagX));
    EXPECT_EQ(rewritten.substr(at + 20, newBank.size()), newBank);
    EXPECT_EQ(rewritten.substr(at + 20 + newBank.size(), 4), own);
    EXPECT_NE(walk(rewritten).find("ok "), std::string::npos);

    // Own parts the heads cannot hold (a - b would underflow): 8.
    std::string broken = bytes;
    // A frame of 30 less its 20-byte head leaves 10, too few for the bank frame inside it.
    broken.replace(40 + 102 + 8 + 12 + 40, 8, u64(30));
    Repository damaged;
    Reader again(broken);
    EXPECT_EQ(damaged.read(again), Result(Result::badData));
}

TEST_F(RepositoryTest, RootWithAnExtraBaseFrameReadsIntact)
{
    const std::string extra = frameOf(5000, plainFrame(), "wxyz");
    const std::string fields = u32(0x106003) + u32(0xABCD) + u32(7) + u32(1) + u32(0) + text("") + text("")
        + text("000") + std::string(16, '\x5A');
    // The frame of unknown type 5000 sits between the root's frame and the plain item's frame, so
    // the reader must step over its "wxyz" to find the root's fields.
    const std::string bytes = recordOf(frameOf(kTypeRepositoryRoot, extra, fields), {}, 0x22);
    Repository repository;
    Reader in(bytes);
    ASSERT_EQ(repository.read(in), Result(Result::ok));
    const RepositoryRoot& root = *repository.root();
    EXPECT_EQ(root.libraryVersion, 0x106003u);
    EXPECT_EQ(root.repositoryMagic, 0xABCDu);
    EXPECT_EQ(root.repositoryType, 7u);
    EXPECT_EQ(root.referencedItemUuid.data1, 0x5A5A5A5Au);
    const std::string rewritten = writeTree(repository);
    // The unknown layer is not written back: its head and own part vanish, and only the 24-byte
    // plain frame inside it remains.
    EXPECT_EQ(rewritten.size(), bytes.size() - (extra.size() - 24));
    // The library version read was 0x106003, but writing stores the writer's own. It is found
    // after the record head (40), the root's frame head (20), the plain frame (24) and a version
    // word (4).
    EXPECT_EQ(rewritten.substr(40 + 48, 4), u32(0x10700E));
    // An extra frame too small to hold the plain item's frame: 8.
    std::string tooSmall = bytes;
    // Offset 60 holds the extra frame's size. With 30 it has 10 bytes after its head, while the
    // plain frame needs 24.
    tooSmall.replace(40 + 20, 8, u64(30));
    Repository damaged;
    Reader again(tooSmall);
    EXPECT_EQ(damaged.read(again), Result(Result::badData));
}

// Logs each call with the item's type number, so the order and pairing of calls can be compared as
// plain text.
class Recorder : public ItemObserver {
public:
    void enterItem(Item* item) override { log.push_back("enter " + std::to_string(item->typeNumber())); }
    void enterChildren(Item* item) override
    {
        log.push_back("children " + std::to_string(item->typeNumber()));
    }
    void leaveChildren(Item* item) override
    {
        log.push_back("/children " + std::to_string(item->typeNumber()));
    }
    void leaveItem(Item* item) override { log.push_back("leave " + std::to_string(item->typeNumber())); }
    std::vector<std::string> log;
};

TEST_F(RepositoryTest, ObserversSeeEveryItemAlsoWhenItFails)
{
    Repository repository;
    repository.root()->addChild(kTypeBankContainer, kTagQVSD);
    Recorder recorder;
    WriteContext context;
    context.writeObserver = &recorder;
    Buffer out;
    ASSERT_EQ(repository.write(out, context), Result(Result::ok));
    // The children calls come for the container too although it has none, so an observer can rely
    // on the pair being there.
    EXPECT_EQ(recorder.log,
        (std::vector<std::string> { "enter 118", "children 118", "enter 102", "children 102", "/children 102",
            "leave 102", "/children 118", "leave 118" }));

    // A chunk that promises bytes it does not hold cannot be written: its
    // leaveItem still comes.
    recorder.log.clear();
    static_cast<BinaryChunkItem*>(repository.root()->addChild(kTypeBinaryChunkItem, kTagQVSD))->chunk().size
        = 3;
    Buffer again;
    EXPECT_EQ(repository.write(again, context), Result(Result::badData));
    // The failure travels up through the root, and each item that was entered is still left, so an
    // observer that keeps a stack stays balanced.
    EXPECT_EQ(recorder.log.back(), "leave 118");
    EXPECT_NE(std::find(recorder.log.begin(), recorder.log.end(), "leave 104"), recorder.log.end());

    ReadContext reading;
    reading.readObserver = &recorder;
    recorder.log.clear();
    // These bytes come from the first, successful write, before the broken chunk was added.
    Reader in(out.bytes());
    Repository copy;
    ASSERT_EQ(copy.read(in, reading), Result(Result::ok));
    EXPECT_EQ(recorder.log.front(), "enter 118");
    EXPECT_EQ(recorder.log.back(), "leave 118");
}

TEST_F(RepositoryTest, NestingIsCapped)
{
    // 600 plain items, each the only child of the one before.
    std::string nested = plainRecord(0x01);
    for (int i = 0; i < 600; ++i)
        nested = recordOf(plainFrame(), { { 0, kTagQVSD, kTypeItem, nested } });
    Repository repository;
    Reader in(rootWith({ { 0, kTagQVSD, kTypeItem, nested } }));
    EXPECT_EQ(repository.read(in), Result(Result::badData));

    // Hidden records count: 300 subtrees, each hiding the next.
    Repository deep;
    Item* parent = deep.root();
    for (int i = 0; i < 300; ++i) {
        auto* subtree = static_cast<SubtreeItem*>(parent->addChild(kTypeSubtreeItem, kTagQVSD));
        subtree->setPacked(false);
        parent = subtree;
    }
    // Works from the top down and fetches the next subtree first, because hiding takes the child
    // out of the visible list and childAt would no longer find it.
    for (Item* item = deep.root()->childAt(0); item;) {
        Item* next = item->childAt(0);
        static_cast<SubtreeItem*>(item)->hideChildren();
        item = next;
    }
    Buffer out;
    // The cap holds for writing too, so a tree that is nested too deeply is refused instead of
    // recursing without limit.
    EXPECT_EQ(deep.write(out), Result(Result::badData));
}

TEST_F(RepositoryTest, RecordHeadsAndLocations)
{
    Repository repository;
    const std::string bytes = writeTree(repository);
    Reader in("xx" + bytes);
    // The two leading bytes put the record at 2, which shows that the test looks at the current
    // position and not at the start of the stream.
    in.storage()->seek(int64_t(2), GP::kSeekStart);
    EXPECT_TRUE(isItemRecordAt(in));
    // The position is put back on a match and on a mismatch alike, so a caller can try this and
    // then read as usual.
    EXPECT_EQ(in.position(), 2);
    in.storage()->seek(int64_t(0), GP::kSeekStart);
    EXPECT_FALSE(isItemRecordAt(in));
    EXPECT_EQ(in.position(), 0);
    Reader shortOne(bytes.substr(0, 30));
    // 30 bytes cannot hold the 40-byte record head, which gives false rather than an error.
    EXPECT_FALSE(isItemRecordAt(shortOne));

    Buffer location;
    // A location is a version word, a file name and the uuid of the item within that file.
    location.writeUInt32(1);
    GP::writeFileName(GP::FileName("/snd/set.zqx<patch"), location);
    writeUuid(location, repository.root()->uuid());
    ItemLocation read;
    Reader good(location.bytes());
    ASSERT_TRUE(readItemLocation(good, read));
    EXPECT_EQ(read.fileName.fullPath(), "/snd/set.zqx");
    // The name splits at the "<": the container's path comes before it, and the part from the sign
    // onward names the content inside.
    EXPECT_EQ(read.fileName.subPath(), "<patch");
    EXPECT_EQ(read.uuid, repository.root()->uuid());
    std::string version2 = location.bytes();
    version2[0] = 2;
    Reader bad(version2);
    ItemLocation untouched;
    const Uuid before = untouched.uuid;
    EXPECT_FALSE(readItemLocation(bad, untouched));
    // The result is untouched on failure, so a caller may keep a default in it.
    EXPECT_EQ(untouched.uuid, before);
}

TEST_F(RepositoryTest, FilesAreReplacedOnlyWhenWrittenWhole)
{
    zt::TempDir dir;
    // The test never creates "sub" itself, so writing by name has to make the folder.
    const GP::FileName name((dir / "sub" / "patch.zqs").string());
    Repository repository;
    buildTree(repository);
    ASSERT_EQ(repository.write(name), Result(Result::ok));
    const std::vector<uint8_t> first = zt::readFile(dir / "sub" / "patch.zqs");
    // The file holds exactly the bytes a stream write gives, with nothing added around them.
    EXPECT_EQ(std::string(first.begin(), first.end()), writeTree(repository));

    Repository copy;
    ASSERT_EQ(copy.read(name), Result(Result::ok));
    EXPECT_TRUE(shapeOf(*copy.root()) == shapeOf(*repository.root()));

    // A failing write (a chunk promising bytes it does not hold) keeps the
    // file and leaves no temporary behind.
    static_cast<BinaryChunkItem*>(repository.root()->addChild(kTypeBinaryChunkItem, kTagQVSD))->chunk().size
        = 3;
    EXPECT_EQ(repository.write(name), Result(Result::badData));
    EXPECT_EQ(zt::readFile(dir / "sub" / "patch.zqs"), first);
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir / "sub"))
        ++entries;
    // The one entry is the old file; a temporary left over from the failed write would make it
    // two.
    EXPECT_EQ(entries, 1u);

    EXPECT_EQ(copy.read(GP::FileName((dir / "missing.zqs").string())), Result(Result::cannotOpen));
    ReadContext context;
    EXPECT_FALSE(
        copy.loadDeferred(copy.rootHandle(), GP::FileName((dir / "missing.zqs").string()), context, 0));
    // Linux lets no folder be created under /proc, so this path fails even for a user with full
    // rights.
    EXPECT_EQ(copy.write(GP::FileName("/proc/nope/x.zqs")), Result(Result::cannotOpen));
}

TEST_F(RepositoryTest, ContainerContentsGetANewVersionPerWrite)
{
    zt::TempDir dir;
    const std::string container = (dir / "set.zqx").string();
    const GP::FileName content(container + "<patch");
    Repository first;
    first.root()->addChild(kTypeBank, kTagQVSD);
    ASSERT_EQ(first.write(content), Result(Result::ok));
    Repository second;
    buildTree(second);
    // Writing to the same name adds a version to the container, and reading by name afterwards
    // gives the newest one.
    ASSERT_EQ(second.write(content), Result(Result::ok));

    Repository read;
    ASSERT_EQ(read.read(content), Result(Result::ok));
    EXPECT_TRUE(shapeOf(*read.root()) == shapeOf(*second.root()));

    // The first version is still there, untouched.
    GP::FileContainerStorage storage;
    ASSERT_TRUE(storage.open(
        GP::FileName(container), GP::kModeRead, 0, uint64_t(GP::FileContainerStorage::kNoLimit)));
    // Version 1 is the first write. It is opened through the container directly because the plain
    // name leads to the latest version.
    ASSERT_TRUE(storage.openContent("patch", 1));
    storage.seek(int64_t(storage.openContentInfo()->offset), GP::kSeekStart);
    GP::Stream stream(&storage);
    Repository old;
    ReadContext context;
    // The stream runs over the whole container, so the record's end must be given: the content's
    // offset plus its size. Without it a damaged size could reach into neighbouring data.
    context.recordEnd = storage.openContentInfo()->offset + storage.openContentInfo()->size;
    ASSERT_EQ(old.read(stream, context), Result(Result::ok));
    EXPECT_TRUE(shapeOf(*old.root()) == shapeOf(*first.root()));

    EXPECT_EQ(first.write(GP::FileName(container + "<<7>")), Result(Result::cannotOpen));
}

} // namespace
} // namespace soundtest
