#pragma once
// The base of the instrument editor's module panels and the sub-form
// control that hosts one of them.
//
// InstEditModule is a Module (app/module.h) that shows one engine module of
// the edited instrument. Its place, the four parts of every parameter
// access, is its answers to Module's address operations:
//   instrumentAddress  the engine's edited instrument (-1 none);
//   groupIndex         that instrument's edited group, 0 without an engine,
//                      for a negative address or an empty place;
//   chainPosition      the module index (moduleIndex, slotIndex);
//   chainId            the column (column, chainKind), or with the
//                      follow-selected-bus flag the instrument's selected
//                      bus + 3.
// Families override them where their modules sit elsewhere.
//
// The order every panel keeps:
// - build (buildForm): return at once while the form is open; else the
//   base build (the toolkit form's open, the edit context taken from the
//   edit lock), then the subscription to change notices on channel 4;
// - refresh (refresh, pure): only while shown (a hidden panel remembers one
//   refresh for its next show); it reads, never writes parameters or
//   queues notices;
// - notices: a notice whose address is the panel's refreshes it;
// - control events (onControlEvent, pure): the base's handler first.
//
// InstEditSubFormCtrl ("InstEditSubFormCtrl") creates its panel by the form
// class name of its resource (or the one a host sets), passes it the module
// index, the column and the follow-selected-bus flag (at once when the
// panel exists, else when it is created) and becomes its host. It owns the
// panel; a new form id drops it (switchSubForm).
//
// Threads: GUI thread. A host creates its panels under EditContext::lock
// (EditLock) of its own edit context.

#include "app/module.h"

#include "ui/toolkit/sub_form_control.h"

#include <array>
#include <cstdint>
#include <memory>

class InstEditSubFormCtrl;

class InstEditModule : public ModuleWithPresetDnD {
public:
    // The looks of applyPanelLook.
    static constexpr int32_t kGroupLook = 0;
    static constexpr int32_t kInstrumentLook = 1;
    static constexpr int32_t kGreyLook = 2;
    static constexpr uint32_t kLookColours[3] = {0xFF8E807Cu, 0xFFC1BBABu, 0xFF747474u};
    // The frame label a look gives a picture, and its pictures.
    static constexpr int32_t kLookLabelId = 6;
    static constexpr int32_t kLookLabelPictures[2] = {73, 74};
    // The notice channel the panels subscribe to.
    static constexpr int32_t kNoticeChannel = 4;
    // The column of the output section.
    static constexpr int32_t kOutputColumn = 2;
    // A bus chain's column is the bus + 3.
    static constexpr int32_t kFirstBusColumn = 3;

    InstEditModule() = default;

    // --- Module -------------------------------------------------------------------
    void buildForm() override;
    void refresh() override = 0;
    int32_t instrumentAddress() const override;
    int32_t groupIndex() const override;
    int32_t chainPosition() const override { return moduleIndex_; }
    int32_t chainId() const override;
    void onChange(const ChangeRecord& record, int32_t channel) override;
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override = 0;

    // --- Added operations --------------------------------------------------------------
    // The modulation target a panel shows (-1 here; the assignment strips
    // answer theirs).
    virtual int32_t targetIndex() const { return -1; }
    // The look for the panel's place, applied by the edit view right after
    // placing the panel: nothing here (the effect and filter families apply
    // applyLookForScope). setupForLevel is the same operation.
    virtual void applyScopeLook(int32_t scope) { (void)scope; }
    void setupForLevel(int32_t scope) { applyScopeLook(scope); }

    // The address operations under the names the families use.
    int32_t moduleIndex() const { return chainPosition(); }
    int32_t slotIndex() const { return chainPosition(); }
    int32_t column() const { return chainId(); }
    int32_t chainKind() const { return chainId(); }

    // --- Looks ---------------------------------------------------------------------------
    // Re-skins the panel for where it shows: look 0 group, 1 instrument, 2
    // grey (background colour, the frame controls, label 6's picture, the
    // knobs' forms, the switches' and button menus' pictures; the grey look
    // moves every control 7 pixels left).
    void applyPanelLook(int32_t look);
    // 0 when groupIndex answers 0 or more, else 2 for the output section's
    // column, else 1.
    int32_t lookForScope() const;
    void applyLookForScope() { applyPanelLook(lookForScope()); }

    // --- Fields ------------------------------------------------------------------------------
    void setModuleIndex(int32_t index) noexcept { moduleIndex_ = index; }
    int32_t moduleIndexField() const noexcept { return moduleIndex_; }
    void setColumn(int32_t column) noexcept { column_ = column; }
    int32_t columnField() const noexcept { return column_; }
    void setFollowSelectedBus(bool on) noexcept { followSelectedBus_ = on; }
    bool followsSelectedBus() const noexcept { return followSelectedBus_; }
    // The engine module's class id (family << 16, class << 8, subtype), kept
    // by the edit view.
    uint32_t moduleClassId() const noexcept { return moduleClassId_; }
    void setModuleClassId(uint32_t id) noexcept { moduleClassId_ = id; }
    InstEditSubFormCtrl* host() const noexcept { return host_; }
    void setHost(InstEditSubFormCtrl* host) noexcept { host_ = host; }
    // The two frame controls a family finds in its build; the looks show or
    // hide them.
    QV::QGL::Control* frameControl(int32_t index) const noexcept { return frames_[std::size_t(index & 1)]; }
    void setFrameControl(int32_t index, QV::QGL::Control* control) noexcept { frames_[std::size_t(index & 1)] = control; }

private:
    int32_t moduleIndex_ = -1;
    uint32_t moduleClassId_ = 0;
    InstEditSubFormCtrl* host_ = nullptr;
    int32_t column_ = 0;
    bool followSelectedBus_ = false;
    std::array<QV::QGL::Control*, 2> frames_{};
};

class InstEditSubFormCtrl : public QV::QGL::SubFormControl, public ModulePanelHost {
public:
    static const char* className() noexcept { return "InstEditSubFormCtrl"; }
    static QV::QGL::Control* create();

    // The panel created, null before the first attach, after a new form id
    // or when the class made no InstEditModule.
    InstEditModule* panel() const noexcept;

    // Stored, and copied into the panel at once when it exists.
    void setModuleIndex(int32_t index);
    void setColumn(int32_t column);
    void setFollowSelectedBus(bool on);
    void placeModule(int32_t moduleIndex, int32_t column) override
    {
        setModuleIndex(moduleIndex);
        setColumn(column);
    }
    int32_t moduleIndex() const noexcept { return moduleIndex_; }
    int32_t column() const noexcept { return column_; }
    bool followsSelectedBus() const noexcept { return followSelectedBus_; }

    // The control visible and enabled together, and the panel shown or
    // hidden with it (a pending refresh runs as it shows).
    void setVisible(bool visible) override;

    // The registered form class's panel, given the three values and this
    // control as its host.
    std::unique_ptr<QV::QGL::Form> createForm() override;

private:
    int32_t moduleIndex_ = -1;
    int32_t column_ = 0;
    bool followSelectedBus_ = false;
};

// Shows form `formId` in the control: false when it shows that form
// already (the panel stays); otherwise the panel is dropped, the new one
// built, and true.
bool switchSubForm(QV::QGL::SubFormControl& control, int32_t formId);
