/*
 * Shows a module's title, help picture, description and optional web link, stacked in a scrolling
 * pane. showModule derives the contents from a class id and hands them to setInformation, which
 * fills the controls and lets layoutPane place them and set the scroll range. The picture is found
 * in two steps: class id to picture index through a sorted table, then index to skin picture id
 * through a second table; both are built on first use and then stay unchanged. The controls are
 * looked up in open, and one that is null is skipped everywhere. The host control at the end
 * passes its own size on to the pane.
 */
#include "ui/browser/browser_module_info.h"

#include "ui/browser/module_categories.h"

#include "ui/controls/multi_line_text_edit.h"

#include "engine/modulation/module_naming.h"
#include "engine/text/bstring.h"

#include "ui/toolkit/font.h"
#include "ui/toolkit/font_manager.h"
#include "ui/toolkit/label_control.h"
#include "ui/toolkit/switch_control.h"

#include <algorithm>
#include <array>
#include <new>
#include <utility>
#include <vector>

namespace {

constexpr int32_t kHelpPictureCount = 100;
// One past the last index, so moduleHelpPictureId answers -1 for it and the picture label is
// hidden.
constexpr int32_t kNoHelpPicture = 100;
constexpr int32_t kUnlistedModulatorPicture = 39;
constexpr int32_t kEffectClass3Picture = 99;
constexpr int32_t kFirstHelpPicture = 582;
// The skin's other pictures in that range, which the help pictures leave
// to them: the effect slot icon's, the browser lists' icon strip (661), the
// surround speaker (662), the hint plate (664), the narrow logo (669) and
// the instrument category icons (670 to 698).
constexpr int32_t kOtherPicturesInRange[] = {609, 612, 620, 624, 625, 633, 661, 662, 664, 669};
constexpr int32_t kFirstCategoryIcon = 670;
constexpr int32_t kLastCategoryIcon = 698;

bool isOtherPicture(int32_t id) noexcept
{
    return (id >= kFirstCategoryIcon && id <= kLastCategoryIcon)
        || std::find(std::begin(kOtherPicturesInRange), std::end(kOtherPicturesInRange), id)
               != std::end(kOtherPicturesInRange);
}

// The listed modules in the list's order (filter groups, effects,
// envelopes, LFOs, other modulators), each its own picture, 39 left to the
// unlisted modulators and 99 to the effect of class 3.
const std::vector<std::pair<int32_t, int32_t>>& helpPictureTable()
{
    static const std::vector<std::pair<int32_t, int32_t>> table = [] {
        std::vector<std::pair<int32_t, int32_t>> entries;
        int32_t next = 0;
        // The order of these codes and of the class ids within them decides the picture numbers,
        // so a module inserted in the middle shifts the pictures of those after it.
        for (const int32_t code : {1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12})
            for (const int32_t classId : moduleCategoryClassIds(code)) {
                // Bits 16 to 23 hold the family and bits 8 to 15 the class. These effects take no
                // number here, because moduleHelpPictureIndex answers for them before it searches
                // the table.
                if (((classId >> 16) & 0xFF) == 4 && ((classId >> 8) & 0xFF) == 3)
                    continue;
                // The 39th listed module gets picture 38 and the 40th gets 40.
                if (next == kUnlistedModulatorPicture)
                    ++next;
                entries.emplace_back(classId, next++);
            }
        // Sorted by class id for the binary search; the numbers are already given and move along
        // with their ids.
        std::sort(entries.begin(), entries.end());
        return entries;
    }();
    return table;
}

const std::array<int32_t, kHelpPictureCount>& helpPictureIds()
{
    static const std::array<int32_t, kHelpPictureCount> ids = [] {
        std::array<int32_t, kHelpPictureCount> out{};
        int32_t id = kFirstHelpPicture;
        for (int32_t& slot : out) {
            // Index 26 is picture 608, index 27 skips 609 and is 610; index 77 is 668, index 78
            // jumps over the category icons to 699, and index 99 is 720.
            while (isOtherPicture(id))
                ++id;
            slot = id++;
        }
        return out;
    }();
    return ids;
}

std::string fromCodePage(const char* text)
{
    std::string out;
    ansiToUtf8(out, text ? text : "");
    return out;
}

} // namespace

