#pragma once
// The info bar (form resource 200): the help text of the control under the
// mouse and the file-info box (form 201, class "InfoBarFileInfo", hosted
// by the sub-form control "InfoBarFileInfoCtrl"), which describes what the
// browser has selected in a title, six lines in one to three columns by
// its width, and a type icon. Lines that do not fit enable the scroll
// markers, which scroll the lines by a column's width.
//
// Threads: GUI thread.

#include "app/main_panels.h"

#include "ui/toolkit/form.h"

#include <array>
#include <cstdint>
#include <string>

namespace QV::DB {
struct PatchInfo;
}
namespace QV::QGL {
class LabelControl;
class SubFormControl;
class SwitchControl;
class TextEditControl;
} // namespace QV::QGL

class BGroup;
class BProgram;

class InfoBarFileInfo : public QV::QGL::Form, public QV::QGL::ControlListener {
public:
    enum ControlId : int32_t {
        kBackground = 1,
        kScrollOn = 4,
        kScrollBack = 5,
        kTitle = 25,
        kFirstUpperLine = 26,
        kFirstLowerLine = 29,
    };
    static constexpr int32_t kColumnWidth = 180;
    static constexpr int32_t kScrollStep = 20;

    static const char* className() noexcept { return "InfoBarFileInfo"; }
    static QV::QGL::Form* create();

    void open() override;
    void setSize(int32_t width, int32_t height) override;
    bool handleEvent(int32_t code, intptr_t data) override;
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;

    // The title and lines a to f, in the order title, 26, 29, 27, 30, 28, 31.
    void setTexts(const DescriptionTexts& texts);
    int32_t columns() const noexcept { return columns_; }
    QV::QGL::TextEditControl* line(int32_t index) const noexcept;
    QV::QGL::SwitchControl* marker(int32_t id) const noexcept;
    QV::QGL::LabelControl* title() const noexcept { return title_; }
    int32_t scrollDirection() const noexcept { return direction_; }

private:
    void layoutColumns();
    void refreshMarkers();

    QV::QGL::LabelControl* title_ = nullptr;
    QV::QGL::LabelControl* background_ = nullptr;
    std::array<QV::QGL::TextEditControl*, 6> lines_{}; // 26 .. 31
    QV::QGL::SwitchControl* scrollOn_ = nullptr;
    QV::QGL::SwitchControl* scrollBack_ = nullptr;
    int32_t columns_ = 1;
    int32_t direction_ = 0;
    int32_t offset_ = 0;
};

class InfoBar : public InfoBarPanel {
public:
    enum ControlId : int32_t { kFileInfo = 1, kHelpText = 3, kTypeIcon = 20 };

    void buildForm() override;
    void setSize(int32_t width, int32_t height) override;
    // The update tick also runs the box's scrolling.
    bool handleEvent(int32_t code, intptr_t data) override;
    // The hint of the control under the mouse; an empty one leaves the
    // field as it was.
    void showHelpText(const std::string& text) override;
    void clearHelpText() override;
    // The file-info box's entry points; each does nothing without a box.
    void showFileDescription(const QV::DB::PatchInfo& file) override;
    // Nothing for a negative address or group, or one the engine lacks.
    void showGroupDescription(BEngine& engine, int32_t address, int32_t group) override;
    void showDescriptionTexts(const DescriptionTexts& texts) override;
    void showTypeIcon(int32_t type) override;
    void dropGroupDescription() override;
    // The same operations under the names the form manager's hint display
    // uses.
    void showHintText(const std::string& text) { showHelpText(text); }
    void clearText() { clearHelpText(); }

    QV::QGL::TextEditControl* helpField() const noexcept { return help_; }
    QV::QGL::LabelControl* typeIcon() const noexcept { return icon_; }
    InfoBarFileInfo* fileInfo() const noexcept;

private:
    // The hint, broken into the lines that fit the help field.
    void showWrappedHelp();
    // On each tick: a group description that outlived its group (deleted,
    // or its instrument gone) gives way to "nothing selected"; one whose
    // group's name, zones or values changed shows the new ones, also after
    // an undo read the instrument back.
    void followDescribedGroup();

    QV::QGL::SubFormControl* box_ = nullptr;
    QV::QGL::TextEditControl* help_ = nullptr;
    QV::QGL::LabelControl* icon_ = nullptr;
    bool boxVisible_ = true;
    // The box shows a group's description (not a file's or ready texts):
    // the group, its place and its instrument, and the instrument's address.
    bool groupShown_ = false;
    int32_t describedAddress_ = -1;
    const BProgram* describedProgram_ = nullptr;
    int32_t describedIndex_ = -1;
    const BGroup* describedGroup_ = nullptr;
    // The texts the box shows for that group.
    DescriptionTexts groupTexts_{};
};

// The skin picture of a type code; -1 for the codes that leave the icon.
int32_t typeIconPicture(int32_t type);
// The description texts of a file's facts. The record's info kind says
// what it describes: 0 nothing selected, 1 an access error, 2 a sample
// file (its size in bytes in the total sample size), 3 a patch file, 4 a
// file without information. Numbers not read (0 or all bits set) show as
// "???".
DescriptionTexts fileDescriptionTexts(const QV::DB::PatchInfo& file);
