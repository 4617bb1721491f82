/*
 * Makes fonts on first use from the entries of a font map and counts uses per id. The size
 * variants of an id share one count, so they are deleted together.
 */
#include "ui/toolkit/font_manager.h"

#include "platform/resources/resources.h"

namespace QV::QGL {

void FontManager::setEntries(const platform::ResourceModule* module, std::vector<FontMapEntry> entries)
{
    module_ = module;
    // This deletes the fonts and counts of the old entries, so pointers from earlier acquire calls
    // end here.
    entries_.clear();
    for (FontMapEntry& e : entries) {
        // Read before the entry is moved from. When an id repeats, the later entry replaces the
        // earlier map.
        const uint32_t id = e.id;
        entries_[id].map = std::move(e);
    }
}

Font* FontManager::acquire(int32_t id, uint8_t variant)
{
    const auto it = entries_.find(uint32_t(id));
    if (it == entries_.end())
        return nullptr;
    Entry& entry = it->second;
    std::unique_ptr<Font>& font = entry.fonts[variant];
    if (!font) {
        const FontMapEntry& m = entry.map;
        font = std::make_unique<Font>();
        // With sizes 12 and 16, variant 5 takes index 1 and so 16. The size is set ahead of the
        // face data, so the face is made once.
        if (!m.sizes.empty())
            font->setSize(m.sizes[std::min<std::size_t>(variant, m.sizes.size() - 1)]);
        font->setStyle(m.style[0], m.style[1]);
        font->setKind(m.kind);
        font->setRendering(m.rendering);
        font->setColours(m.colours[0], m.colours[1], m.colours[2], m.colours[3]);
        const platform::ResourceModule& module = module_ ? *module_ : platform::thisModule();
        const platform::ResourceBytes face = module.find("TTFd", m.faceName);
        if (face.data())
            font->setFaceData({reinterpret_cast<const uint8_t*>(face.data()), face.size()});
    }
    ++entry.uses;
    return font.get();
}

void FontManager::release(int32_t id)
{
    const auto it = entries_.find(uint32_t(id));
    // A release too many is ignored, which keeps the count from wrapping below 0.
    if (it == entries_.end() || it->second.uses == 0)
        return;
    if (--it->second.uses == 0)
        it->second.fonts.clear();
}

uint32_t FontManager::useCount(int32_t id) const noexcept
{
    const auto it = entries_.find(uint32_t(id));
    return it == entries_.end() ? 0 : it->second.uses;
}

} // namespace QV::QGL
