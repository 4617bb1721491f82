#pragma once
// Presets and modules: a sound's metadata and its content, the content
// wrapped in a subtree item.

#include "sound/qvsound/controller_assignments.h"
#include "sound/qvsound/init_sound.h"
#include "sound/qvsound/item.h"

#include <cstdint>

namespace QV::SOUND {

// Children of a new preset, in this container order: key 0 a SoundInfoItem,
// key 2 ControllerAssignments, key 1 the content wrapper (a SubtreeItem, not
// packed, holding a PresetChunkItem at key 0).
class Preset : public ItemKind<Preset, Item> {
public:
    static constexpr uint32_t kType = kTypePreset;
    static constexpr const char* kName = "Preset";
    static constexpr uint32_t kSoundInfoKey = 0;
    static constexpr uint32_t kContentKey = 1;
    static constexpr uint32_t kControllerAssignmentsKey = 2;

    // Authored by the current application, factory flag clear.
    Preset();
    Preset(const Preset& other) = default;

    // Frame: the plain item's frame (on reading, a frame of another kind in
    // its place is passed over), bool factoryFlag (always written 0), u32
    // application id, versioned text of the version's four parts. 8 when the
    // stream is no longer usable after the version.
    Result write(GP::Stream& stream, WriteContext& context) override;
    Result read(GP::Stream& stream, ReadContext& context) override;
    // "qv_factory_flag", "authoring-app", "authoring-app-version".
    void describe(DescriptionList& list) const override;
    // "authoring-app" into the application id; "authoring-app-version" as a
    // dotted version (absent or no version: 0.0.0). factoryFlag is not read.
    void applyDescription(const DescriptionList& list) override;

    // The list held by the item at key 2; null when key 2 holds no
    // ControllerAssignments.
    ControllerAssignmentList* controllerAssignments() const;

    bool factoryFlag = false;
    ApplicationIdentity authoringApplication;
};

// Children of a new module: key 0 a SoundInfoItem, key 1 a SubtreeItem (not
// packed) holding a BinaryChunkItem.
class Module : public ItemKind<Module, Item> {
public:
    static constexpr uint32_t kType = kTypeModule;
    static constexpr const char* kName = "Module";

    Module();
    Module(const Module& other) = default;

    // Frame: the plain item's frame (or another passed over, as Preset), u32
    // application id, versioned text of the version's four parts, u32 word.
    Result write(GP::Stream& stream, WriteContext& context) override;
    Result read(GP::Stream& stream, ReadContext& context) override;

    ApplicationIdentity authoringApplication;
    uint32_t word = 0;
};

} // namespace QV::SOUND
