#pragma once
// The output section's channel strips and the row that holds them.
//
// OutputChannel ("OutputChannel") shows one used output channel of the rack:
// its name (5), a level fader (2) with its text (1), one vertical meter per
// audio channel (7 .. 22), the routing button (29) whose caption lists the
// physical outputs ("1|2", "-" for one not connected or gone) and, with the
// inserts shown, four insert slots, each a name switch (4, 6, 28, 30) that
// selects it and a menu button (33 .. 36) that chooses its effect. Its form
// depends on the channel and the inserts flag: 77 ordinary with inserts, 89
// without, 154 aux with inserts, 88 without.
//
// Levels: the fader's position p is level 4 p^3 (0.63 is unity); the text is
// 6 log2(level) dB ("%+4.1f", "-oo" below 1e-6), with " dB" from four audio
// channels on. Each update tick the meters take the engine's peaks as
// level^(1/3); a peak of full scale lights the clip mark.
//
// A module preset dropped on a name switch (from a preset folder of an
// effect allowed in an insert slot) fills that slot, the amplifier
// simulations too although the menu does not offer them; a drop anywhere
// else is refused.
//
// Hints: while the inserts show, the pointer resting on a slot's name
// switch, or on a name too wide for its field, for 15 update ticks shows
// the effect's long name or the whole channel name in the hint window, 16
// pixels above the control; a text edit running holds hints back.
//
// Outputs ("Outputs") is the scrollable row of strips, one
// OutputChannelSubFormCtrl per used channel, side by side from x = 0; it
// rebuilds them when a channel's width or the inserts flag changed. Its
// host is an OutputsSubFormControl. Clicking a strip selects it (aux strips
// have no frame and stay unselected).
//
// Threads: GUI thread; strips are made under the edit context's lock.

#include "app/module.h"

#include "ui/mainwindow/output_section_ops.h"

#include "ui/toolkit/scrollable_pane.h"
#include "ui/toolkit/sub_form_control.h"

#include <array>
#include <cstdint>
#include <string>

class BOutputConfiguration;
class ButtonMenuControl2;
class ComboFader;
class EasyPopupMenuControl;
class LevelMeter3;
class OutputModule;
class Outputs;
namespace QV::QGL {
class LabelControl;
class SwitchControl;
class TextEditControl;
} // namespace QV::QGL

class OutputChannel : public ModuleWithPresetDnD {
public:
    enum ControlId : int32_t {
        kLevelText = 1,
        kFader = 2,
        kName = 5,
        kFirstMeter = 7,
        kRouting = 29,
    };
    static constexpr int32_t kMeters = 16;
    static constexpr int32_t kSlots = 4;
    static constexpr std::array<int32_t, kSlots> kSlotNameIds{4, 6, 28, 30};
    static constexpr std::array<int32_t, kSlots> kSlotMenuIds{33, 34, 35, 36};
    static constexpr int32_t kOrdinaryInsertsForm = 77;
    static constexpr int32_t kOrdinaryForm = 89;
    static constexpr int32_t kAuxInsertsForm = 154;
    static constexpr int32_t kAuxForm = 88;
    // The fader's position of level 1.0 (0 dB), and its full travel's level.
    static constexpr double kUnityPosition = 0.6299605249474365;
    static constexpr float kFullTravelLevel = 4.0f;
    static constexpr uint32_t kSelectionFrameColour = 0xFFDCDCDCu;
    // The strip ends this far right of its last meter.
    static constexpr int32_t kRightMargin = 12;
    // Insert slot pictures: empty menu; filled menu and name; the same
    // while the slot's editor is open; bypassed menu and name.
    static constexpr int32_t kEmptyMenuPicture = 739;
    static constexpr int32_t kFilledMenuPicture = 743;
    static constexpr int32_t kFilledNamePicture = 744;
    static constexpr int32_t kEditedMenuPicture = 746;
    static constexpr int32_t kEditedNamePicture = 747;
    static constexpr int32_t kBypassedMenuPicture = 967;
    static constexpr int32_t kBypassedNamePicture = 968;
    // The insert menu's "Empty" entry, and the id bases of its filters and
    // effects.
    static constexpr int32_t kEmptyMenuId = -1;
    static constexpr int32_t kFilterMenuBase = 0x40800;
    static constexpr int32_t kEffectFamily = 0x400;
    // The hover hint: shown after this many ticks, this far above the
    // control.
    static constexpr int32_t kHintTicks = 15;
    static constexpr int32_t kHintRise = 16;

