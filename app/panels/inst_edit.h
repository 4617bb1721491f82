#pragma once
// InstEdit ("InstEdit", form 141): the edit view of the instrument open for
// editing, a scrolled column of module panels. The big instrument header,
// the editor switches and the fixed panels (script, group, mapping and wave
// editors, source, amplifier, the effect chains and separators) come from
// the form resource and are shown or hidden; the focus panels of the
// selected effect of each chain, the modulator panels, the modulation
// assignment strips and the up/down-mix panel are made and removed in code
// whenever the edited instrument or group changes. Every panel sits in an
// InstEditSubFormCtrl and is made by its form class name: a class the
// program does not register makes no panel.
//
// InstEditSubFormControl ("InstEditSubFormControl") hosts the view in the
// multi view; the view's owner (RackEditView::setOwner, or the host's
// setOwner) is the module whose engine, edit context and notice queue the
// view uses.
//
// The view re-creates a dynamic panel only when what it shows changed
// (effect type and slot, modulator form, the counts of a strip list): a
// list of strips whose counts still match is re-addressed in place.
// Removed panels are freed through the toolkit's retirement once the
// dispatch that reached them has returned.
//
// Threads: GUI thread. Dynamic panels are made under the owner's
// EditContext::lock (their build takes the edit context from it).

#include "app/edit_context.h"
#include "app/panels/rack_edit_view.h"

#include "ui/toolkit/control.h"
#include "ui/toolkit/scrollable_pane.h"
#include "ui/toolkit/sub_form_control.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class BEngine;
class BGroup;
class BProgram;
class InstEditModule;
class InstEditSubFormCtrl;
class InstHeaderBigSFC;
class MapPopup;
class Module;
class SamplePopup;

namespace QV::QGL {
class SwitchControl;
}

// What the view makes for an engine module: the panel's form class and
// form id, and for filters the label text (null for none). A null class
// means no panel.
struct InstEditPanelClass {
    const char* className = nullptr;
    int32_t formId = -1;
    const char* label = nullptr;
    bool filter = false;
};

// The type tables. `groupTable` picks the group variants of effects and
// filters, else the instrument's; `sendCount` decides the send-levels form.
InstEditPanelClass effectPanelClass(int32_t effectType, int32_t filterType, bool groupTable, int32_t sendCount);
// The send chain's table (types 28 to 34 only).
InstEditPanelClass sendEffectPanelClass(int32_t effectType);
// Modulator kind and subtype (the LFO waveform, the envelope kind).
InstEditPanelClass modulatorPanelClass(int32_t kind, int32_t subtype);

class InstEdit : public QV::QGL::ScrollableForm, public QV::QGL::ControlListener, public RackEditView {
public:
    static const char* className() noexcept { return "InstEdit"; }
    static QV::QGL::Form* create();
    static constexpr int32_t kFormId = 141;

    // Controls of form 141.
    enum ControlId : int32_t {
        kMappingSwitch = 1,
        kWaveSwitch = 2,
        kGroupSwitch = 3,
        kDetachMappingSwitch = 4,
        kBigHeader = 5,
        kDetachWaveSwitch = 6,
        kSource = 7,
        kTabBar = 9,
        kScriptEditor = 10,
        kGroupEditor = 11,
        kScriptSwitch = 17,
        kMappingEditor = 18,
        kGroupChain = 19,
        kAmplifier = 20,
        kBusChain = 21,
        kSendChain = 22,
        kWaveEditor = 23,
        kBusSeparator = 24,
        kInsertSeparator = 25,
        kModulatorSeparator = 26,
        kBottomEdge = 27,
        kOptionsSwitch = 28,
        kInsertChain = 29,
        kSendSeparator = 30,
        kBusAmplifier = 31,
        kBusSection = 32,
    };
    // Ids of the panels made in code.
    static constexpr int32_t kGroupEffectId = 10000;
    static constexpr int32_t kFirstModulatorId = 20000;
    static constexpr int32_t kFirstModulatorStripId = 30000;
    static constexpr int32_t kModulatorStripStride = 1000;
    static constexpr int32_t kFirstGroupEffectStripId = 100000;
    static constexpr int32_t kFirstSourceStripId = 110000;
    static constexpr int32_t kFirstAmplifierStripId = 120000;
    static constexpr int32_t kBusEffectId = 125000;
    static constexpr int32_t kInsertEffectId = 130000;
    static constexpr int32_t kSendEffectId = 140000;
    static constexpr int32_t kUpDownMixId = 150000;
    // The strips' forms.
    static constexpr int32_t kStripForm = 36;
    static constexpr int32_t kAddStripForm = 29;
    static constexpr int32_t kUpDownMixForm = 95;

