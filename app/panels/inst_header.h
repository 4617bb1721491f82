#pragma once
// The rack's header panels, one per occupied rack slot: the instrument's or
// bank's name, MIDI channel, output, voices, memory, volume, pan and tune,
// solo and mute, level meters, the load-state lamps and the buttons that
// open the instrument for editing, remove it, minimise it and step to the
// previous or next instrument file or bank program.
//
//   InstHeaderBase          Module; not registered
//   ├ InstHeaderBigBase     the information controls of the large layouts
//   │ ├ InstHeaderBig       the large instrument header, form 134
//   │ └ InstContainer       the large bank header, form 114
//   ├ InstHeaderSmall       the small instrument header, form 148
//   └ InstContainerSmall    the small bank header, form 153
//   InstHeaderForm          a plain form (160): the large instrument header
//                           above the instrument's performance view, with
//                           the loading bar
//   InstHeaderBaseSFC       the rack's host of one header (not registered)
//   InstHeaderBigSFC        the host of the large header inside form 160
//   InstSnapshotSubForm     a plain sub-form control for the snapshot form
//
// A header shows the rack position slot × 128 + program (a bank header
// slot × 128); it refreshes while shown, on notices for its address (a
// bank header for any program of its slot) and on the view mode's
// changes. Everything a header changes lives in the engine or the rack; it
// keeps only what spares rewriting its controls. Every event reads the
// address again and does nothing once the slot is empty (the slot may be
// emptied while a menu of the header is open).
//
// Threads: GUI thread.

#include "app/module.h"

#include "ui/toolkit/form.h"
#include "ui/toolkit/sub_form_control.h"

#include "ui/window/window_base.h"

#include <array>
#include <cstdint>
#include <memory>
#include <new>
#include <string>

class BProgram;
class BProgramContainer;
class ButtonMenuControlWrapper;
class ComboKnob;
class InstHeaderBaseSFC;
class LevelMeter2;
class ValueEditEx;
namespace QV::QGL {
class LabelControl;
class SwitchControl;
class TextEditControl;
} // namespace QV::QGL

class InstHeaderBase : public Module {
public:
    // Control ids of the header forms.
    static constexpr int32_t kEditSwitch = 1;
    static constexpr int32_t kSoloSwitch = 2;
    static constexpr int32_t kMuteSwitch = 3;
    static constexpr int32_t kMidiText = 4;       // small layouts; large: the icon switch
    static constexpr int32_t kIconSwitch = 4;
    static constexpr int32_t kNameEdit = 6;
    static constexpr int32_t kBackground = 7;     // the icon frame on the large header
    static constexpr int32_t kCpuLabel = 9;
    static constexpr int32_t kDeleteSwitch = 10;
    static constexpr int32_t kBigDeleteSwitch = 11;
    static constexpr int32_t kSnapshotViewSwitch = 13;
    static constexpr int32_t kVoicesLabel = 14;
    static constexpr int32_t kInfoViewSwitch = 15;
    static constexpr int32_t kProgramNumberLabel = 15; // InstContainer
    static constexpr int32_t kMidiMenu = 17;
    static constexpr int32_t kMinimiseSwitch = 18;
    static constexpr int32_t kSmallProgramNumber = 19; // InstContainerSmall
    static constexpr int32_t kProgramTable = 19;       // InstContainer
    static constexpr int32_t kFirstPurgeLamp = 22;
    static constexpr int32_t kOutputMenu = 23;
    static constexpr int32_t kMidiLamp = 24;
    static constexpr int32_t kPurgeMenu = 25;
    static constexpr int32_t kTuneKnob = 32;
    static constexpr int32_t kSecondPurgeLamp = 33;
    static constexpr int32_t kThirdPurgeLamp = 34;
    static constexpr int32_t kPerformanceSwitch = 35;
    static constexpr int32_t kAuxSendsSwitch = 36;
    static constexpr int32_t kIconLabel = 38;
    static constexpr int32_t kPreviousSwitch = 40;
    static constexpr int32_t kNextSwitch = 41;
    static constexpr int32_t kMemoryLabel = 49;
    static constexpr int32_t kMaxVoicesEdit = 60;
    static constexpr int32_t kVolumeFader = 100;
    static constexpr int32_t kPanFader = 101;
    static constexpr int32_t kContextMenu = 300;
    static constexpr int32_t kSnapshotSubForm = 378;
    static constexpr int32_t kQuickLoadSwitch = 1000;
    // The meter sets: 200-201 (up to 2 channels), 202-209 (up to 8),
    // 210-225 (up to 16).
    static constexpr int32_t kFirstMeter = 200;
    static constexpr int32_t kMeterCount = 26;
    static constexpr std::array<int32_t, 3> kMeterSetFirst{200, 202, 210};
    static constexpr std::array<int32_t, 3> kMeterSetSize{2, 8, 16};
    // The notice channel the headers subscribe to.
    static constexpr int32_t kNoticeChannel = 4;
    static constexpr uint32_t kDefaultColour = 0xFFF0EFE4u;
    // The hold of the unloaded-sample lamp, in ticks.
    static constexpr int32_t kNoticeHold = 5;
    // The table's cell menu chose "Delete" (its cell in the data).
    static constexpr int32_t kCellDeleteEvent = 195643562;