    static const char* className() noexcept { return "OutputChannel"; }
    static QV::QGL::Form* create();

    // The form of a channel (aux index -1 ordinary, 0 .. 3 aux).
    static int32_t formFor(int32_t auxIndex, bool insertsVisible) noexcept;
    // "+0.0 dB", "-6.0", "-oo dB": 6 log2(level), the unit from four audio
    // channels on.
    static std::string levelText(float level, int32_t audioChannels);
    static float levelOfPosition(double position) noexcept;
    static double positionOfLevel(float level) noexcept;
    // "Empty", a separator, "Filters " with its six sub-menus, "EQ" and
    // "Effects " (no amplifier simulation).
    static void buildInsertMenu(EasyPopupMenuControl& menu);
    // Whether a module class id (a preset folder's) may fill an insert
    // slot: family 4 and none of the classes 5, 6, 12 and 34.
    static bool isInsertModule(int32_t moduleId) noexcept;

    OutputChannel();

    void setChannel(int32_t channel) noexcept { channel_ = channel; }
    int32_t channel() const noexcept { return channel_; }
    void setRow(Outputs* row) noexcept { row_ = row; }
    Outputs* row() const noexcept { return row_; }
    // The engine operations (null: the real ones over the bound engine).
    void setEngineOps(OutputSectionOps* ops) noexcept { ops_ = ops ? ops : &engineOps_; }
    OutputSectionOps& ops() const noexcept { return *ops_; }

    // --- Module -------------------------------------------------------------------
    void buildForm() override;
    void refresh() override;
    bool handleEvent(int32_t code, intptr_t data) override;
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;
    // Change notices for a strip name its output channel address.
    int32_t instrumentAddress() const override;
    int32_t chainId() const override { return 2; }

    // --- What the row and tests read ------------------------------------------------
    // The leading meters present.
    int32_t meterCount() const noexcept;
    LevelMeter3* meter(int32_t index) const noexcept;
    ComboFader* fader() const noexcept { return fader_; }
    QV::QGL::TextEditControl* nameEdit() const noexcept { return name_; }
    QV::QGL::LabelControl* levelLabel() const noexcept { return levelLabel_; }
    QV::QGL::SwitchControl* routingButton() const noexcept { return routing_; }
    QV::QGL::SwitchControl* slotName(int32_t slot) const noexcept;
    ButtonMenuControl2* slotMenu(int32_t slot) const noexcept;
    // The form's height as its resource made it.
    int32_t naturalHeight() const noexcept { return naturalHeight_; }
    // The right edge of the last used meter plus the margin.
    int32_t stripWidth() const noexcept;
    // Selects insert slot `slot` as its name switch does.
    void selectInsert(int32_t slot);
    // Runs the insert menu's pick of slot `slot`.
    void pickInsert(int32_t slot, int64_t id);
    // A preset drag over (probeOnly) or dropped on the strip: true when it
    // is on a name switch and its folder's class may fill an insert.
    bool acceptInsertPreset(const QV::UIA::DragDropData& drag, bool probeOnly);
    // The update tick's meter pass.
    void updateMeters();
    // The hover: its tick count (-1 idle, kHintTicks when the hint shows)
    // and the slot under the pointer (-1: none, or the name).
    int32_t hoverTicks() const noexcept { return hoverTicks_; }
    int32_t hoverSlot() const noexcept { return hoverSlot_; }
    bool nameTruncated() const noexcept { return nameTruncated_; }
    // The text the hover shows, empty for none.
    std::string hoverHintText() const;
    // Ends the hover and takes down the hint it shows.
    void stopHover();

private:
    void showLevelText(float level);
    void showInsertLooks();
    BOutputConfiguration* outputs() const;
    int32_t audioChannels() const;
    int32_t slotAt(int32_t windowX, int32_t windowY) const;
    bool insertsVisible() const;
    void trackHover();
    void tickHover();
    // The output section and every instrument hear of the change.
    void broadcastToAll();

