#pragma once
// Items of kinds the reading factory does not know, kept on top of the
// nearest kind T it does know, and written back byte for byte.
//
// Such an item is stored as: heads X1 ... Xk of its unknown frames
// (outermost first), the whole frame of T, then the own parts of Xk ... X1.
// The own part of Xj is (size of Xj) - 20 - (size of the next inner frame)
// bytes long. T's frame may be rewritten longer or shorter; the outer sizes
// follow it, everything else of the outer frames comes back unchanged.

#include "sound/qvsound/contexts.h"
#include "sound/qvsound/description_list.h"
#include "sound/qvsound/item.h"
#include "sound/qvsound/stream_format.h"

#include "varave/gp/stream.h"

#include <cstdint>
#include <string>
#include <vector>

namespace QV::SOUND {

template <class T> class GenericItem : public T {
public:
    // Default-constructed as T (its default children included; a read
    // replaces them), with a copy of the heads and no unknown bytes.
    explicit GenericItem(const FrameHeaderList& frameHeaders)
        : frameHeaders_(frameHeaders)
    {
    }
    GenericItem(const GenericItem& other) = default;

    // The first head's tag and type number; 0 when there are no heads.
    uint32_t tag() const override { return frameHeaders_.empty() ? 0 : frameHeaders_.front().tag; }
    uint32_t typeNumber() const override
    {
        return frameHeaders_.empty() ? 0 : frameHeaders_.front().typeNumber;
    }
    // "Generic" followed by T's name.
    const char* typeName() const override
    {
        static const std::string name = std::string("Generic") + T::kName;
        return name.c_str();
    }
    bool isKindOf(uint32_t typeNumber, uint32_t tag) const override
    {
        if (!frameHeaders_.empty() && frameHeaders_.front().typeNumber == typeNumber
            && frameHeaders_.front().tag == tag)
            return true;
        return T::isKindOf(typeNumber, tag);
    }
    std::unique_ptr<Item> clone() const override { return cloneItem(*this); }

    // "generic-item-size" (the unknown bytes held), then T's description.
    void describe(DescriptionList& list) const override
    {
        list.appendUInt32("generic-item-size", uint32_t(unknownData_.size()));
        T::describe(list);
    }

    // The outer heads as stored, T's frame, then the outer frames' own parts,
    // each outer size patched to its new length. 8 when the heads do not hold
    // T's or the unknown bytes are fewer than the heads call for.
    Result write(GP::Stream& stream, WriteContext& context) override
    {
        const std::size_t inner = innerIndex();
        if (inner >= frameHeaders_.size() || !ownPartsValid(inner))
            return Result::badData;
        std::vector<int64_t> starts;
        for (std::size_t i = 0; i < inner; ++i) {
            starts.push_back(streamPosition(stream));
            if (starts.back() < 0 || !writeFrameHeader(stream, frameHeaders_[i]))
                return Result::badData;
        }
        const Result base = T::write(stream, context);
        if (!base.isOk())
            return base;
        std::size_t offset = 0;
        for (std::size_t i = inner; i-- > 0;) {
            const uint64_t part = frameHeaders_[i].size - kFrameHeaderSize - frameHeaders_[i + 1].size;
            GP::IStorage* storage = stream.storage();
            if (!storage || unknownData_.size() - offset < part
                || storage->write(unknownData_.data() + offset, part) != part)
                return Result::badData;
            offset += std::size_t(part);
            if (!patchSize(stream, starts[i], true))
                return Result::badData;
        }
        return Result::ok;
    }

    // Reads the outer heads again, T's frame, then the own parts. 8 when the
    // heads do not nest (an own part would be negative), T's head is missing
    // or the bytes fall short.
    Result read(GP::Stream& stream, ReadContext& context) override
    {
        const std::size_t inner = innerIndex();
        if (inner >= frameHeaders_.size() || !ownPartsValid(inner))
            return Result::badData;
        for (std::size_t i = 0; i < inner; ++i) {
            FrameHeader ignored;
            if (context.bytesLeft(stream) < kFrameHeaderSize || !readFrameHeader(stream, ignored))
                return Result::badData;
        }
        const Result base = T::read(stream, context);
        if (!base.isOk())
            return base;
        const uint64_t unknown
            = frameHeaders_.front().size - kFrameHeaderSize * inner - frameHeaders_[inner].size;
        unknownData_.clear();
        if (unknown > 0 && !readBytes(stream, context, unknown, unknownData_))
            return Result::badData;
        return Result::ok;
    }

    const FrameHeaderList& frameHeaders() const { return frameHeaders_; }
    // The own parts of the unknown frames, innermost first.
    const std::vector<uint8_t>& unknownData() const { return unknownData_; }

private:
    // The position of T's head: the first (T's type number, "QVSD").
    std::size_t innerIndex() const
    {
        std::size_t i = 0;
        while (i < frameHeaders_.size()
            && !(frameHeaders_[i].tag == kTagQVSD && frameHeaders_[i].typeNumber == T::kType))
            ++i;
        return i;
    }
    // Each outer frame holds its head and the next inner frame.
    bool ownPartsValid(std::size_t inner) const
    {
        for (std::size_t i = 0; i < inner; ++i) {
            if (frameHeaders_[i].size < kFrameHeaderSize
                || frameHeaders_[i].size - kFrameHeaderSize < frameHeaders_[i + 1].size)
                return false;
        }
        return true;
    }

    FrameHeaderList frameHeaders_;
    std::vector<uint8_t> unknownData_;
};

} // namespace QV::SOUND
