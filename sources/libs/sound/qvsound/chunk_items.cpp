#include "sound/qvsound/chunk_items.h"

#include "varave/gp/stream.h"

#include <new>

namespace QV::SOUND {

BinaryChunk::BinaryChunk()
    : data_(std::make_unique<GP::MemoryStream>())
{
}

BinaryChunk::BinaryChunk(const BinaryChunk& other)
    : size(other.size)
    , data_(std::make_unique<GP::MemoryStream>())
{
    const GP::MemoryStorage& source = other.data_->memoryStorage();
    if (source.data() && source.capacity() > 0) {
        if (!data_->memoryStorage().open(source.mode(), source.capacity(), 1.0f))
            throw std::bad_alloc();
        GP::MemoryStorage& target = data_->memoryStorage();
        target.write(source.data(), source.capacity());
        target.seek(int64_t(0), GP::kSeekStart);
    }
}

BinaryChunk::~BinaryChunk() = default;

const uint8_t* BinaryChunk::bytes() const
{
    return data_->memoryStorage().data();
}

BinaryChunkItem::BinaryChunkItem()
    : chunk_(std::make_unique<BinaryChunk>())
{
}

BinaryChunkItem::BinaryChunkItem(const BinaryChunkItem& other)
    : ItemKind(other)
    , chunk_(std::make_unique<BinaryChunk>(*other.chunk_))
{
}

Result BinaryChunkItem::write(GP::Stream&, WriteContext&)
{
    return Result::badData;
}

Result BinaryChunkItem::read(GP::Stream&, ReadContext&)
{
    return Result::badData;
}

PresetChunkItem::PresetChunkItem()
    : chunk_(std::make_unique<PresetChunk>())
{
}

PresetChunkItem::PresetChunkItem(const PresetChunkItem& other)
    : ItemKind(other)
    , chunk_(std::make_unique<PresetChunk>())
{
    chunk_->extraWord = other.chunk_->extraWord;
}

Result PresetChunkItem::write(GP::Stream&, WriteContext&)
{
    return Result::badData;
}

Result PresetChunkItem::read(GP::Stream&, ReadContext&)
{
    return Result::badData;
}

Result PictureItem::write(GP::Stream&, WriteContext&)
{
    return Result::badData;
}

Result PictureItem::read(GP::Stream&, ReadContext&)
{
    return Result::badData;
}

} // namespace QV::SOUND
