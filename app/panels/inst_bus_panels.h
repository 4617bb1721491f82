#pragma once
// The instrument editor's bus, aux and separator panels:
//   InstBusSectionModule  form 187: picks one of the instrument's 16 buses
//                         (menu, bus buttons), names it, switches "Edit All
//                         Buses" and "Bus Solo", and shows the level meters
//                         of all 16 buses (mono, stereo or 16 channels);
//   InstBusAmpModule      form 219: the selected bus's volume, pan and
//                         output;
//   InstAuxLevelsModule   form 63: the four aux send levels of a rack slot,
//                         labelled with the names of the output strips that
//                         return them; hosted under a rack row by
//                         InstAuxLevelsSubFormControl;
//   InstSeparatorModule   forms 113, 48, 53, 47: a section heading of the
//                         edit view with the switch that folds its section.
//
// The bus panels follow the selected bus: their column is the bus + 3.
// Meters are moved only by the timer tick, never by a refresh.
//
// Threads: GUI thread.

#include "app/panels/inst_edit_module.h"

#include "ui/toolkit/sub_form_control.h"

#include <array>
#include <cstdint>
#include <string>

struct BProgramEditorRecord;
class ButtonMenuControlWrapper;
class LevelMeter2;
namespace QV::QGL {
class LabelControl;
class SwitchControl;
class TextEditControl;
} // namespace QV::QGL

class InstBusSectionModule : public InstEditModule {
public:
    static const char* className() noexcept { return "InstBusSectionModule"; }
    static QV::QGL::Form* create();
    static constexpr int32_t kFormId = 187;

    static constexpr int32_t kBuses = 16;
    static constexpr int32_t kChannels = 16;
    enum ControlId : int32_t {
        kBusMenu = 17,
        kEditAllSwitch = 21,
        kBusSoloSwitch = 22,
        kMeterFrame = 68,
        kFirstBusButton = 323,
        kNameEdit = 340,
    };
    // The meter modes: one bar per bus, two, or one per channel.
    static constexpr int32_t kMonoMode = 0;
    static constexpr int32_t kStereoMode = 1;
    static constexpr int32_t kChannelMode = 2;
    // The instrument addresses; the output section's start above them.
    static constexpr int32_t kLastInstrumentAddress = 8191;

    // The meters' ids in form 187.
    static int32_t monoMeterId(int32_t bus) noexcept;
    static int32_t stereoMeterId(int32_t bus, int32_t side) noexcept;
    static int32_t channelMeterId(int32_t bus, int32_t channel) noexcept;

    InstBusSectionModule();

    void buildForm() override;
    void refresh() override;
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;
    bool handleEvent(int32_t code, intptr_t data) override;

    // Ends a running name entry (storing it on the bus selected so far),
    // then selects `bus` (0 .. 15) and tells the instrument's panels.
    void selectBus(int32_t bus);

    int32_t meterMode() const noexcept { return meterMode_; }
    int32_t hoveredBus() const noexcept { return hovered_; }
    // The bus button under a point of the form, -1 none.
    int32_t busAt(int32_t x, int32_t y) const;

private:
    int32_t selectedBus() const;
    // Gives bus `bus` its new name as one edit of the instrument: marked
    // changed and kept as an undo step. The same name changes nothing.
    void renameBus(int32_t bus, const std::string& name);
    // One tick of the meters and the bus buttons' frames.
    void tick();
    void showBusMeters(int32_t bus, bool shown, const float* levels);

    int32_t meterMode_ = kStereoMode;
    int32_t hovered_ = -1;
    std::array<LevelMeter2*, kBuses> mono_{};
    std::array<std::array<LevelMeter2*, 2>, kBuses> stereo_{};
    std::array<std::array<LevelMeter2*, kChannels>, kBuses> channels_{};
    std::array<QV::QGL::LabelControl*, kBuses> buttons_{};
    QV::QGL::LabelControl* meterFrame_ = nullptr;
    QV::QGL::SwitchControl* editAll_ = nullptr;
    QV::QGL::SwitchControl* busSolo_ = nullptr;
    QV::QGL::TextEditControl* name_ = nullptr;
    ButtonMenuControlWrapper* menu_ = nullptr;
};

