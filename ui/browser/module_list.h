#pragma once
// The modules tab's list: one row per module of the chosen category, each a
// "ModuleForm" (form resource 124, or 126 for the selected row) in a
// ModuleFormSubFormControl, showing the module's effect slot icon and its
// name. The list ("ModuleList", form resource 388, an id of ours: 140, the
// one named for it, is the rack's instrument list) scrolls vertically and
// lives in a ModuleListSubFormControl of the tab.
//
// A left press selects a row and shows its information in the tab; moving
// the pointer more than 8 pixels away from the press (across or down)
// drags the row's module out as a DragDropDataModule, which a drop target
// reads with readModuleDrop.
//
// Threads: GUI thread.

#include "ui/browser/module_categories.h"

#include "ui/toolkit/form.h"
#include "ui/toolkit/scrollable_pane.h"
#include "ui/toolkit/sub_form_control.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class BrowserViewModules;
class IFXIconForm;

namespace QV::QGL {
class LabelControl;
}

// A row of the list: the module's icon (1) and name (28) over its plate
// (20), the plate's edges (15, 2) and the marker strip (19).
class ModuleForm : public QV::QGL::Form {
public:
    static constexpr int32_t kFormId = 124;
    static constexpr int32_t kSelectedFormId = 126;
    static constexpr int32_t kNameLabel = 28;
    static constexpr int32_t kIconHost = 1;
    static constexpr int32_t kPlate = 20;
    static constexpr int32_t kTopEdge = 15;
    static constexpr int32_t kBottomEdge = 2;
    static constexpr int32_t kMarker = 19;

    static const char* className() noexcept { return "ModuleForm"; }
    static QV::QGL::Form* create();

    // Binds the controls (nothing when open).
    void open() override;
    // The module's name (UTF-8) and its icon, with the icon's highlight.
    void showModule(int32_t classId, const std::string& name, bool highlight);

    QV::QGL::LabelControl* nameLabel() const noexcept { return name_; }
    IFXIconForm* icon() const noexcept;

private:
    QV::QGL::LabelControl* name_ = nullptr;
    QV::QGL::Control* iconHost_ = nullptr;
    QV::QGL::Control* plate_ = nullptr;
    QV::QGL::Control* topEdge_ = nullptr;
    QV::QGL::Control* bottomEdge_ = nullptr;
    QV::QGL::Control* marker_ = nullptr;
};

// The host of one row: its module, its name and the icon's highlight; the
// row's form follows the control's size.
class ModuleFormSubFormControl : public QV::QGL::SubFormControl {
public:
    static const char* className() noexcept { return "ModuleFormSubFormControl"; }
    static QV::QGL::Control* create();

    void setModule(int32_t classId, std::string name) noexcept;
    int32_t moduleClass() const noexcept { return classId_; }
    const std::string& moduleName() const noexcept { return name_; }
    void setIconHighlight(bool on) noexcept { highlight_ = on; }
    bool iconHighlight() const noexcept { return highlight_; }
    // Form 126 for a selected row, 124 for the others; the row shows its
    // module again.
    void showSelected(bool selected);
    // The row form (null before the first attach).
    ModuleForm* row() const noexcept;
    // The row's height: its form's, 0 without one.
    int32_t rowHeight() const noexcept;

    void attach(QV::QGL::Form& form) override;
    void setRect(const QV::QGL::Rect& rect) override;

private:
    void showRow();

    int32_t classId_ = -1;
    std::string name_;
    bool highlight_ = false;
};

class ModuleList : public QV::QGL::ScrollableForm {
public:
    static constexpr int32_t kFormId = 388;
    // A move further than this from the press starts a drag.
    static constexpr int32_t kDragDistance = 8;
    static constexpr int32_t kRowLeft = 4;
    static constexpr int32_t kFirstRowTop = 3;
    static constexpr int32_t kRowGap = 2;
    static constexpr uint32_t kFillColour = 0xFF15181Bu;

    static const char* className() noexcept { return "ModuleList"; }
    static QV::QGL::Form* create();

    ~ModuleList() override;

    void setView(BrowserViewModules* view) noexcept { view_ = view; }
    BrowserViewModules* view() const noexcept { return view_; }

    // The rows of a category code (moduleCategoryClassIds), the first one
    // selected and its information shown.
    void fill(int32_t code);
    // Makes the row the only selected one, shows its information and lays
    // the rows out; nothing for an index out of range.
    void selectRow(int32_t index);
    // Rows stacked from the top, 2 pixels apart, as wide as the view allows.
    void layoutRows();

    int32_t code() const noexcept { return code_; }
    int32_t rowCount() const noexcept { return int32_t(rows_.size()); }
    int32_t rowClassId(int32_t index) const noexcept;
    bool rowSelected(int32_t index) const noexcept;
    ModuleFormSubFormControl* rowHost(int32_t index) const noexcept;
    // The first selected row, -1 when none is.
    int32_t selectedRow() const noexcept;
    // The row under a point of the content, -1 when none.
    int32_t rowAt(int32_t x, int32_t y) const noexcept;
    // The row a drag carries, -1 when none.
    int32_t draggedRow() const noexcept { return dragged_; }
    int32_t pressedRow() const noexcept { return pressedRow_; }
    // The payload of the drag running now (null when none).
    const DragDropDataModule* dragPayload() const noexcept { return payload_.get(); }

    void open() override;
    void setSize(int32_t width, int32_t height) override;
    // Left presses and releases and pointer moves inside the view are the
    // list's (selection and drags); the bars and the rest go to the pane.
    bool handleEvent(int32_t code, intptr_t data) override;

private:
    struct Row {
        uint8_t selected = 0;
        int32_t classId = -1;
        ModuleFormSubFormControl* host = nullptr;
    };

    void clearRows();
    void showRowForms();
    void showInformation(int32_t index);
    void startRowDrag(int32_t index);
    void capture(bool on);
    bool onPress(int32_t x, int32_t y);
    bool onMove(int32_t x, int32_t y);
    bool onRelease();

    std::vector<Row> rows_;
    BrowserViewModules* view_ = nullptr;
    int32_t code_ = -1;
    bool pressed_ = false;
    int32_t pressX_ = 0;
    int32_t pressY_ = 0;
    int32_t pressedRow_ = -1;
    int32_t dragged_ = -1;
    std::unique_ptr<DragDropDataModule> payload_;
};

// Hosts the list; the list follows the control's size.
class ModuleListSubFormControl : public QV::QGL::SubFormControl {
public:
    static const char* className() noexcept { return "ModuleListSubFormControl"; }
    static QV::QGL::Control* create();

    ModuleList* list() const noexcept;

    void attach(QV::QGL::Form& form) override;
    void setRect(const QV::QGL::Rect& rect) override;
};