    InstHeaderBase() = default;

    // --- The place ---------------------------------------------------------------------
    // Slot × 128 + program; slot × 128 for a bank header (the rack sets it).
    void setInstrumentAddress(int32_t address) noexcept { address_ = address; }
    int32_t instrumentAddress() const override { return address_; }
    bool isBankHeader() const noexcept { return isBank_; }
    // The sub-form control hosting the header is visible (true when none
    // hosts it).
    bool hostVisible() const;

    // --- Module -------------------------------------------------------------------------
    void buildForm() override;
    bool handleEvent(int32_t code, intptr_t data) override;
    // The delete flow: asks to save changed programs, stops editing, clears
    // solo and mute, removes the slot (or a bank's shown program in the
    // edit view) and tells the rack.
    void removeModule() override;
    void refresh() override;
    // A change of the shown instrument refreshes the header; the bank
    // headers widen this to every program of their slot.
    void onChange(const ChangeRecord& record, int32_t channel) override;
    // The frame toggled by a click: the rack's framed slot follows.
    void onFrameToggled() override;
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;
    // Lays the header out for the form manager's view mode.
    virtual void applyViewMode();

    // --- State kept -------------------------------------------------------------------------
    int32_t meterChannelCount() const noexcept { return meterChannels_; }
    int32_t rememberedProgram() const noexcept { return currentProgram_; }
    int32_t noticeHold() const noexcept { return holdCounter_; }
    int32_t tickCount() const noexcept { return tickCounter_; }
    bool usesDefaultColour() const noexcept { return useDefaultColour_; }
    void setUseDefaultColour(bool on) noexcept { useDefaultColour_ = on; }
    bool isEditView() const noexcept { return editView_; }
    bool hasPicture() const noexcept { return hasPicture_; }
    // The meter of id 200 .. 225, null when the form has none.
    LevelMeter2* meter(int32_t id) const noexcept;
    // The meters of set 0 .. 2, shown or hidden together.
    void showMeterSet(int32_t set);

protected:
    // The engine while the header names a rack position; null otherwise.
    BEngine* boundEngine() const noexcept;
    int32_t slot() const noexcept { return address_ / 128; }
    // The slot, null when unbound.
    BProgramContainer* slotContainer() const noexcept;
    // The program at the address, null when none (an empty bank place).
    BProgram* instrument() const noexcept;
    // Bound and the slot holds something.
    bool slotOccupied() const noexcept;
    bool isMultiView() const noexcept;
    bool showsSeveralInstruments() const noexcept;