    // Jump kinds.
    static constexpr int32_t kJumpNone = 0;
    static constexpr int32_t kJumpToMappingEditor = 1;
    static constexpr int32_t kJumpToSource = 2;
    static constexpr int32_t kJumpToggle = 3;
    static constexpr int32_t kJumpToTarget = 4;
    // A jump's scroll: a step is a quarter of what is left, never less than
    // this; a target must fit the view with this much to spare.
    static constexpr int32_t kMinimumScrollStep = 20;
    static constexpr int32_t kScrollSpare = 15;

    // The key codes the view reads (low 17 bits) and the modifier bits.
    static constexpr int32_t kKeyF5 = 65541;
    static constexpr int32_t kKeyF6 = 65542;
    static constexpr int32_t kKeyF7 = 65543;
    static constexpr int32_t kKeyF8 = 65544;
    static constexpr int32_t kShiftBit = 1 << 28;
    static constexpr int32_t kCtrlBit = 1 << 29;

    InstEdit() = default;
    ~InstEdit() override;

    // --- Form ---------------------------------------------------------------------------
    // The toolkit opens the form: the build, once.
    void open() override { buildForm(); }
    void buildForm();
    // The popups go, then the form closes.
    void close() override;
    bool handleEvent(int32_t code, intptr_t data) override;
    // The effect, filter, modulator or assignment panel whose selection
    // frame shows (at most one does), or null.
    InstEditModule* framedPanel() const;
    // The editor switches.
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;

    // --- Owner --------------------------------------------------------------------------
    void setOwner(Module* owner) override { owner_ = owner; }
    Module* owner() const noexcept { return owner_; }
    void setViewEnabled(bool on) noexcept { enabled_ = on; }
    bool viewEnabled() const noexcept { return enabled_; }

    // --- Operations -----------------------------------------------------------------------
    void createPopups() override;
    void updateAddresses() override;
    void rebuildPanels() override;
    void removePanels() override;
    void layoutPanels() override;
    // Hides both popups and turns the detach switches off.
    void closeEditorPopups() override;
    void updateEditorSwitches();
    void setGroupEditorShown(bool on);
    void setWaveEditorShown(bool on);
    void setMappingEditorShown(bool on);
    void setScriptEditorShown(bool on);
    void jumpTo(int32_t kind, int32_t destination, int32_t destinationSlot, int32_t source, bool external);
    void scrollStep() override;
    // Scrolls the view at once, as little as it takes, so that `windowRect`
    // (in the window's client coordinates) shows; its top when it is taller
    // than the view.
    void scrollIntoView(const QV::GP::Rect& windowRect);
    // The tick to every shown module panel.
    void tickPanels() override;
    int32_t editedGroup() const;
    int32_t editedAddress() const;
    void requestCentreUpDownMix() override { centreUpDownMix_ = true; }

