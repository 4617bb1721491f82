#pragma once
// Items with a second, hidden set of children: stored inside the item's own
// data, packed with FastLZ when asked, and, for application-specific
// subtrees, shown only to the application that owns them.

#include "sound/qvsound/init_sound.h"
#include "sound/qvsound/item.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace QV::SOUND {

// Visible children are ordinary children; hidden children sit below the
// hidden root (a plain item, not in the container) and are stored in the
// item's frame after a bool packed: the hidden root's record as it is, or
// u32 unpackedSize, u32 packedSize and the record packed with FastLZ (level 1
// below 65,536 bytes, level 2 from 65,536 on).
class SubtreeItem : public ItemKind<SubtreeItem, Item> {
public:
    static constexpr uint32_t kType = kTypeSubtreeItem;
    static constexpr const char* kName = "SubtreeItem";

    // A new hidden root from the global factory, packed set.
    SubtreeItem();
    // Copies packed and the two sizes and clones the hidden root with its
    // children; the packed bytes are not copied.
    SubtreeItem(const SubtreeItem& other);

    // Frame: bool packed, then the hidden subtree (above).
    Result write(GP::Stream& stream, WriteContext& context) override;
    Result read(GP::Stream& stream, ReadContext& context) override;
    // The hidden root's description, then "num-hidden-items".
    void describe(DescriptionList& list) const override;
    // Forwarded to the hidden root.
    void applyDescription(const DescriptionList& list) override;

    // Moves every visible child below the hidden root, each keeping its key;
    // false at the first that cannot move (its key is taken there), which
    // stays where it was.
    virtual bool hideChildren();
    // The reverse; a hidden child whose key a visible child holds stays hidden.
    virtual bool revealChildren();
    virtual bool setPacked(bool packed);
    virtual bool isPacked() const { return packed_; }
    // Whether packed bytes met while reading are unpacked at once: always.
    virtual bool unpackOnRead(ReadContext& context) const;
    // FastLZ at the level for the input's size into out, which holds
    // capacity bytes; the packed length, 0 when it does not fit.
    virtual uint32_t pack(const uint8_t* in, uint32_t size, uint8_t* out, uint32_t capacity) const;
    // The unpacked length; 0 for damaged input or more than capacity bytes.
    virtual uint32_t unpack(const uint8_t* in, uint32_t size, uint8_t* out, uint32_t capacity) const;
    // Unpacks packed bytes read earlier into the hidden root: 13 when they do
    // not unpack to the stored length (the hidden root keeps its children),
    // else the hidden record's read result; on success the packed bytes go.
    Result unpackHidden(ReadContext& context);

    // Null only when no factory could make one.
    Item* hiddenRoot() const { return hiddenRoot_.get(); }
    const std::vector<uint8_t>& packedData() const { return packedData_; }
    uint32_t packedSize() const { return packedSize_; }
    uint32_t unpackedSize() const { return unpackedSize_; }

private:
    Result writeHidden(GP::Stream& stream, WriteContext& context);
    Result readHidden(GP::Stream& stream, ReadContext& context);
    Result readHiddenRecord(GP::Stream& stream, ReadContext& context);
    Result writePacked(GP::Stream& stream, WriteContext& context);

    std::unique_ptr<Item> hiddenRoot_;
    bool packed_ = true;
    std::vector<uint8_t> packedData_;
    uint32_t packedSize_ = 0;
    uint32_t unpackedSize_ = 0;
};

// A subtree that only the application named by owner understands. Its
// children are hidden before it is written; after it has been written or
// read they are revealed again only when owner's application id is the
// current application's.
class AppSpecific : public ItemKind<AppSpecific, SubtreeItem> {
public:
    static constexpr uint32_t kType = kTypeAppSpecific;
    static constexpr const char* kName = "AppSpecific";

    // Owned by the current application, not packed.
    AppSpecific();
    // As a subtree's clone with owner copied, then packed cleared.
    AppSpecific(const AppSpecific& other);

    // Frame: the subtree frame, u32 application id, text version (four
    // parts). A failure of the subtree frame is reported as 8.
    Result write(GP::Stream& stream, WriteContext& context) override;
    Result read(GP::Stream& stream, ReadContext& context) override;

    void beforeWrite(GP::Stream& stream, WriteContext& context) override;
    void afterWrite(GP::Stream& stream, WriteContext& context) override;
    void afterRead(GP::Stream& stream, ReadContext& context) override;

    const ApplicationIdentity& owner() const { return owner_; }
    void setOwner(const ApplicationIdentity& owner) { owner_ = owner; }

private:
    void revealForOwner();

    ApplicationIdentity owner_;
};

} // namespace QV::SOUND