    int32_t channel_ = 0;
    int32_t naturalHeight_ = 0;
    Outputs* row_ = nullptr;
    EngineOutputSectionOps engineOps_;
    OutputSectionOps* ops_ = &engineOps_;
    std::array<LevelMeter3*, kMeters> meters_{};
    ComboFader* fader_ = nullptr;
    QV::QGL::TextEditControl* name_ = nullptr;
    QV::QGL::LabelControl* levelLabel_ = nullptr;
    QV::QGL::SwitchControl* routing_ = nullptr;
    std::array<QV::QGL::SwitchControl*, kSlots> slotNames_{};
    std::array<ButtonMenuControl2*, kSlots> slotMenus_{};
    int32_t hoverTicks_ = -1;
    int32_t hoverSlot_ = -1;
    bool nameTruncated_ = false;
    bool hintSuppressed_ = false;
    bool hintShown_ = false;
};

// Hosts one strip and hands it its channel.
class OutputChannelSubFormCtrl : public QV::QGL::SubFormControl {
public:
    static const char* className() noexcept { return "OutputChannelSubFormCtrl"; }

    explicit OutputChannelSubFormCtrl(int32_t channel = 0) : channel_(channel) {}
    int32_t channel() const noexcept { return channel_; }
    void setRow(Outputs* row) noexcept { row_ = row; }
    OutputChannel* strip() const noexcept;
    std::unique_ptr<QV::QGL::Form> createForm() override;

private:
    int32_t channel_;
    Outputs* row_ = nullptr;
};

class Outputs : public QV::QGL::ScrollableForm {
public:
    static constexpr uint32_t kBackgroundColour = 0xFF1A1A1Au;
    static constexpr int32_t kStrips = 128;

    static const char* className() noexcept { return "Outputs"; }
    static QV::QGL::Form* create();

    void open() override;
    bool handleEvent(int32_t code, intptr_t data) override;

    void setPanel(OutputModule* panel) noexcept { panel_ = panel; }
    OutputModule* panel() const noexcept { return panel_; }
    // The strips' operations (null: each strip's own).
    void setEngineOps(OutputSectionOps* ops) noexcept { ops_ = ops; }

    // Rebuilds the strips when needed, lays them out and refreshes each;
    // the panel's refresh runs it.
    void refreshStrips();
    // The strip of channel n, null when it has none.
    OutputChannel* strip(int32_t channel) const noexcept;
    OutputChannelSubFormCtrl* stripControl(int32_t channel) const noexcept { return hosts_[std::size_t(channel & 127)]; }
    // The first selected strip's channel, -1 when none is.
    int32_t selectedChannel() const noexcept;
    // Selects the strip of the channel alone (none: -1).
    void selectStrip(int32_t channel);
    // The tallest strip's height.
    int32_t rowHeight() const noexcept { return rowHeight_; }
    int32_t rebuildCount() const noexcept { return rebuilds_; }

private:
    bool needsRebuild() const;
    void rebuild();
    BEngine* engine() const;
    bool insertsVisible() const;

    OutputModule* panel_ = nullptr;
    OutputSectionOps* ops_ = nullptr;
    std::array<OutputChannelSubFormCtrl*, kStrips> hosts_{};
    int32_t rowHeight_ = 0;
    int32_t rebuilds_ = 0;
};

// Hosts the row.
class OutputsSubFormControl : public QV::QGL::SubFormControl {
public:
    static const char* className() noexcept { return "OutputsSubFormControl"; }
    static QV::QGL::Control* create();
    Outputs* row() const noexcept;
    void attach(QV::QGL::Form& form) override;
};