    // Typed look-ups of the controls the build found (null when absent or
    // of another class).
    QV::QGL::SwitchControl* switchAt(int32_t id) const noexcept;
    QV::QGL::LabelControl* labelAt(int32_t id) const noexcept;
    QV::QGL::TextEditControl* editAt(int32_t id) const noexcept;
    ButtonMenuControlWrapper* menuAt(int32_t id) const noexcept;
    ValueEditEx* valueEditAt(int32_t id) const noexcept;
    // Writes a label's or edit's text only when it differs.
    void showText(int32_t id, const std::string& text) const;
    // Shows and enables, or hides and disables.
    void showControl(int32_t id, bool shown) const;
    // Moves a control's left (top) edge to the coordinate, keeping its size;
    // nothing when it is there.
    void moveControlToX(int32_t id, int32_t x) const;
    void moveControlToY(int32_t id, int32_t y) const;
    // A lamp's state (0 off).
    void setLamp(int32_t id, int32_t state) const;
    // The three load-state lamps (one for a bank) from a load state 0 .. 3.
    void showLoadState(int32_t state) const;
    // The tick's unloaded-sample notice and the load-state lamps: the hold
    // restarts at a notice, else runs down; the lamps follow the load state
    // when the hold and the tick counter are both 0; the tick counter
    // advances.
    void tickLoadState();
    // The refresh of the common part, without the shown test of a variant.
    void refreshCommon();
    // The control events shared by the variants; false for the others.
    bool onCommonEvent(int32_t controlId, int32_t code, intptr_t data);
    // The quick-load list for this slot beside the quick-load switch: the
    // banks for a bank header, the instruments otherwise.
    void openQuickLoadList();
    // The name edit's events (6) of the instrument headers: true when
    // handled.
    bool onNameEvent(int32_t code);
    // The edit button (1) of the instrument headers.
    void onEditButton(bool markPerformanceView);
    // The context menu of the instrument headers at a point of the form.
    bool openContextMenu(int32_t x, int32_t y);
    // The bank headers' previous or next program: the nearest one that
    // exists below or above the current one; true when one was made current.
    bool stepBankProgram(bool up);
    // Removes the bank's current program when it has one.
    bool removeCurrentBankProgram();
    // Removes the bank's program `number`, asking first when it is edited;
    // false when it stays (none there, the user cancelled, the save failed).
    bool removeBankProgram(int32_t number);
    // A bank header's current program: its number ("%03d" of program + 1)
    // in the label, its name (or "-" for an empty place) in the name edit;
    // false when unbound.
    bool showBankProgram(int32_t numberLabel);
    // The bank headers' read-only name and their previous and next buttons.
    void bindBankControls();
    // A bank header's create function.
    template <class Header>
    static QV::QGL::Form* makeBankHeader()
    {
        auto* made = new (std::nothrow) Header;
        if (made)
            made->isBank_ = true;
        return made;
    }
    // The bank headers' edit switch (the bank's edit flag) and previous and
    // next; true when the control was one of them.
    bool onBankEvent(int32_t controlId);
    // A notice for every occupied slot (slot × 128).
    void broadcastOccupiedSlots();
    void relayoutMainWindow() const;
    // The tick of a bank header: a changed current program queues a notice.
    void followBankProgram();
    // Marks the slot's single instrument for a re-layout of its
    // performance view.
    void markPerformanceView() const;

    int32_t address_ = -1;
    std::array<QV::QGL::Control*, kMeterCount> meters_{};
    QV::QGL::Control* edit_ = nullptr;
    QV::QGL::Control* delete_ = nullptr;
    QV::QGL::Control* minimise_ = nullptr;
    QV::QGL::Control* quickLoad_ = nullptr;
    QV::QGL::Control* next_ = nullptr;
    QV::QGL::Control* previous_ = nullptr;
    QV::QGL::Control* solo_ = nullptr;
    QV::QGL::Control* mute_ = nullptr;
    QV::QGL::Control* cpu_ = nullptr;
    QV::QGL::Control* contextMenu_ = nullptr;
    QV::QGL::Control* volume_ = nullptr;
    QV::QGL::Control* pan_ = nullptr;
    QV::QGL::Control* name_ = nullptr;
    int32_t meterChannels_ = 0;
    int32_t currentProgram_ = -1;
    bool hasPicture_ = false;
    bool editView_ = false;
    bool isBank_ = false;
    int32_t holdCounter_ = 0;
    int32_t tickCounter_ = 0;
    bool useDefaultColour_ = false;
};

// The information controls of the two large layouts: MIDI channel, output,
// voices, memory, maximum voices and purge.
class InstHeaderBigBase : public InstHeaderBase {
public:
    void buildForm() override;
    void refresh() override;
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;
    // The large header's tick work: the MIDI lamp, voices and memory, the
    // unloaded-sample notice and the load-state lamps, and a refresh when
    // the engine flagged the header's values.
    void updateStatus(int32_t code);
    // Whether the header shows its minimised (snapshot) look.
    virtual bool isMinimised() const { return false; }

protected:
    // The output menu's "Create separate Master Output Channel": a new
    // strip of the slot's strip's width for the slot, named after the
    // instrument; refused when the rack's 128 channels do not suffice.
    void createOutputStrip();
    void refreshInformation();
    // Fills the MIDI menu afresh (the ports' names may have changed) with
    // the slot's channel ticked; the button's text is left as it is.
    void rebuildMidiMenu();
};

