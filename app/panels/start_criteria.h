#pragma once
// The group editor's start-option rows: StartCritRouterForm (form 32) is one
// row with its mode and connector menus; inside it a criterion sub-form
// shows the mode's values and is replaced only when the mode changes:
//
//   StartCriteriaSubForm_Default    form 74, empty ("always", "cycle random")
//   StartCriteriaSubForm_Key        form 71, low and high key
//   StartCriteriaSubForm_CC         form 70, controller number and range
//   StartCriteriaSubForm_RoundRobin form 72, the position (shown from 1)
//   StartCriteriaSubForm_Slice      form 73, trigger zone, slice, internal only
//
// Rows and sub-forms read and write their tags at the edited group with the
// row index (the module index the group editor gives them) as the column.
//
// Threads: GUI thread.

#include "app/panels/inst_edit_module.h"

#include <cstdint>

class ButtonMenuControlWrapper;

// What a start-option panel shares: the row index as the column of its
// parameter accesses.
class StartCriteriaPanel : public InstEditModule {
public:
    int32_t chainId() const override { return moduleIndexField(); }
    void refresh() override {}
    bool onControlEvent(int32_t, int32_t, intptr_t) override { return false; }
};

class StartCritRouterForm : public StartCriteriaPanel {
public:
    static const char* className() noexcept { return "StartCritRouterForm"; }
    static QV::QGL::Form* create();
    static constexpr int32_t kFormId = 32;
    static constexpr int32_t kSubForm = 16;
    static constexpr int32_t kModeMenu = 23;
    static constexpr int32_t kConnectorLabel = 25;
    static constexpr int32_t kConnectorMenu = 26;
    static constexpr int32_t kModeTag = 416;

    // The sub-form class and form of a mode ("always" for any unknown).
    static const char* subFormClass(int32_t mode) noexcept;
    static int32_t subFormId(int32_t mode) noexcept;

    void buildForm() override;
    void refresh() override;
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;
    StartCriteriaPanel* subPanel() const;
};

class StartCriteriaSubForm_Default : public StartCriteriaPanel {
public:
    static const char* className() noexcept { return "StartCriteriaSubForm_Default"; }
    static QV::QGL::Form* create();
};

// The value-edit sub-forms: each edit's control id and tag, and the offset
// the edit shows (the round-robin position shows the stored value + 1).
class StartCriteriaValueForm : public StartCriteriaPanel {
public:
    struct Field {
        int32_t control;
        int32_t tag;
        const char* label;
        bool noteNames;
    };
    void buildForm() override;
    void refresh() override;
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;

protected:
    virtual const Field* fields(int32_t& count) const = 0;
    virtual int32_t shownOffset() const { return 0; }
    virtual int32_t maximum() const { return 127; }
};

class StartCriteriaSubForm_Key : public StartCriteriaValueForm {
public:
    static const char* className() noexcept { return "StartCriteriaSubForm_Key"; }
    static QV::QGL::Form* create();

protected:
    const Field* fields(int32_t& count) const override;
};

class StartCriteriaSubForm_CC : public StartCriteriaValueForm {
public:
    static const char* className() noexcept { return "StartCriteriaSubForm_CC"; }
    static QV::QGL::Form* create();

protected:
    const Field* fields(int32_t& count) const override;
};

class StartCriteriaSubForm_RoundRobin : public StartCriteriaValueForm {
public:
    static const char* className() noexcept { return "StartCriteriaSubForm_RoundRobin"; }
    static QV::QGL::Form* create();

protected:
    const Field* fields(int32_t& count) const override;
    int32_t shownOffset() const override { return 1; }
    int32_t maximum() const override { return 128; }
};

class StartCriteriaSubForm_Slice : public StartCriteriaPanel {
public:
    static const char* className() noexcept { return "StartCriteriaSubForm_Slice"; }
    static QV::QGL::Form* create();
    static constexpr int32_t kZoneMenu = 1;
    static constexpr int32_t kSliceMenu = 3;
    static constexpr int32_t kInternalSwitch = 20;
    static constexpr int32_t kZoneTag = 423;
    static constexpr int32_t kSliceTag = 424;
    static constexpr int32_t kInternalTag = 425;

    void buildForm() override;
    void refresh() override;
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;
    // "no zone", then every zone of the instrument that carries slices
    // outside the edited group.
    void fillTriggerZoneMenu();
    // "no slice", then the slices of the stored trigger zone.
    void fillSliceMenu();
    ButtonMenuControlWrapper* menu(int32_t id) const;
};
