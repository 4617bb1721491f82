#pragma once
// Items that carry a block of bytes: binary chunks, the preset chunk that
// holds the program's serialised patch, and pictures.

#include "sound/qvsound/item.h"

#include "varave/gp/file_name.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace QV::GP {
class MemoryStream;
}

namespace QV::SOUND {

// The bytes of a chunk item: held in data, or produced by writer when the
// chunk is written, or consumed by reader when it is read.
class BinaryChunk {
public:
    // Produces the chunk's bytes into the stream; true when all were written.
    using Writer = std::function<bool(GP::Stream& stream)>;
    // Consumes size bytes from the stream; true when all were taken.
    using Reader = std::function<bool(GP::Stream& stream, uint64_t size)>;

    BinaryChunk();
    // Copies size and the bytes data holds; neither callback, and
    // handledByListener starts false.
    BinaryChunk(const BinaryChunk& other);
    BinaryChunk& operator=(const BinaryChunk&) = delete;
    virtual ~BinaryChunk();

    GP::MemoryStream& data() { return *data_; }
    // The start of the bytes data holds; null when it holds none.
    const uint8_t* bytes() const;

    uint64_t size = 0;
    Writer writer;
    Reader reader;
    bool handledByListener = false;

private:
    std::unique_ptr<GP::MemoryStream> data_;
};

// A binary chunk with one more word.
class PresetChunk : public BinaryChunk {
public:
    PresetChunk() = default;
    PresetChunk(const PresetChunk& other) = default;

    uint32_t extraWord = 0;
};

class BinaryChunkItem : public ItemKind<BinaryChunkItem, Item> {
public:
    static constexpr uint32_t kType = kTypeBinaryChunkItem;
    static constexpr const char* kName = "BinaryChunkItem";

    BinaryChunkItem();
    // Copies the chunk (size and bytes).
    BinaryChunkItem(const BinaryChunkItem& other);

    // The chunk's stored body is not built yet: both answer 8.
    Result write(GP::Stream& stream, WriteContext& context) override;
    Result read(GP::Stream& stream, ReadContext& context) override;

    BinaryChunk& chunk() { return *chunk_; }
    const BinaryChunk& chunk() const { return *chunk_; }

private:
    std::unique_ptr<BinaryChunk> chunk_;
};

class PresetChunkItem : public ItemKind<PresetChunkItem, Item> {
public:
    static constexpr uint32_t kType = kTypePresetChunkItem;
    static constexpr const char* kName = "PresetChunkItem";

    PresetChunkItem();
    // A new empty chunk keeping only the source chunk's extraWord.
    PresetChunkItem(const PresetChunkItem& other);

    // The chunk's stored body is not built yet: both answer 8.
    Result write(GP::Stream& stream, WriteContext& context) override;
    Result read(GP::Stream& stream, ReadContext& context) override;

    PresetChunk& chunk() { return *chunk_; }
    const PresetChunk& chunk() const { return *chunk_; }

private:
    std::unique_ptr<PresetChunk> chunk_;
};

// A binary chunk with an image type and the file it came from.
class PictureItem : public ItemKind<PictureItem, BinaryChunkItem> {
public:
    static constexpr uint32_t kType = kTypePictureItem;
    static constexpr const char* kName = "PictureItem";

    PictureItem() = default;
    PictureItem(const PictureItem& other) = default;

    // The picture's stored fields are not built yet: both answer 8.
    Result write(GP::Stream& stream, WriteContext& context) override;
    Result read(GP::Stream& stream, ReadContext& context) override;

    int32_t imageType = 0;
    GP::FileName fileName;
};

} // namespace QV::SOUND