class InstHeaderBig : public InstHeaderBigBase {
public:
    static constexpr int32_t kFormId = 134;
    static const char* className() noexcept { return "InstHeaderBig"; }
    static QV::QGL::Form* create();
    // The tune knob's forms without and with a header picture, and their
    // backgrounds.
    static constexpr int32_t kKnobForm = 59;
    static constexpr int32_t kPictureKnobForm = 58;
    // The controls a widened header keeps centred.
    static constexpr std::array<int32_t, 11> kCentredControls{49, 14, 60, 30, 31, 21, 50, 51, 12, 17, 23};

    void buildForm() override;
    void refresh() override;
    bool handleEvent(int32_t code, intptr_t data) override;
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;
    void applyViewMode() override;
    // Transparent exactly while it draws no background.
    bool isTransparent() const override;
    // The re-anchoring of a new size, then the centred controls move back
    // by half the width's change and the frame follows.
    void anchorChildren(int32_t oldWidth, int32_t oldHeight, int32_t newWidth, int32_t newHeight) override;
    void resizeChildren(int32_t width, int32_t height) { setSize(width, height); }

    // The minimised (snapshot) look: stored in the instrument, the snapshot
    // sub-form shown, the information controls hidden; false shows the
    // information view.
    void setMinimised(bool minimised);
    bool isMinimised() const override { return minimised_; }
    // The edit view's layout (the instrument edit view sets it).
    void setEditView(bool on);
    // The header picture behind the controls.
    void setHasPicture(bool on);
    // The edit button off (the refresh shows it on while editing).
    void releaseEditButton();

private:
    void showIcon(const BProgram& program);
    void showTuneUnit();

    bool minimised_ = false;
    QV::GP::Rect iconRect_;
};

class InstHeaderSmall : public InstHeaderBase {
public:
    static constexpr int32_t kFormId = 148;
    static const char* className() noexcept { return "InstHeaderSmall"; }
    static QV::QGL::Form* create();

    void buildForm() override;
    void refresh() override;
    bool handleEvent(int32_t code, intptr_t data) override;
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;
    void applyViewMode() override;
    void anchorChildren(int32_t oldWidth, int32_t oldHeight, int32_t newWidth, int32_t newHeight) override;
};

class InstContainer : public InstHeaderBigBase {
public:
    static constexpr int32_t kFormId = 114;
    static const char* className() noexcept { return "InstContainer"; }
    static QV::QGL::Form* create();

    void buildForm() override;
    void refresh() override;
    bool handleEvent(int32_t code, intptr_t data) override;
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;
    void onChange(const ChangeRecord& record, int32_t channel) override;
    void applyViewMode() override;
    bool tableRefreshPending() const noexcept { return tableRefresh_; }
    // The program table shown below the header (the bank's table switch):
    // the bottom line moves under the table and the header and its host
    // grow to it; collapsed, the line returns and the table hides.
    void setExpanded(bool expanded);
    bool expanded() const noexcept { return expanded_; }

private:
    bool tableRefresh_ = true;
    bool expanded_ = false;
    QV::GP::Rect bottomLine_;
};

class InstContainerSmall : public InstHeaderBase {
public:
    static constexpr int32_t kFormId = 153;
    static const char* className() noexcept { return "InstContainerSmall"; }
    static QV::QGL::Form* create();

    void buildForm() override;
    void refresh() override;
    bool handleEvent(int32_t code, intptr_t data) override;
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;
    void onChange(const ChangeRecord& record, int32_t channel) override;
    void applyViewMode() override;
};

// The form around a large instrument header: the header (1), the
// performance view below it (3), the corner label (4), the resize grip's
// labels (2 and 6, also the loading bar's frame and bar) and the top label
// (21).
class InstHeaderForm : public QV::QGL::Form, public QV::QGL::ControlListener {
public:
    static constexpr int32_t kFormId = 160;
    static const char* className() noexcept { return "InstHeaderForm"; }
    static QV::QGL::Form* create();
    static constexpr int32_t kHeaderControl = 1;
    static constexpr int32_t kBarFrame = 2;
    static constexpr int32_t kPerformanceControl = 3;
    static constexpr int32_t kCornerLabel = 4;
    static constexpr int32_t kBar = 6;
    static constexpr int32_t kTopLabel = 21;
    static constexpr int32_t kRaise = 64;
    static constexpr uint32_t kFormColour = 0xFFFF0000u;

    void open() override;
    bool handleEvent(int32_t code, intptr_t data) override;
    bool onControlEvent(int32_t, int32_t, intptr_t) override { return false; }

