#pragma once
// The pictures and fonts of a resource set: a picture map and a font map
// compiled into a binary, served by a picture manager and a font manager.
//
// A resource manager is created closed; open reads both maps, close drops
// every picture and font (no form may still use them then).
//
// Threads: GUI thread.

#include "ui/toolkit/font_manager.h"
#include "ui/toolkit/picture_manager.h"

#include <cstdint>

namespace platform {
class ResourceModule;
}

namespace QV::QGL {

class ResourceManager {
public:
    // Reads its maps from the module (null: this binary).
    explicit ResourceManager(const platform::ResourceModule* module = nullptr) noexcept : module_(module) {}
    ~ResourceManager() { close(); }
    ResourceManager(const ResourceManager&) = delete;
    ResourceManager& operator=(const ResourceManager&) = delete;

    // Closes, then reads picture map ("PM", pictureMapId) and font map
    // ("FM", fontMapId). False, and closed, when either is missing or
    // damaged.
    bool open(int32_t pictureMapId, int32_t fontMapId);
    void close();
    bool isOpen() const noexcept { return open_; }
    int32_t pictureMapId() const noexcept { return pictureMapId_; }
    int32_t fontMapId() const noexcept { return fontMapId_; }
    const platform::ResourceModule* module() const noexcept { return module_; }

    PictureManager& pictures() noexcept { return pictures_; }
    FontManager& fonts() noexcept { return fonts_; }

private:
    const platform::ResourceModule* module_;
    bool open_ = false;
    int32_t pictureMapId_ = -1;
    int32_t fontMapId_ = -1;
    PictureManager pictures_;
    FontManager fonts_;
};

} // namespace QV::QGL
