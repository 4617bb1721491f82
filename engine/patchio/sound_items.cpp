/*
 * Stores the program's own item kinds as nested frames and finds them again in a loaded tree.
 * Writing opens the own frame, lets the base kind write its frame inside, then adds the own bytes;
 * reading takes the same steps in the same order. A patch item gets its header child from the
 * global item factory, so that factory has to be installed before patch items are made. The
 * repository's searches start at the root handle and pick items by their kind.
 */
#include "engine/patchio/sound_items.h"

#include "sound/qvsound/stream_format.h"

#include "varave/gp/storage.h"
#include "varave/gp/stream.h"

#include <new>

namespace {

using QV::SOUND::Result;

// A storage that is missing, closed or failed has lost what was written.
Result storageVerdict(QV::GP::Stream& stream, Result result)
{
    QV::GP::IStorage* storage = stream.storage();
    if (!storage || storage->state() == QV::GP::kStateClosed || storage->state() == QV::GP::kStateError)
        return Result::badData;
    return result;
}

// A program kind's frame: its head (tag "QVZ4"), the base kind's frame, then
// its own bytes; the size is patched on every path.
template <class Kind, class WriteBase, class WriteOwn>
Result writeOwnFrame(QV::GP::Stream& stream, WriteBase&& writeBase, WriteOwn&& writeOwn)
{
    QV::SOUND::ItemFrameWriterT<Kind> frame(stream, Kind::kTag, Kind::kType);
    Result result = writeBase();
    // Own bytes go out only after the base frame succeeded. The argument is evaluated before
    // storageVerdict runs, so the storage is checked after those bytes, and a lost storage turns
    // even a successful write into badData.
    if (result.isOk())
        result = storageVerdict(stream, writeOwn() ? Result(Result::ok) : Result(Result::badData));
    return result;
}

// Its head read and ignored, then the base kind's frame through readBase.
template <class ReadBase> Result readBaseFrame(QV::GP::Stream& stream, QV::SOUND::ReadContext& context, ReadBase&& readBase)
{
    const Result result = QV::SOUND::skipFrameHead(stream, context);
    return result.isOk() ? readBase() : result;
}

} // namespace

// ------------------------------------------------------------ header item

Result BQVSoundHeader::write(QV::GP::Stream& stream, QV::SOUND::WriteContext& context)
{
    return writeOwnFrame<BQVSoundHeader>(
        stream, [&] { return Item::write(stream, context); },
        [&] {
            QV::GP::IStorage* storage = stream.storage();
            return storage && storage->write(header.data(), header.size()) == header.size();
        });
}

Result BQVSoundHeader::read(QV::GP::Stream& stream, QV::SOUND::ReadContext& context)
{
    const Result result = readBaseFrame(stream, context, [&] { return Item::read(stream, context); });
    if (!result.isOk())
        return result;
    QV::GP::IStorage* storage = stream.storage();
    // The length is checked first, so a frame with fewer than 222 bytes left is refused before
    // anything is read into the array.
    if (context.bytesLeft(stream) < kHeaderSize || !storage
        || storage->read(header.data(), header.size()) != header.size())
        return Result::badData;
    return Result::ok;
}

// ------------------------------------------------------------ patch item

BQVSoundPreset::BQVSoundPreset()
{
    QV::SOUND::ItemFactory* factory = QV::SOUND::itemFactory();
    std::unique_ptr<QV::SOUND::Item> child = factory ? factory->create(kTypeSoundHeader, kTagQVZ4) : nullptr;
    // Ownership passes to the child list only when insertChild succeeds; otherwise the unique_ptr
    // still deletes the item. The cast gives null if the factory made another kind.
    if (child && insertChild(kHeaderKey, child.get()))
        soundHeader_ = dynamic_cast<BQVSoundHeader*>(child.release());
}

// The base copy runs first, so the key is looked up among the new item's own children. Copying
// other's pointer would leave this item pointing into the other tree.
BQVSoundPreset::BQVSoundPreset(const BQVSoundPreset& other)
    : ItemKind(other)
    , soundHeader_(dynamic_cast<BQVSoundHeader*>(childWithKey(kHeaderKey)))
{
}

Result BQVSoundPreset::write(QV::GP::Stream& stream, QV::SOUND::WriteContext& context)
{
    return writeOwnFrame<BQVSoundPreset>(
        stream, [&] { return Preset::write(stream, context); }, [&] { return stream.writeUInt16(0) == 2; });
}

Result BQVSoundPreset::read(QV::GP::Stream& stream, QV::SOUND::ReadContext& context)
{
    const Result result = readBaseFrame(stream, context, [&] { return Preset::read(stream, context); });
    if (!result.isOk())
        return result;
    if (context.bytesLeft(stream) < 2)
        return Result::badData;
    const uint16_t extension = stream.readUInt16();
    // The stream is checked before the value counts, because a failed read must not pass for the
    // valid version 0. A version of 1 that was read properly gives badVersion.
    if (!QV::SOUND::streamUsable(stream))
        return Result::badData;
    return extension == 0 ? Result(Result::ok) : Result(Result::badVersion);
}

void BQVSoundPreset::afterReadChildren(QV::GP::Stream& stream, QV::SOUND::ReadContext& context)
{
    soundHeader_ = dynamic_cast<BQVSoundHeader*>(childWithKey(kHeaderKey));
    Preset::afterReadChildren(stream, context);
}

// ------------------------------------------------------------ factory

std::unique_ptr<QV::SOUND::Item> QVSItemFactory::create(uint32_t typeNumber, uint32_t tag)
{
    // Both numbers must match: type 3 under another tag goes on to the container's factory.
    if (tag == kTagQVZ4 && (typeNumber == kTypeSoundPreset || typeNumber == kTypeSoundHeader)) {
        try {
            if (typeNumber == kTypeSoundPreset)
                return std::make_unique<BQVSoundPreset>();
            return std::make_unique<BQVSoundHeader>();
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
    }
    return RepositoryFactory::create(typeNumber, tag);
}

QVSItemFactory* qvsItemFactory()
{
    static QVSItemFactory factory;
    return &factory;
}

// ------------------------------------------------------------ repository

BQVSRepository::~BQVSRepository() = default;

SoundH<BQVSoundPreset> BQVSRepository::patchItem()
{
    QV::SOUND::ItemIterator<SoundH<BQVSoundPreset>> search(rootHandle());
    // The pointer is refreshed only here, so after the tree has changed call patchItem() again
    // before using foundPatchItem().
    patchItem_ = search.current().kind();
    return search.current();
}

SoundH<QV::SOUND::SoundInfoItem> BQVSRepository::soundInfoItem() const
{
    return QV::SOUND::ItemIterator<SoundH<QV::SOUND::SoundInfoItem>>(rootHandle()).current();
}

SoundH<BQVSoundHeader> BQVSRepository::headerItem() const
{
    return QV::SOUND::ItemIterator<SoundH<BQVSoundHeader>>(rootHandle()).current();
}
