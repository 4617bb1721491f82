/*
 * Keeps pictures by id and decodes one only when a first user asks for it. The program adds an
 * entry and gives it a source; acquire() then loads the picture if none is held and counts a use,
 * and release() gives that use back. The use count decides both when the picture is freed and
 * whether its entry may be removed.
 */
#include "ui/toolkit/picture_manager.h"

#include "varave/gp/stream.h"

namespace QV::QGL {

void PictureEntry::setSource(const platform::ResourceModule* module, std::string name,
                             const QV::UIA::PictureProperties& properties)
{
    // A picture already held stays as it is; the new source takes effect at the next load().
    module_ = module;
    source_ = std::move(name);
    properties_ = properties;
}

bool PictureEntry::load()
{
    picture_.reset();
    if (source_.empty())
        return false;
    QV::GP::ResourceStream stream;
    if (!stream.openResource(module_, source_, "PICTURE"))
        return false;
    auto picture = std::make_unique<QV::UIA::Picture>();
    if (!picture->load(stream, false))
        return false;
    // Assigning through the base class replaces only the properties and keeps the decoded image.
    static_cast<QV::UIA::PictureProperties&>(*picture) = properties_;
    picture_ = std::move(picture);
    return true;
}

std::pair<PictureEntry*, bool> PictureManager::add(uint32_t id)
{
    auto [it, inserted] = entries_.try_emplace(id);
    if (inserted)
        it->second = std::make_unique<PictureEntry>();
    return {it->second.get(), inserted};
}

bool PictureManager::remove(uint32_t id)
{
    const auto it = entries_.find(id);
    if (it == entries_.end() || it->second->uses_ != 0)
        return false;
    entries_.erase(it);
    return true;
}

PictureEntry* PictureManager::entry(uint32_t id) const noexcept
{
    const auto it = entries_.find(id);
    return it == entries_.end() ? nullptr : it->second.get();
}

QV::UIA::Picture* PictureManager::acquire(int32_t id, uint8_t)
{
    PictureEntry* e = entry(uint32_t(id));
    if (!e)
        return nullptr;
    if (!e->picture_ && !e->load())
        return nullptr;
    // Counted only after a successful load, so a null answer needs no release().
    ++e->uses_;
    return e->picture_.get();
}

void PictureManager::release(int32_t id)
{
    PictureEntry* e = entry(uint32_t(id));
    if (!e)
        return;
    if (e->uses_ > 0)
        --e->uses_;
    if (e->uses_ == 0)
        e->picture_.reset();
}

} // namespace QV::QGL
