#include "engine/files/file_container_items.h"

#include "engine/files/file.h"

#include "varave/gp/file_container_storage.h"
#include "varave/gp/storage.h"

#include <string>

namespace {

bool locateFileContainerItem(const BPath& container, const BPath& inner, uint64_t& offset, uint64_t& size)
{
    // The sub-path comes from the whole path, so an open finds exactly what
    // BPath::exists and the platform file streams find for the same path.
    BPath whole;
    if (!whole.setContainerPathKind9(container, inner))
        return false;
    const std::string subPath = whole.toFileName().subPath();
    if (subPath.empty())
        return false;

    QV::GP::FileContainerStorage storage;
    if (!storage.open(container.toFileName(), QV::GP::kModeRead, 0, QV::GP::FileContainerStorage::kWholeFile) ||
        !storage.openContentFromSubpath(subPath, QV::GP::FileContainerParser::kAnyVersion))
        return false;
    // The item is the innermost nested parser's content.
    const QV::GP::ContentInfo* content = storage.openContentInfo();
    QV::GP::ContentRange range;
    if (!content || !storage.contentRange(*content, range))
        return false;
    // The stream is the container file itself at an offset. A multi-part
    // container continues in sibling part files, so a content that starts in
    // a later part, or runs on into one, cannot be read that way: it is not
    // found rather than read as the wrong bytes. In part 0 the logical offset
    // is the file offset.
    const int64_t firstPartSize = storage.partSize(0);
    if (range.part != 0 || firstPartSize < 0 || range.offset > static_cast<uint64_t>(firstPartSize) ||
        range.size > static_cast<uint64_t>(firstPartSize) - range.offset)
        return false;
    offset = range.offset;
    size = range.size;
    return true;
}

} // namespace

void installFileContainerItemLocator() { setFileContainerItemLocator(locateFileContainerItem); }