int32_t moduleHelpPictureIndex(int32_t classId) noexcept
{
    // The top byte takes no part in the lookup.
    classId &= 0xFFFFFF;
    const int32_t family = (classId >> 16) & 0xFF;
    if (family == 4 && ((classId >> 8) & 0xFF) == 3)
        return kEffectClass3Picture;
    const auto& table = helpPictureTable();
    // INT32_MIN sorts before any picture number, so the search lands on the entry of this class id
    // if there is one.
    const auto found = std::lower_bound(table.begin(), table.end(), std::make_pair(classId, INT32_MIN));
    if (found != table.end() && found->first == classId)
        return found->second;
    return family == 1 || family == 2 ? kUnlistedModulatorPicture : kNoHelpPicture;
}

int32_t moduleHelpPictureId(int32_t index) noexcept
{
    return index >= 0 && index < kHelpPictureCount ? helpPictureIds()[std::size_t(index)] : -1;
}

std::string moduleInfoTitle(int32_t classId)
{
    const std::string name = fromCodePage(objectClassName(classId, 0));
    const char* subtype = modulationSubtypeName(classId, 0);
    if (!subtype || !*subtype)
        return name;
    return name + " (" + fromCodePage(subtype) + ")";
}

std::string moduleDescription(int32_t classId)
{
    // Kept in a local so that the text pointer stays valid during the conversion.
    const BString text = moduleHelpText(classId);
    std::string out = fromCodePage(text.text());
    // Leaves "\n" as the only line break, so "\r\n" does not put a stray character into the
    // measured text.
    std::erase(out, '\r');
    return out;
}

// --- BrowserModuleInfo -------------------------------------------------------------------

QV::QGL::Form* BrowserModuleInfo::create() { return new (std::nothrow) BrowserModuleInfo; }

void BrowserModuleInfo::open()
{
    if (isOpen())
        return;
    BrowserInfoBase::open();
    // The casts give null for a control that is missing or of another type.
    title_ = dynamic_cast<QV::QGL::LabelControl*>(findControl(kTitleLabel));
    picture_ = dynamic_cast<QV::QGL::LabelControl*>(findControl(kPictureLabel));
    description_ = dynamic_cast<MultiLineTextEdit*>(textArea());
    link_ = dynamic_cast<QV::QGL::SwitchControl*>(findControl(kLinkSwitch));
    if (description_) {
        description_->setEditable(false);
        // Set before layoutPane runs, which measures the description in this font.
        description_->setTextFont(kTextFont);
    }
    if (link_)
        link_->setVisible(false);
    layoutPane();
}

void BrowserModuleInfo::setSize(int32_t width, int32_t height)
{
    // Compared before the base class takes the new size. Despite its name the flag is also true
    // for a narrower pane; a change of height alone leaves the line breaks as they are.
    const bool wider = width != this->width();
    BrowserInfoBase::setSize(width, height);
    if (wider && isOpen())
        layoutPane();
}

void BrowserModuleInfo::showModule(int32_t classId)
{
    setInformation(moduleInfoTitle(classId), moduleHelpPictureIndex(classId), moduleDescription(classId), "");
}

void BrowserModuleInfo::setPictureIndex(int32_t index)
{
    if (!picture_)
        return;
    const int32_t id = moduleHelpPictureId(index);
    picture_->setPicture(id);
    // A picture the program lacks leaves no empty space above the text.
    bool found = false;
    // Acquiring serves only as a test that the picture exists, and is balanced by the release at
    // once.
    if (id >= 0 && picture_->acquirePicture(id)) {
        found = true;
        picture_->releasePicture(id);
    }
    picture_->setVisible(found);
}

