/*
 * Holds one item tree by its root and moves it between memory and streams, disk files or contents
 * of container files. The overloads that take a name open a storage, wrap it in a stream and call
 * the stream overloads, which hand the root to writeRecord or readRecord; those without a context
 * make a fresh one for the call. A deferred load works from a map of deferred items, which comes
 * in the caller's context or on its own.
 */
#include "sound/qvsound/repository.h"

#include "sound/qvsound/item_factory.h"
#include "sound/qvsound/item_walk.h"
#include "sound/qvsound/stream_format.h"

#include "varave/gp/file_container_storage.h"
#include "varave/gp/file_system.h"
#include "varave/gp/file_type.h"
#include "varave/gp/file_url.h"
#include "varave/gp/stream.h"
#include "varave/gp/uuid.h"

#include <algorithm>
#include <cstdio>

namespace QV::SOUND {

namespace {

// The storage a file name designates for reading: a content of a container
// file when it has a sub-path, else the file.
std::unique_ptr<GP::IStorage> openForReading(const GP::FileName& name)
{
    if (name.kind() == GP::FileName::kFile && !name.subPath().empty()) {
        auto content = std::make_unique<GP::FileContainerItemStorage>();
        if (!content->open(name, GP::kModeRead, 0))
            return nullptr;
        return content;
    }
    auto file = std::make_unique<GP::FileStorage>();
    if (!file->open(name, GP::kModeRead, GP::kLockNone))
        return nullptr;
    return file;
}

} // namespace

Repository::Repository()
{
    // The factory hands out a plain Item. If it is no RepositoryRoot the cast gives null, made
    // still owns the item and deletes it here, and root_ stays null.
    ItemFactory* factory = itemFactory();
    std::unique_ptr<Item> made = factory ? factory->create(kTypeRepositoryRoot, kTagQVSD) : nullptr;
    root_ = dynamic_cast<RepositoryRoot*>(made.get());
    if (root_) {
        made.release();
        ++root_->referenceCount;
    }
}

Repository::~Repository()
{
    // Another holder may have raised the count, so the root goes only with the last one; a null
    // root_ ends the test before the count is touched.
    if (root_ && --root_->referenceCount == 0)
        delete root_;
}

Result Repository::write(GP::Stream& stream, WriteContext& context)
{
    if (!root_)
        return Result::badData;
    return writeRecord(*root_, stream, context);
}

Result Repository::write(const GP::FileName& name, WriteContext& context)
{
    if (!root_)
        return Result::badData;
    GP::FileName target(name);
    if (!target.fileType())
        target.setFileType(GP::getFileType(0));

    if (target.kind() == GP::FileName::kFile && !target.subPath().empty()) {
        // A content of a container file: the container only ever grows, so
        // the tree goes in as a new version of the content and the old one
        // stays readable until that has been written whole.
        GP::MemoryStream buffer;
        if (!buffer.memoryStorage().open(GP::kModeReadWrite, 4096, 1.0f))
            return Result::badData;
        // The tree is written to memory first, so a failure returns before the container has been
        // touched.
        const Result result = write(buffer, context);
        if (!result.isOk())
            return result;
        // The position after the write serves as the content's length, so the stream overload has
        // to leave the buffer at the end of the record.
        switch (GP::writeContainerContent(target, buffer.memoryStorage().data(), uint64_t(streamPosition(buffer)))) {
        case GP::ContentWrite::kWritten:
            return result;
        case GP::ContentWrite::kCannotOpen:
            return Result::cannotOpen;
        case GP::ContentWrite::kNotWritten:
            break;
        }
        return Result::badData;
    }

    std::string path;
    if (!GP::diskPathOf(target, path) || !GP::createFolder(GP::FileName(target, GP::FileName::kFolder), true))
        return Result::cannotOpen;
    std::string temporaryPath;
    // Lying beside the target keeps both names on one file system, which rename needs to swap them
    // in one step.
    if (!GP::createTemporaryFileBeside(path, temporaryPath))
        return Result::cannotOpen;
    GP::FileName temporary(temporaryPath);
    temporary.setFileType(target.fileType());
    // Stands until the file has opened, so a failed open still reaches the removal below.
    Result result = Result::cannotOpen;
    {
        GP::FileStorage file;
        if (file.open(temporary, GP::kModeWrite, GP::kLockNone)) {
            GP::Stream stream(&file);
            result = write(stream, context);
            // Flushed before the state is asked, so an error that shows up only when buffered
            // bytes go out still keeps the old file in place.
            file.flush();
            if (result.isOk() && file.state() == GP::kStateError)
                result = Result::badData;
        }
    }
    if (result.isOk() && std::rename(temporaryPath.c_str(), path.c_str()) != 0)
        result = Result::cannotOpen;
    if (!result.isOk())
        std::remove(temporaryPath.c_str());
    return result;
}

Result Repository::write(GP::Stream& stream)
{
    WriteContext context;
    return write(stream, context);
}

Result Repository::write(const GP::FileName& name)
{
    WriteContext context;
    return write(name, context);
}

Result Repository::read(GP::Stream& stream, ReadContext& context)
{
    if (!root_)
        return Result::badData;
    if (DeferredItemMap* map = context.deferredItems())
        map->clear();
    // Reading may not pass the nearer of the caller's limit and the stream's end: 500 and 300 give
    // 300. The caller's limit goes back afterwards, on failure too, so the context can serve for
    // another read.
    const uint64_t savedEnd = context.recordEnd;
    context.recordEnd = std::min(savedEnd, streamEnd(stream));
    const Result result = readRecord(*root_, stream, context);
    context.recordEnd = savedEnd;
    return result;
}

Result Repository::read(const GP::FileName& name, ReadContext& context)
{
    const std::unique_ptr<GP::IStorage> storage = openForReading(name);
    if (!storage)
        return Result::cannotOpen;
    GP::Stream stream(storage.get());
    return read(stream, context);
}

Result Repository::read(GP::Stream& stream)
{
    ReadContext context;
    return read(stream, context);
}

Result Repository::read(const GP::FileName& name)
{
    ReadContext context;
    return read(name, context);
}

bool Repository::loadDeferred(
    const ItemHandle& item, GP::Stream& stream, ReadContext& context, uint32_t levels)
{
    if (!item.get())
        return false;
    return loadDeferredItem(*item.get(), stream, context, levels).isOk();
}

bool Repository::loadDeferred(
    const ItemHandle& item, GP::Stream& stream, const DeferredItemMap& map, uint32_t levels)
{
    if (!item.get())
        return false;
    ReadContext context(map);
    return loadDeferred(item, stream, context, levels);
}

bool Repository::loadDeferred(
    const ItemHandle& item, const GP::FileName& name, ReadContext& context, uint32_t levels)
{
    const std::unique_ptr<GP::IStorage> storage = openForReading(name);
    if (!storage)
        return false;
    GP::Stream stream(storage.get());
    return loadDeferred(item, stream, context, levels);
}

bool Repository::loadDeferred(
    const ItemHandle& item, const GP::FileName& name, const DeferredItemMap& map, uint32_t levels)
{
    // Tested before the map is copied and the file opened, since an empty handle needs neither.
    if (!item.get())
        return false;
    ReadContext context(map);
    return loadDeferred(item, name, context, levels);
}

uint32_t Repository::repositoryType() const
{
    // A root that is not loaded still carries the default type 1, so the member alone cannot tell.
    return root_ && root_->isDataLoaded() ? root_->repositoryType : 0;
}

bool Repository::referencedRepository(GP::FileName& out) const
{
    if (!root_ || !root_->isDataLoaded() || root_->referencedRepository.kind == FileReference::kNone
        || root_->referencedRepository.path.empty())
        return false;
    return root_->referencedRepository.resolve(out);
}

bool isItemRecordAt(GP::Stream& stream)
{
    const int64_t start = streamPosition(stream);
    if (start < 0)
        return false;
    ItemRecordHeader header;
    const bool found = readItemRecordHeader(stream, header);
    // Seeks back whether or not a head was found, so the caller can go on to read the record from
    // its start.
    seekTo(stream, uint64_t(start));
    return found;
}

bool readItemLocation(GP::Stream& stream, ItemLocation& location)
{
    if (stream.readUInt32() != 1)
        return false;
    // Filled apart and moved over at the end, so a failed uuid leaves location as it was; the
    // stream is not wound back.
    ItemLocation read;
    GP::readFileName(read.fileName, stream);
    if (!readUuid(stream, read.uuid))
        return false;
    location = std::move(read);
    return true;
}

} // namespace QV::SOUND
