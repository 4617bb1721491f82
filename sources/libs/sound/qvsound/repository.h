#pragma once
// The entry point of the sound container: the owner of a tree's root, which
// writes the whole tree to a stream or a file and reads it back whole, to a
// depth, or filtered by kind with the skipped items loaded later.
//
// A container stream is the root's record and nothing else. Files are
// written through a temporary file beside them that replaces the file only
// when complete; a name with a container sub-path ("set.zqx<name") reads that
// content of the container file and writes a new version of it.
//
// One thread uses a repository and its tree at a time.

#include "sound/qvsound/contexts.h"
#include "sound/qvsound/handles.h"
#include "sound/qvsound/repository_root.h"
#include "sound/qvsound/result.h"
#include "sound/qvsound/uuid.h"

#include "varave/gp/file_name.h"

#include <cstdint>

namespace QV::GP {
class Stream;
}

namespace QV::SOUND {

class Repository : public ItemAccessor {
public:
    // A root made by the global item factory (type 118), whose reference
    // count is raised by one. The root is null when the factory cannot make
    // one; every operation then answers 8 or false.
    Repository();
    Repository(const Repository&) = delete;
    Repository& operator=(const Repository&) = delete;
    // Lowers the root's reference count and deletes it at 0.
    ~Repository() override;

    // The root's record at the stream's position.
    virtual Result write(GP::Stream& stream, WriteContext& context);
    // 9 when the file (or the container content) cannot be opened or put in
    // place; the file is unchanged unless the whole tree was written.
    virtual Result write(const GP::FileName& name, WriteContext& context);
    virtual Result write(GP::Stream& stream);
    virtual Result write(const GP::FileName& name);
    // Empties the context's deferred-item map, then reads the root's record
    // at the stream's position. The root keeps its reference count.
    virtual Result read(GP::Stream& stream, ReadContext& context);
    // 9 when the file cannot be opened.
    virtual Result read(const GP::FileName& name, ReadContext& context);
    virtual Result read(GP::Stream& stream);
    virtual Result read(const GP::FileName& name);
    // Loads the handle's item's deferred own data and its children's, down
    // `levels` levels; false for an empty handle or any result above 1 (what
    // was loaded before stays loaded).
    virtual bool loadDeferred(
        const ItemHandle& item, GP::Stream& stream, ReadContext& context, uint32_t levels);
    // With a fresh context over a copy of the map.
    virtual bool loadDeferred(
        const ItemHandle& item, GP::Stream& stream, const DeferredItemMap& map, uint32_t levels);
    // false as well when the file cannot be opened.
    virtual bool loadDeferred(
        const ItemHandle& item, const GP::FileName& name, ReadContext& context, uint32_t levels);
    virtual bool loadDeferred(
        const ItemHandle& item, const GP::FileName& name, const DeferredItemMap& map, uint32_t levels);

    HItem rootHandle() const { return HItem(root_); }
    RepositoryRoot* root() const { return root_; }
    // The root's repositoryType; 0 when its own data is not loaded.
    uint32_t repositoryType() const;
    // Resolves the root's referenced repository into out; false when the
    // root's data is not loaded, the reference's kind is 0 or its path empty.
    bool referencedRepository(GP::FileName& out) const;

private:
    RepositoryRoot* root_ = nullptr;
};

// Reads a record head at the stream's position, returns to that position and
// answers whether it is one (its magic matched): a file-kind test.
bool isItemRecordAt(GP::Stream& stream);

// Where an item lies: a file and the identity of an item inside it.
struct ItemLocation {
    GP::FileName fileName;
    Uuid uuid = Uuid::generate();
};

// Reads a location record: u32 version (must be 1), the stored file-name
// record, the uuid. False, with location unchanged, otherwise.
bool readItemLocation(GP::Stream& stream, ItemLocation& location);

} // namespace QV::SOUND
