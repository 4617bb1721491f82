/*
 * Fills a picture manager and a font manager from two map records of a binary. Opening closes
 * first, parses both records into local lists, and hands them to the managers once both have
 * parsed, so a failure leaves everything closed.
 */
#include "ui/toolkit/resource_manager.h"

#include "ui/toolkit/resource_maps.h"

#include "platform/resources/resources.h"

namespace QV::QGL {

namespace {

// An id outside 0 to 65535 gives a span with null data, which the map readers refuse as they do a
// missing record.
std::span<const uint8_t> recordOf(const platform::ResourceModule* module, const char* type, int32_t id)
{
    if (id < 0 || id > 0xFFFF)
        return {};
    const platform::ResourceModule& m = module ? *module : platform::thisModule();
    const platform::ResourceBytes bytes = m.find(type, uint16_t(id));
    return {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
}

} // namespace

bool ResourceManager::open(int32_t pictureMapId, int32_t fontMapId)
{
    close();
    std::vector<PictureMapEntry> pictures;
    std::vector<FontMapEntry> fonts;
    if (!readPictureMap(recordOf(module_, "PM", pictureMapId), pictures) ||
        !readFontMap(recordOf(module_, "FM", fontMapId), fonts))
        return false;
    for (PictureMapEntry& e : pictures) {
        PictureEntry* entry = pictures_.add(e.id).first;
        entry->setSource(module_, std::move(e.resourceName), e.properties);
    }
    fonts_.setEntries(module_, std::move(fonts));
    pictureMapId_ = pictureMapId;
    fontMapId_ = fontMapId;
    open_ = true;
    return true;
}

void ResourceManager::close()
{
    pictures_.clear();
    fonts_.clear();
    open_ = false;
    pictureMapId_ = -1;
    fontMapId_ = -1;
}

} // namespace QV::QGL