class InstBusAmpModule : public InstEditModule {
public:
    static const char* className() noexcept { return "InstBusAmpModule"; }
    static QV::QGL::Form* create();
    static constexpr int32_t kFormId = 219;

    enum ControlId : int32_t {
        kVolumeKnob = 2,
        kPanKnob = 3,
        kTitleLabel = 12,
        kOutputMenu = 17,
    };
    static constexpr int32_t kOutputTag = 367;
    // The output values besides a strip: the instrument's insert chain, and
    // the instrument's output past its insert effects.
    static constexpr int32_t kInsertChainOutput = -1;
    static constexpr int32_t kProgramOutput = -2;

    InstBusAmpModule();

    void buildForm() override;
    void refresh() override;
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;
    bool handleEvent(int32_t code, intptr_t data) override;
    int32_t groupIndex() const override { return -1; }
};

class InstAuxLevelsModule : public Module {
public:
    static const char* className() noexcept { return "InstAuxLevelsModule"; }
    static QV::QGL::Form* create();
    static constexpr int32_t kFormId = 63;

    static constexpr int32_t kSends = 4;
    static constexpr int32_t kFirstFader = 100;
    static constexpr int32_t kFirstLabel = 1;
    // The name an aux send shows while no strip returns it.
    static constexpr const char* kUnknownName = "???";

    void buildForm() override;
    void refresh() override;
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;
    void onChange(const ChangeRecord& record, int32_t channel) override;

    // The rack slot the strip belongs to (-1 none).
    int32_t slotIndex() const noexcept { return slot_; }
    void setSlotIndex(int32_t slot) noexcept { slot_ = slot; }
    int32_t instrumentAddress() const override;
    int32_t groupIndex() const override { return -1; }
    int32_t chainPosition() const override { return -1; }
    int32_t chainId() const override { return -1; }

private:
    int32_t slot_ = -1;
};

// The aux strip's host under a rack row: it stretches with the row's width
// and hands the panel its slot.
class InstAuxLevelsSubFormControl : public QV::QGL::SubFormControl {
public:
    static const char* className() noexcept { return "InstAuxLevelsSubFormControl"; }
    static QV::QGL::Control* create();

    InstAuxLevelsModule* panel() const noexcept { return panel_; }
    // Stored, and handed to the panel at once (or when it is made).
    void setSlotIndex(int32_t slot);
    int32_t slotIndex() const noexcept { return slot_; }

    std::unique_ptr<QV::QGL::Form> createForm() override;
    // The toolkit's attach, then the horizontal anchor stretches the strip
    // with the form's width (the vertical bits stay).
    void attach(QV::QGL::Form& form) override;
    void detach() override;

private:
    InstAuxLevelsModule* panel_ = nullptr;
    int32_t slot_ = -1;
};

class InstSeparatorModule : public InstEditModule {
public:
    static const char* className() noexcept { return "InstSeparatorModule"; }
    static QV::QGL::Form* create();

    // The sections, by the heading's form.
    enum Section : int32_t {
        kNoSection = 0,
        kBusesSection = 1,
        kInsertSection = 2,
        kSendSection = 3,
        kModulationSection = 4,
    };
    static constexpr int32_t kBusesForm = 113;
    static constexpr int32_t kInsertForm = 48;
    static constexpr int32_t kSendForm = 53;
    static constexpr int32_t kModulationForm = 47;
    enum ControlId : int32_t {
        kFoldSwitch = 1,
        kJumpSwitch = 32,
    };
    // The section of a heading form (kNoSection for another form).
    static int32_t sectionOfForm(int32_t formId) noexcept;
    // The instrument's fold byte of a section: the section shows while it
    // is set. Null for kNoSection.
    static bool* foldByte(BProgramEditorRecord& editor, int32_t section) noexcept;

    void buildForm() override;
    void refresh() override;
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;

    int32_t section() const noexcept { return section_; }

private:
    int32_t section_ = kNoSection;
    QV::QGL::SwitchControl* fold_ = nullptr;
};