    // --- State seen from outside --------------------------------------------------------------
    int32_t jumpKind() const noexcept { return jump_.kind; }
    int32_t scrollTargetId() const noexcept { return jump_.scrollTarget; }
    int32_t includedStripId() const noexcept { return jump_.strip; }
    MapPopup* mapPopup() const noexcept { return mapPopup_.get(); }
    SamplePopup* samplePopup() const noexcept { return samplePopup_.get(); }
    InstEditSubFormCtrl* groupEffectPanel() const noexcept { return groupEffect_.host; }
    InstEditSubFormCtrl* modulatorPanel(int32_t i) const;
    InstEditSubFormCtrl* busEffectPanel() const noexcept { return busEffect_.host; }
    InstEditSubFormCtrl* insertEffectPanel() const noexcept { return insertEffect_.host; }
    InstEditSubFormCtrl* sendEffectPanel() const noexcept { return sendEffect_.host; }
    InstEditSubFormCtrl* upDownMixPanel() const noexcept { return upDownMix_.host; }
    // The strips of a list, the add strip last: the source's, the
    // amplifier's, the group effect's and modulator i's.
    std::vector<InstEditSubFormCtrl*> sourceStrips() const { return hosts(sourceStrips_); }
    std::vector<InstEditSubFormCtrl*> amplifierStrips() const { return hosts(ampStrips_); }
    std::vector<InstEditSubFormCtrl*> groupEffectStrips() const { return hosts(groupEffectStrips_); }
    std::vector<InstEditSubFormCtrl*> modulatorStrips(int32_t i) const;
    // The module class id the view stored for a dynamic panel (0 for none).
    uint32_t storedClassId(const InstEditSubFormCtrl* host) const;

private:
    struct Panel {
        InstEditSubFormCtrl* host = nullptr;
        uint32_t classId = 0;
    };
    using StripList = std::vector<Panel>;
    // The destination classes of strip lists.
    enum class Destinations { Source, Amplifier, GroupEffect, ModulatorParameter };
    // Which chain a focus panel shows.
    enum class Chain { Group, Bus, Insert, Send };
    struct JumpState {
        int32_t kind = kJumpNone;
        int32_t destination = -1;
        int32_t destinationSlot = -1;
        int32_t source = -1;
        bool external = false;
        int32_t scrollTarget = -1;
        int32_t strip = -1;
        bool wentToSource = false;
    };

    static std::vector<InstEditSubFormCtrl*> hosts(const StripList& list);
    BEngine* engine() const;
    EditContext* context() const;
    BProgram* program() const;
    BGroup* group() const;
    void queueNotice();
    void broadcastNotice();
    QV::QGL::Control* control(int32_t id) const;
    InstEditSubFormCtrl* fixed(int32_t id) const;
    QV::QGL::SwitchControl* switchControl(int32_t id) const;
    bool switchOn(int32_t id) const;
    void setSwitch(int32_t id, bool on);
    bool pluginBuild() const;

    // Makes a panel hosted by an InstEditSubFormCtrl under the edit lock;
    // null when its class is not registered.
    InstEditSubFormCtrl* makePanel(int32_t id, const char* className, int32_t formId, int32_t moduleIndex,
                                   int32_t column, bool followBus);
    void removePanel(Panel& panel);
    void removeStrips(StripList& list);
    void updateFocusPanel(Chain chain, Panel& panel);
    void updateModulatorPanels();
    void updateStrips(StripList& list, Destinations destinations, int32_t column, bool shown, int32_t baseId,
                      const char* addClass);
    void updateUpDownMix();
    int32_t placeStrips(const StripList& list, int32_t y);
    int32_t place(QV::QGL::Control* c, int32_t y, bool overlapping = false);
    void endJump();
    void jumpToSource();
    void jumpToTarget();
    QV::GP::Rect targetRect(bool& found) const;

    JumpState jump_;
    bool centreUpDownMix_ = false;
    bool enabled_ = true;
    bool built_ = false;
    Module* owner_ = nullptr;
    std::unique_ptr<MapPopup> mapPopup_;
    std::unique_ptr<SamplePopup> samplePopup_;
    InstHeaderBigSFC* header_ = nullptr;
    Panel groupEffect_;
    std::array<Panel, 16> modulators_{};
    Panel busEffect_;
    Panel insertEffect_;
    Panel sendEffect_;
    Panel upDownMix_;
    StripList groupEffectStrips_;
    std::array<StripList, 16> modulatorStrips_;
    StripList sourceStrips_;
    StripList ampStrips_;
};

// The host of the edit view in the multi view (control 20 of form 133).
class InstEditSubFormControl : public QV::QGL::SubFormControl {
public:
    static const char* className() noexcept { return "InstEditSubFormControl"; }
    static QV::QGL::Control* create();
    static constexpr int32_t kMinimumSize = 200;

    InstEdit* view() const noexcept { return dynamic_cast<InstEdit*>(embeddedForm()); }
    Module* owner() const noexcept { return owner_; }
    // Stored and handed to the view at once (or when it is made).
    void setOwner(Module* owner);

    // The view through the form factory, given the owner and a minimum size.
    std::unique_ptr<QV::QGL::Form> createForm() override;
    // The view takes the control's size.
    void attach(QV::QGL::Form& form) override;
    void setRect(const QV::GP::Rect& rect) override;
    void setEnabled(bool enabled) override;

private:
    Module* owner_ = nullptr;
};
