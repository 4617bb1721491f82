#pragma once
// The browser's automation tab (`BrowserViewAutomation`, form 130, position 4
// of the browser): in "MIDI Automation" or "Host Automation" mode, the
// source list (1) shows each MIDI controller or host parameter with what it
// drives, highlighted while it moves; the assignment list (2) the
// assignments of the selected source, whose soft take-over (20), range
// ("From %" 67, "To %" 68) and removal (11) the user edits. A source row
// dragged onto a knob or fader makes a new assignment there (the control
// takes `DragDropDataAutomation`).
//
// Threads: GUI thread.

#include "ui/browser/browser_view.h"

#include "ui/controls/drop_payloads.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class BAutomationObject;
class BasicValueEdit;
class FileList;
class MultiStateSwitch;
namespace QV::QGL {
class SwitchControl;
}

// The drag payload of a source row: its index and kind (1 MIDI controller,
// 2 host parameter), "BrowserDropFormatAutomation".
class DragDropDataAutomation : public BrowserDropPayload {
public:
    DragDropDataAutomation(int32_t source, int32_t kind);
    int32_t source() const noexcept { return source_; }
    int32_t kind() const noexcept { return kind_; }

private:
    int32_t source_ = -1;
    int32_t kind_ = 0;
};

class BrowserViewAutomation : public BrowserView {
public:
    static constexpr const char* kClassName = "BrowserViewAutomation";
    static constexpr int32_t kFormId = 130;
    // Control ids.
    static constexpr int32_t kSourceList = 1;
    static constexpr int32_t kAssignmentList = 2;
    static constexpr int32_t kCoverSwitch = 8;
    static constexpr int32_t kCoverRemove = 10;
    static constexpr int32_t kCoverRange = 14;
    static constexpr int32_t kRemoveButton = 11;
    static constexpr int32_t kHostTab = 18;
    static constexpr int32_t kMidiTab = 19;
    static constexpr int32_t kSoftTakeOver = 20;
    static constexpr int32_t kFromEdit = 67;
    static constexpr int32_t kToEdit = 68;
    static constexpr int32_t kMidiSources = 128;
    static constexpr int32_t kHostSources = 512;
    static constexpr int32_t kMinimumWidth = 20;
    static constexpr int32_t kOnFont = 67;
    static constexpr int32_t kOffFont = 15;
    static constexpr int32_t kNoticeChannel = 4;
    static constexpr int32_t kTickMs = 40;
    static constexpr const char* kNotAssigned = "not assigned";
    static constexpr const char* kAndOthers = " ... (and others)";

    static QV::QGL::Form* create();
    BrowserViewAutomation();
    ~BrowserViewAutomation() override;

    void buildForm() override;
    bool handleEvent(int32_t code, intptr_t data) override;
    void setSize(int32_t width, int32_t height) override;
    void arrangePanes() override;
    // Skipped while the tab is hidden, and then run when the tab is shown:
    // an instrument loaded meanwhile brings assignments the lists must show.
    void refresh() override;
    void setTabActive(bool active) override;
    void onChange(const ChangeRecord& record, int32_t channel) override;
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;

    bool midiMode() const noexcept;
    void setMode(bool midi);
    void fillSources();
    // The assignments of a source of that kind (by default the kind the mode
    // shows).
    void fillAssignments(int32_t source, int32_t kind = 0);
    void updateEditControls();
    void editSelected(int32_t controlId);
    void startSourceDrag();
    void storeColumnWidths();
    // The live highlight of the sources that moved since the last tick.
    void showActiveSources();

    int32_t selectedSource() const noexcept { return selected_; }
    FileList* sourceList() const noexcept { return sources_; }
    FileList* assignmentList() const noexcept { return assignments_; }
    BasicValueEdit* fromEdit() const noexcept { return from_; }
    BasicValueEdit* toEdit() const noexcept { return to_; }
    QV::QGL::SwitchControl* softTakeOverSwitch() const noexcept { return soft_; }
    QV::QGL::SwitchControl* removeButton() const noexcept { return remove_; }
    QV::QGL::Control* cover(int32_t id) const noexcept;
    // The assignment a row of the assignment list stands for; null when the
    // engine no longer has it.
    BAutomationObject* assignmentAt(int32_t row) const;
    // The removals the last remove ran (each under its own engine lock).
    int32_t lastRemovals() const noexcept { return removals_; }
    int32_t refreshCount() const noexcept { return refreshes_; }
    // Source drags started (each runs until its drop or cancel).
    int32_t dragCount() const noexcept { return drags_; }

private:
    void setCovered(bool covered);
    std::string assignedText(int32_t source, int32_t kind) const;

    int32_t selected_ = -1;
    int32_t lastMode_ = 1;
    int32_t removals_ = 0;
    int32_t refreshes_ = 0;
    int32_t drags_ = 0;
    bool built_ = false;
    // Set once the stored widths are shown: only later width changes are
    // the user's.
    bool widthsShown_ = false;
    bool refreshPending_ = false;
    // The assignments the rows stand for, checked against the engine's
    // lists before use (an edit elsewhere may have replaced them).
    std::vector<const BAutomationObject*> rows_;
    // The source and kind the rows were listed for: choosing the other mode
    // keeps the rows, and the edits still reach them.
    int32_t listedSource_ = -1;
    int32_t listedKind_ = 0;
    std::unique_ptr<DragDropDataAutomation> payload_;
    MultiStateSwitch* hostTab_ = nullptr;
    MultiStateSwitch* midiTab_ = nullptr;
    FileList* sources_ = nullptr;
    FileList* assignments_ = nullptr;
    QV::QGL::SwitchControl* remove_ = nullptr;
    QV::QGL::SwitchControl* soft_ = nullptr;
    BasicValueEdit* from_ = nullptr;
    BasicValueEdit* to_ = nullptr;
};