    // The sub-form control that hosts the form in the rack (null: none).
    InstHeaderBaseSFC* host() const noexcept { return host_; }
    void setHost(InstHeaderBaseSFC* host) noexcept { host_ = host; }
    // The large header inside, null before it is made.
    InstHeaderBig* header() const noexcept;
    // The loading bar for a loaded fraction: hidden below 0.01 and from
    // 0.99, else shown at that share of its full width from its left edge.
    void showLoadProgress(float fraction);
    // Both parts of the bar 64 pixels above their places, or back.
    void setLoadBarRaised(bool raised);
    bool loadBarRaised() const noexcept { return raised_; }
    int32_t barFullWidth() const noexcept { return barFullWidth_; }
    // The header sub-form's place and the preferred size (633 x 68 without
    // a performance view; 0 high while the header is hidden).
    void layoutHeader();
    QV::UIA::Size preferredSize(bool withTitle) const;
    // The header picture behind the large header (see InstHeaderBaseSFC).
    void showHeaderPicture(int32_t pictureId, int32_t offset);
    int32_t pictureOffset() const noexcept { return pictureOffset_; }
    // The performance view's skin offset the header picture was last placed
    // by (the offset showHeaderPicture was given).
    int32_t skinOffset() const noexcept { return skinOffset_; }

private:
    // The resize grip: labels 2 and 6, two values and their tops.
    struct Grip {
        QV::QGL::Control* first = nullptr;
        QV::QGL::Control* second = nullptr;
        int32_t values[2] = {0, -64};
        int32_t firstTop = 0;
        int32_t secondTop = 0;
        int32_t secondWidth = 0;
    };

    InstHeaderBaseSFC* host_ = nullptr;
    QV::QGL::LabelControl* black_ = nullptr;
    Grip grip_;
    int32_t barFullWidth_ = 0;
    int32_t barTops_[2] = {0, 0};
    bool raised_ = false;
    int32_t memoryCountdown_ = 3;
    bool titleFlag_ = false;
    int32_t pictureOffset_ = 0;
    int32_t skinOffset_ = 0;
};

// The rack's host of one header: forms 114, 148 and 153 are the header
// itself; form 160's large header is handed over by its InstHeaderBigSFC.
class InstHeaderBaseSFC : public QV::QGL::SubFormControl {
public:
    std::unique_ptr<QV::QGL::Form> createForm() override;

    // The header panel (form 160: its large header), null before it is
    // made.
    InstHeaderBase* panel() const noexcept;
    // Slot × 128 as the header's address.
    void setSlot(int32_t slot);
    // The header's layout for the view mode (and form 160's).
    void updateViewMode();
    void refreshHeader();
    // The instrument's header picture (-1 none) moved up by `offset`:
    // form 148 shows it on its background label, form 160 behind the large
    // header (whose picture look follows); forms 114 and 153 show none.
    void showHeaderPicture(int32_t pictureId, int32_t offset);
    // Form 160's preferred size; 0 x 0 for the other forms.
    QV::UIA::Size preferredSize(bool withTitle) const;
    bool isBankForm() const noexcept { return formId() == InstContainer::kFormId || formId() == InstContainerSmall::kFormId; }
    bool isBankOrSmallForm() const noexcept
    {
        return formId() == InstContainerSmall::kFormId || formId() == InstHeaderSmall::kFormId;
    }
};

// The host of the large header inside form 160 (and anywhere else a form
// names it).
class InstHeaderBigSFC : public QV::QGL::SubFormControl {
public:
    static const char* className() noexcept { return "InstHeaderBigSFC"; }
    static QV::QGL::Control* create();

    std::unique_ptr<QV::QGL::Form> createForm() override;
    InstHeaderBig* panel() const noexcept;
};

// The snapshot form's host: the toolkit's sub-form control under its own
// class name.
class InstSnapshotSubForm : public QV::QGL::SubFormControl {
public:
    static const char* className() noexcept { return "InstSnapshotSubForm"; }
    static QV::QGL::Control* create();
};

// The text the small headers show for a slot's MIDI channel: "All" for
// omni, the number for 1 .. 16, "B", "C" or "D" and the channel within its
// port for 17 .. 64, the plain number above.
std::string midiChannelText(int32_t channel);
// The picture of an instrument icon category (0 .. 57).
int32_t iconCategoryPicture(int32_t category) noexcept;
