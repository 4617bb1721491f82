#pragma once
// The kinds that hold other items: banks and their containers, module banks
// and the resources lists.

#include "sound/qvsound/item.h"

#include <string>

namespace QV::SOUND {

class Preset;

// Presets are the children of its key-0 PresetContainer.
class Bank : public ItemKind<Bank, Item> {
public:
    static constexpr uint32_t kType = kTypeBank;
    static constexpr const char* kName = "Bank";

    // With a new PresetContainer at key 0 and an empty name.
    Bank();
    Bank(const Bank& other) = default;

    // Takes only presets, into the key-0 preset container at its lowest free
    // key from 100 (the container becomes the parent, its own attachChild is
    // not asked); refuses when key 0 holds no item.
    bool attachChild(Item* child) override;
    // Frame: text name.
    Result write(GP::Stream& stream, WriteContext& context) override;
    Result read(GP::Stream& stream, ReadContext& context) override;
    // When loaded: "bankname" (also when empty); applied back as it is.
    void describe(DescriptionList& list) const override;
    void applyDescription(const DescriptionList& list) override;

    // The key-0 preset container's createPreset; null without one.
    Preset* createPreset();

    const std::string& name() const { return name_; }
    void setName(const std::string& name) { name_ = name; }

private:
    std::string name_;
};

// Banks as children, from key 100 on, and one word that the container keeps
// for its writer.
class BankContainer : public ItemKind<BankContainer, Item> {
public:
    static constexpr uint32_t kType = kTypeBankContainer;
    static constexpr const char* kName = "BankContainer";

    BankContainer() = default;
    BankContainer(const BankContainer& other) = default;

    // Takes only banks, at the lowest free key from 100.
    bool attachChild(Item* child) override;
    // Frame: u32 word.
    Result write(GP::Stream& stream, WriteContext& context) override;
    Result read(GP::Stream& stream, ReadContext& context) override;

    // A new bank at the lowest free key from 100; null (nothing inserted)
    // when the factory makes none or the insertion fails.
    Bank* createBank();

    uint32_t word() const { return word_; }
    void setWord(uint32_t word) { word_ = word; }

private:
    uint32_t word_ = 0xFFFFFFFF;
};

// Presets as children, from key 100 on.
class PresetContainer : public ItemKind<PresetContainer, Item> {
public:
    static constexpr uint32_t kType = kTypePresetContainer;
    static constexpr const char* kName = "PresetContainer";

    PresetContainer() = default;
    PresetContainer(const PresetContainer& other) = default;

    // Takes only presets, at the lowest free key from 100.
    bool attachChild(Item* child) override;
    // Frame: no own fields.
    Result write(GP::Stream& stream, WriteContext& context) override;
    Result read(GP::Stream& stream, ReadContext& context) override;

    uint32_t presetCount() const { return childCount(); }
    // A new preset at the lowest free key from 100; null (nothing inserted)
    // when the factory makes none or the insertion fails.
    Preset* createPreset();
};

// Modules as children; the name is not copied by a clone.
class ModuleBank : public ItemKind<ModuleBank, Item> {
public:
    static constexpr uint32_t kType = kTypeModuleBank;
    static constexpr const char* kName = "ModuleBank";

    ModuleBank() = default;
    ModuleBank(const ModuleBank& other)
        : ItemKind(other)
    {
    }

    // Takes only modules, by the default rule.
    bool attachChild(Item* child) override;
    // Frame: text name.
    Result write(GP::Stream& stream, WriteContext& context) override;
    Result read(GP::Stream& stream, ReadContext& context) override;

    const std::string& name() const { return name_; }
    void setName(const std::string& name) { name_ = name; }

private:
    std::string name_;
};

// Three lists, plain items made with the resources item: samples at key
// 100, pictures at 101, generic binaries at 102.
class Resources : public ItemKind<Resources, Item> {
public:
    static constexpr uint32_t kType = kTypeResources;
    static constexpr const char* kName = "Resources";
    static constexpr uint32_t kSamples = 100;
    static constexpr uint32_t kPictures = 101;
    static constexpr uint32_t kBinaries = 102;

    Resources();
    Resources(const Resources& other) = default;

    // A picture goes to the picture list, another binary chunk item to the
    // binaries, an audio sample item to the samples, each through the list's
    // own attachChild; anything else, or a missing list, is refused.
    bool attachChild(Item* child) override;
    // Frame: no own fields.
    Result write(GP::Stream& stream, WriteContext& context) override;
    Result read(GP::Stream& stream, ReadContext& context) override;
    // "num-samples", "num-pictures", "num-generic-binaries": the lists'
    // child counts (0 for a missing list).
    void describe(DescriptionList& list) const override;
};

} // namespace QV::SOUND