void BrowserModuleInfo::setInformation(const std::string& title, int32_t pictureIndex,
                                       const std::string& description, const std::string& link)
{
    if (title_)
        title_->setTextString(title);
    // Has to precede layoutPane, which places the description by whether the picture is visible.
    setPictureIndex(pictureIndex);
    // The unwrapped text is kept, so that a later change of width can wrap it afresh.
    text_ = description;
    if (link_) {
        link_->setTextString("Web: " + link);
        link_->setVisible(!link.empty());
    }
    layoutPane();
}

void BrowserModuleInfo::layoutPane()
{
    const int32_t contentWidth = std::max(width() - kBarThickness, 1);
    // At least one pixel right of the left margin, so that a very narrow pane gives no inverted
    // rectangles.
    const int32_t right = std::max(contentWidth - kSideMargin, kSideMargin + 1);
    const auto place = [right](QV::QGL::Control* control, int32_t top, int32_t height) {
        if (control)
            control->setRect({kSideMargin, top, right, top + height});
    };
    // Title and picture keep their top and height; only their side edges follow the pane.
    if (title_)
        place(title_, title_->rect().top, title_->height());
    if (picture_)
        place(picture_, picture_->rect().top, picture_->height());
    const QV::QGL::Control* above = picture_ && picture_->isVisible() ? static_cast<QV::QGL::Control*>(picture_) : title_;
    int32_t top = (above ? above->rect().bottom : 0) + kDescriptionGap;
    int32_t linkTop = top;
    if (description_) {
        const auto& insets = description_->contentInsets();
        // What the edit control itself takes at the sides, its insets and its text margin, is
        // subtracted so that lines wrapped here fit inside it.
        const int32_t textWidth = std::max(right - kSideMargin - insets[0] - insets[2] - 2 * MultiLineTextEdit::kTextInset, 1);
        QV::QGL::FontManager* fonts = fontManager();
        QV::QGL::Font* font = fonts ? fonts->acquire(description_->textFontId(), sizeVariant()) : nullptr;
        if (font)
            description_->setText(wrapText(text_, textWidth, [font](const std::string& s) {
                return font->textWidth(std::string_view(s));
            }));
        else
            description_->setText(text_);
        // Each successful acquire is paired with one release, made only after the wrapping has
        // finished with the font.
        if (font)
            fonts->release(description_->textFontId());
        // The lines are counted after setText, so that they are the wrapped ones; an empty text
        // takes no line height.
        const int32_t textHeight = text_.empty() ? 0 : description_->lineCount() * description_->lineHeight();
        const int32_t height = textHeight + insets[1] + insets[3] + kDescriptionGap;
        place(description_, top, height);
        linkTop = top + height;
    }
    if (link_)
        place(link_, linkTop, kLinkHeight);
    // The reserve below the description is added whether or not the link is visible.
    setContentSize(contentWidth, linkTop + kBottomReserve);
    updateScrollRange();
    invalidate();
}

// --- BrowserModuleInfoCtrl -----------------------------------------------------------------

QV::QGL::Control* BrowserModuleInfoCtrl::create() { return new (std::nothrow) BrowserModuleInfoCtrl; }

BrowserModuleInfo* BrowserModuleInfoCtrl::info() const noexcept
{
    return dynamic_cast<BrowserModuleInfo*>(embeddedForm());
}

void BrowserModuleInfoCtrl::attach(QV::QGL::Form& form)
{
    SubFormControl::attach(form);
    // Passed on here as well as in setRect, because a rectangle set while no form was embedded
    // reached none.
    if (QV::QGL::Form* inner = embeddedForm())
        inner->setSize(width(), height());
}

void BrowserModuleInfoCtrl::setRect(const QV::QGL::Rect& rect)
{
    SubFormControl::setRect(rect);
    if (QV::QGL::Form* inner = embeddedForm())
        inner->setSize(width(), height());
}
