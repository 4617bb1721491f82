#pragma once
// The script XY pad: XY_Pad, a sub-form control that embeds an
// XY_Pad_Form ("XY_Pad_Form", form resource 121) whose cursors (XYCursor,
// switches drawn with picture 1033) each hold an x and a y in 0..1. Value
// index i names cursor i / 2: x for an even index, y for an odd one.
//
// The form turns presses and drags into cursor positions and values and
// sends nothing; the pad tells its listeners 100001 (an XYPadNotice) when
// its form handled a mouse button event or a mouse move, and the script
// panel then polls the drag (pollDrag) and reads the values.
//
// Modes of a press: 0 selects the enabled cursor under the pointer (none:
// nothing is selected) and drags it relative to the press; 1 drags the
// selected cursor relative to the press wherever the press lands; 2 jumps
// the selected cursor's centre to the press and drags it from there. Drags
// move the centre by the pointer's travel times the axis's sensitivity.
// y = 1 is the top of the pad, y = 0 its bottom.
//
// Threads: GUI thread.

#include "ui/toolkit/form.h"
#include "ui/toolkit/sub_form_control.h"
#include "ui/toolkit/switch_control.h"

#include <cstdint>
#include <vector>

namespace QV::QGL {
class LabelControl;
}

class XYCursor : public QV::QGL::SwitchControl {
public:
    static constexpr int32_t kPicture = 1033;

    double x = 0.0;
    double y = 0.0;
    // 2 x the cursor's index: value firstValue is x, firstValue + 1 is y.
    int32_t firstValue = 0;
    int32_t pressX = 0;
    int32_t pressY = 0;
    int32_t pressCentreX = 0;
    int32_t pressCentreY = 0;
};

class XY_Pad_Form : public QV::QGL::Form {
public:
    static constexpr int32_t kFormId = 121;
    static constexpr int32_t kArea = 1;
    static constexpr int32_t kAreaPicture = 1032;
    static constexpr int32_t kFirstCursorId = 1000;
    // The size of a cursor whose picture is not loaded.
    static constexpr int32_t kDefaultCursorSize = 16;

    static const char* className() noexcept { return "XY_Pad_Form"; }
    static QV::QGL::Form* create();

    // The control that shows the form: it takes the mouse for drags.
    QV::QGL::SubFormControl* host() const noexcept { return host_; }
    void setHost(QV::QGL::SubFormControl* host) noexcept { host_ = host; }

    // n values: (n + 1) / 2 cursors with ids 1000 + i, replacing those the
    // form had.
    void createCursors(int32_t n);
    int32_t valueCount() const noexcept { return valueCount_; }
    const std::vector<XYCursor*>& cursors() const noexcept { return cursors_; }
    // Null for an index whose cursor does not exist.
    XYCursor* cursorOfValue(int32_t index) const noexcept;
    // For 0 <= index < valueCount, clamped to 0..1, then the cursors are
    // laid out.
    void setValue(double v, int32_t index);
    // Cursor index / 2, or none for a negative index or a missing cursor.
    void select(int32_t index);
    XYCursor* selected() const noexcept { return selected_; }
    int32_t mode() const noexcept { return mode_; }
    // Every cursor but the selected one shows its hover look only in mode 0.
    void setMode(int32_t mode);
    float sensitivityX() const noexcept { return sensitivityX_; }
    float sensitivityY() const noexcept { return sensitivityY_; }
    void setSensitivityX(float factor) noexcept { sensitivityX_ = factor; }
    void setSensitivityY(float factor) noexcept { sensitivityY_ = factor; }
    // The first value of the cursor being dragged, -1 when no drag runs;
    // and the one the last poll saw.
    int32_t movedIndex() const noexcept { return movedIndex_; }
    int32_t reportedIndex() const noexcept { return reportedIndex_; }
    void setReportedIndex(int32_t index) noexcept { reportedIndex_ = index; }
    QV::QGL::LabelControl* area() const noexcept { return area_; }
    // The cursor's picture (a negative id: 1033), sized to its frame.
    void setCursorPicture(XYCursor& cursor, int32_t id);
    // Places every cursor by its values.
    void layoutCursors();
    // Ends a press: the drag stops, the cursor's highlight goes and the host
    // lets the mouse go. True when a drag ran or the host held the mouse.
    bool release();

    void open() override;
    void close() override;
    void setSize(int32_t width, int32_t height) override;
    bool handleEvent(int32_t code, intptr_t data) override;

private:
    void selectCursor(XYCursor* cursor);
    void fitCursor(XYCursor& cursor);
    void placeCentre(XYCursor& cursor, double cx, double cy);
    bool press(int32_t x, int32_t y);
    static void centreOf(const XYCursor& cursor, int32_t& x, int32_t& y) noexcept;

    QV::QGL::SubFormControl* host_ = nullptr;
    float sensitivityX_ = 1.0f;
    float sensitivityY_ = 1.0f;
    int32_t valueCount_ = 2;
    QV::QGL::LabelControl* area_ = nullptr;
    int32_t mode_ = 0;
    XYCursor* selected_ = nullptr;
    int32_t movedIndex_ = -1;
    int32_t reportedIndex_ = -1;
    std::vector<XYCursor*> cursors_;
};

// What the pad's 100001 carries.
struct XYPadNotice {
    int32_t code = 0;  // 1000 or 1002
    intptr_t data = 0; // the mouse record
};

class XY_Pad : public QV::QGL::SubFormControl {
public:
    // Drag reports of pollDrag.
    static constexpr int32_t kNoDrag = 0;
    static constexpr int32_t kDragBegan = 1;
    static constexpr int32_t kDragGoesOn = 2;
    static constexpr int32_t kDragEnded = 3;

    // Made by the script panel (the class has no name of its own in the
    // forms); its form is an "XY_Pad_Form" of form resource 121.
    XY_Pad();

    XY_Pad_Form* padForm() const noexcept;

    void createCursors(int32_t n);
    int32_t valueCount() const noexcept;
    // 0.0 when the value's cursor does not exist.
    double value(int32_t index) const noexcept;
    // The selected cursor's first value, -1 without a selection.
    int32_t selectedValueIndex() const noexcept;
    // Compares the dragged cursor with the one the last poll saw: 1 a drag
    // began, 2 it goes on (index: the dragged cursor's first value), 3 it
    // ended (index: the last dragged cursor's), 0 nothing (index
    // unchanged). The poll then remembers the dragged cursor.
    int32_t pollDrag(int32_t& index) noexcept;
    void setSensitivityX(float factor) noexcept;
    void setSensitivityY(float factor) noexcept;
    void setMode(int32_t mode);
    // A negative id: picture 1032.
    void setAreaPicture(int32_t id);
    void setAreaFrame(int32_t frame);
    void setAreaVisible(bool visible);
    // The picture of value index i's cursor; a negative id: picture 1033.
    void setCursorPicture(int32_t id, int32_t index);
    // Enables and shows (on) or disables and hides value index i's cursor.
    void setCursorActive(int32_t index, bool on);

    void attach(QV::QGL::Form& form) override;
    void setRect(const QV::GP::Rect& rect) override;
    bool handleEvent(int32_t code, intptr_t data) override;
};
