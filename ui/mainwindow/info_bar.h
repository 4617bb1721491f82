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

namespace QV::QGL {
class LabelControl;
class SubFormControl;
class SwitchControl;
class TextEditControl;
} // namespace QV::QGL

// What the browser tells about a selected file.
struct FileDescription {
    enum State : int32_t { kNothing = 0, kAccessError = 1, kSample = 2, kPatch = 3, kNoInfo = 4 };
    int32_t state = kNothing;
    std::string name;
    std::string format;
    std::string library;
    std::string creator;
    int32_t channels = 0;
    int32_t sampleRate = 0;
    int32_t bitDepth = 0;
    int64_t frames = 0;
    int32_t groups = 0;
    int32_t zones = 0;
    int64_t bytes = -1; // negative: unknown
    // A patch file's type code (the browser's file-type codes).
    int32_t typeCode = 0;
};

// A title and the lines a to f.
using DescriptionTexts = std::array<std::string, 7>;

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

    QV::QGL::TextEditControl* helpField() const noexcept { return help_; }
    QV::QGL::LabelControl* typeIcon() const noexcept { return icon_; }
    InfoBarFileInfo* fileInfo() const noexcept;

private:
    QV::QGL::SubFormControl* box_ = nullptr;
    QV::QGL::TextEditControl* help_ = nullptr;
    QV::QGL::LabelControl* icon_ = nullptr;
    bool boxVisible_ = true;
};

// The skin picture of a type code; -1 for the codes that leave the icon.
int32_t typeIconPicture(int32_t type);
// The description texts of a file record.
DescriptionTexts fileDescriptionTexts(const FileDescription& file);

// The browser's entry points; each does nothing without a file-info box.
void showFileDescription(InfoBar& bar, const FileDescription& file);
void showDescriptionTexts(InfoBar& bar, const DescriptionTexts& texts);
void showTypeIcon(InfoBar& bar, int32_t type);
