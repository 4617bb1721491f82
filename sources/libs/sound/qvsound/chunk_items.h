#pragma once
// Items that carry a block of bytes: binary chunks, the preset chunk that
// holds the program's serialised patch, and pictures.
//
// A chunk body on the stream: u32 version 1, u64 byteCount (the bytes that
// follow, without the field's own 8), then the bytes. A preset chunk body: u32
// version 1, a chunk body, u32 extraWord. The chunk items' frames hold the
// body and a u32 trailing word, written 0 and read without a check.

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

    // The chunk body. Through the write listener when it takes chunk bytes,
    // else through writer (used once, then dropped), else size and the first
    // size bytes of data. false when any of them refuses, when the chunk was
    // read by a listener and has no writer, or when size exceeds the bytes
    // data holds (no bytes could follow the count).
    virtual bool write(GP::Stream& stream, WriteContext& context);
    // The chunk body into size and data, or handed to the read listener or
    // reader. false for a version other than 1, a byteCount beyond the
    // context's bytes left, a buffer that cannot be had (data is then closed)
    // or bytes that do not arrive. data is left positioned after the bytes.
    virtual bool read(GP::Stream& stream, ReadContext& context);

    // With keep and an open data: data unchanged, writing continues at its
    // position. Otherwise data is opened afresh (1024 bytes to start,
    // doubling as needed, little-endian) and returned.
    GP::Stream& openWriteStream(bool keep);
    // size becomes data's position (not the highest byte written); false,
    // size unchanged, when data is not open.
    bool endWriteStream();
    // data, seeked to its start first when rewind is set and it is open.
    GP::Stream& readStream(bool rewind);

    GP::MemoryStream& data() { return *data_; }
    // The start of the bytes data holds; null when it holds none.
    const uint8_t* bytes() const;
    // How many bytes data holds (0 while it is closed).
    uint64_t bytesHeld() const;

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

    // The preset chunk body; false as soon as the inner chunk body refuses.
    bool write(GP::Stream& stream, WriteContext& context) override;
    bool read(GP::Stream& stream, ReadContext& context) override;

    // 0 in every chunk this system makes; a read chunk keeps the stored value.
    uint32_t extraWord = 0;
};

class BinaryChunkItem : public ItemKind<BinaryChunkItem, Item> {
public:
    static constexpr uint32_t kType = kTypeBinaryChunkItem;
    static constexpr const char* kName = "BinaryChunkItem";

    BinaryChunkItem();
    // Copies the chunk (size and bytes).
    BinaryChunkItem(const BinaryChunkItem& other);

    // Frame: chunk body, u32 trailing word 0. A refusing chunk gives 8.
    Result write(GP::Stream& stream, WriteContext& context) override;
    Result read(GP::Stream& stream, ReadContext& context) override;
    // When loaded: "binary-chunk-size".
    void describe(DescriptionList& list) const override;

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

    // Frame: preset chunk body, u32 trailing word 0. A refusing chunk gives 8.
    Result write(GP::Stream& stream, WriteContext& context) override;
    Result read(GP::Stream& stream, ReadContext& context) override;
    // When loaded: "binary-chunk-size".
    void describe(DescriptionList& list) const override;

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

    // Frame: the binary chunk item's whole frame, i32 imageType, the stored
    // file-name record. A name that reads as no file leaves an empty name;
    // a stream that fails inside the record gives 8.
    Result write(GP::Stream& stream, WriteContext& context) override;
    Result read(GP::Stream& stream, ReadContext& context) override;
    // "picture-type", "filename" (the full path), when loaded "binary-chunk-size".
    void describe(DescriptionList& list) const override;

    int32_t imageType = 0;
    GP::FileName fileName;
};

} // namespace QV::SOUND
