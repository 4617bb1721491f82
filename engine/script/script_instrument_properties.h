#pragma once
// ScriptInstrumentProperties: what a script's init callback changes of the
// instrument itself and of the engine's lists through set_control_par_str,
// set_control_par and set_control_help: the icon and its visibility, the
// wallpaper, the library texts and pictures, and the help texts of the
// script's controls. A slot's control tables call it; the engine's own
// implementation (EngineScriptInstrumentProperties) forwards to the engine,
// tests put a recording fake in its place.
//
// Threads: the thread that runs the slot's init callback.

#include <cstdint>

class BEngine;

class ScriptInstrumentProperties {
public:
    virtual ~ScriptInstrumentProperties() = default;

    // The icon picture name of the instrument at `address`.
    virtual void setInstrumentIcon(int32_t address, const char* name) = 0;
    // Whether the instrument shows its icon.
    virtual void setInstrumentIconVisible(int32_t address, bool visible) = 0;
    // The wallpaper: `text` names a file (placeholders allowed) or one of
    // the instrument's resources.
    virtual void setInstrumentWallpaper(int32_t address, const char* text) = 0;
    // A library text by its script code (16387 rights, 16388 description,
    // 16389 and 16390 the pictures); `append` adds a line to the
    // description.
    virtual void setLibraryText(int32_t address, const char* text, int32_t code, bool append) = 0;
    // The help text of control `record` of help kind `helpKind` in script
    // slot `scriptSlot`; a later text for the same four keys replaces it.
    virtual void registerControlHelp(int32_t address, int32_t scriptSlot, int32_t helpKind, int32_t record,
                                     const char* text) = 0;
};

// The engine's: library texts, icon and help texts through the engine's
// own setters; the wallpaper through setInstrumentWallpaperFromScript (an
// existing file, else one of the instrument's pictures). Nothing without an
// engine.
class EngineScriptInstrumentProperties final : public ScriptInstrumentProperties {
public:
    explicit EngineScriptInstrumentProperties(BEngine* engine) noexcept : engine_(engine) {}

    void setInstrumentIcon(int32_t address, const char* name) override;
    void setInstrumentIconVisible(int32_t address, bool visible) override;
    void setInstrumentWallpaper(int32_t address, const char* text) override;
    void setLibraryText(int32_t address, const char* text, int32_t code, bool append) override;
    void registerControlHelp(int32_t address, int32_t scriptSlot, int32_t helpKind, int32_t record,
                             const char* text) override;

private:
    BEngine* engine_;
};
