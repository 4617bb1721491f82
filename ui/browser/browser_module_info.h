#pragma once
// The modules tab's information pane ("BrowserModuleInfo", form resource 30,
// hosted by a BrowserModuleInfoCtrl): the selected module's title (25), its
// help picture (20), its description (26) and a web link (1), laid out one
// below the other and scrolled with the pane's own vertical bar.
//
// Threads: GUI thread.

#include "ui/browser/browser_info_base.h"

#include "ui/toolkit/sub_form_control.h"

#include <cstdint>
#include <string>

class MultiLineTextEdit;
namespace QV::QGL {
class LabelControl;
class SwitchControl;
} // namespace QV::QGL

// The help picture index of a module class id (0 .. 99; 39 for any
// modulator or source the table does not list, 99 for family 4 class 3,
// 100 for every other module: no picture).
int32_t moduleHelpPictureIndex(int32_t classId) noexcept;
// The picture resource of an index 0 .. 99, -1 for any other.
int32_t moduleHelpPictureId(int32_t index) noexcept;
// "class (subtype)" with the long names, the class alone when the subtype
// has no name; UTF-8.
std::string moduleInfoTitle(int32_t classId);
// A module's description, UTF-8, without carriage returns.
std::string moduleDescription(int32_t classId);
// The text broken into lines no wider than `width` for `measure` (a word
// wider than the line stands alone on its line); line feeds are kept.
template <class Measure> std::string wrapText(const std::string& text, int32_t width, Measure measure);

class BrowserModuleInfo : public BrowserInfoBase {
public:
    static constexpr int32_t kFormId = 30;
    static constexpr int32_t kTitleLabel = 25;
    static constexpr int32_t kPictureLabel = 20;
    static constexpr int32_t kDescription = kTextArea;
    static constexpr int32_t kLinkSwitch = 1;
    static constexpr int32_t kDescriptionGap = 8;
    static constexpr int32_t kLinkHeight = 12;
    static constexpr int32_t kBottomReserve = 26;
    static constexpr int32_t kTextFont = 3;
    static constexpr int32_t kSideMargin = 6;

    static const char* className() noexcept { return "BrowserModuleInfo"; }
    static QV::QGL::Form* create();

    void open() override;
    void setSize(int32_t width, int32_t height) override;

    // Title, picture index, description and web link of a module class.
    void showModule(int32_t classId);
    // Shows the texts (UTF-8) and the picture, then lays the pane out; the
    // link switch shows "Web: " and the link, hidden for an empty link.
    void setInformation(const std::string& title, int32_t pictureIndex, const std::string& description,
                        const std::string& link);
    // The picture of an index (none above 99).
    void setPictureIndex(int32_t index);
    void layoutPane();

    QV::QGL::LabelControl* titleLabel() const noexcept { return title_; }
    QV::QGL::LabelControl* pictureLabel() const noexcept { return picture_; }
    MultiLineTextEdit* description() const noexcept { return description_; }
    QV::QGL::SwitchControl* linkSwitch() const noexcept { return link_; }
    const std::string& descriptionText() const noexcept { return text_; }

private:
    QV::QGL::LabelControl* title_ = nullptr;
    QV::QGL::LabelControl* picture_ = nullptr;
    MultiLineTextEdit* description_ = nullptr;
    QV::QGL::SwitchControl* link_ = nullptr;
    std::string text_;
};

// Hosts the pane; the pane follows the control's size.
class BrowserModuleInfoCtrl : public QV::QGL::SubFormControl {
public:
    static const char* className() noexcept { return "BrowserModuleInfoCtrl"; }
    static QV::QGL::Control* create();

    BrowserModuleInfo* info() const noexcept;

    void attach(QV::QGL::Form& form) override;
    void setRect(const QV::QGL::Rect& rect) override;
};

// --- Implementation of the template ------------------------------------------------------

template <class Measure> std::string wrapText(const std::string& text, int32_t width, Measure measure)
{
    std::string out;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line;
        std::size_t at = start;
        while (at < end) {
            const std::size_t space = text.find(' ', at);
            const std::size_t wordEnd = space == std::string::npos || space > end ? end : space;
            const std::string word = text.substr(at, wordEnd - at);
            const std::string tried = line.empty() ? word : line + " " + word;
            if (!line.empty() && measure(tried) > width) {
                out += line;
                out += '\n';
                line = word;
            } else {
                line = tried;
            }
            at = wordEnd + 1;
        }
        out += line;
        if (end >= text.size())
            break;
        out += '\n';
        start = end + 1;
    }
    return out;
}
