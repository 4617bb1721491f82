#include "ui/toolkit/message_box_dialog.h"

#include "ui/toolkit/dialog.h"
#include "ui/toolkit/font.h"
#include "ui/toolkit/form.h"
#include "ui/toolkit/label_control.h"
#include "ui/toolkit/resource_manager.h"
#include "ui/toolkit/scrollable_pane.h"
#include "ui/toolkit/switch_control.h"
#include "ui/toolkit/text_item.h"
#include "ui/toolkit/text_panel.h"

#include "ui/window/key_codes.h"
#include "ui/window/screens.h"
#include "ui/window/window_events.h"
#include "ui/window/window_layer.h"
#include "ui/window/window_platform.h"

#include "varave/gp/localisation.h"

#include <algorithm>
#include <string>
#include <vector>

namespace QV::QGL {

namespace {

using qv::platform::BoxButton;
using qv::platform::BoxIcon;

constexpr int32_t kMargin = 16;
constexpr int32_t kIconSide = 32;
constexpr int32_t kGap = 14;
constexpr int32_t kButtonHeight = 26;
constexpr int32_t kButtonMinWidth = 84;
constexpr int32_t kButtonSpacing = 8;
constexpr int32_t kTextFont = 1;
constexpr int32_t kIconFont = 2;
constexpr uint32_t kBackground = 0xFF2E3338u;
constexpr uint32_t kTextColour = 0xFFE6E6E6u;
constexpr uint32_t kButtonColour = 0xFF4A5058u;
// What the box leaves of the work area's width for its frame and a margin
// to the screen's edges.
constexpr int32_t kScreenAllowance = 48;
// The bar of a text too tall for the screen, and its distance from the text.
constexpr int32_t kTextBarThickness = 12;
constexpr int32_t kTextBarGap = 6;
constexpr int32_t kMessageId = 101;

// The answer of a box whose loop ended before the user chose (a logout's
// quit ends every dialog): the one that changes nothing. Its caller must not
// read a consent nobody gave, OK to "Really delete all selected files?".
std::optional<BoxButton> unansweredAnswer(const std::vector<BoxButton>& buttons)
{
    for (const BoxButton safe : {BoxButton::cancel, BoxButton::no, BoxButton::abort, BoxButton::ok})
        if (std::find(buttons.begin(), buttons.end(), safe) != buttons.end())
            return safe;
    return std::nullopt;
}

struct IconLook {
    const char* glyph;
    uint32_t colour;
};

IconLook iconLook(BoxIcon icon)
{
    switch (icon) {
    case BoxIcon::error:
        return {"\xC3\x97", 0xFFC8403Cu}; // multiplication sign
    case BoxIcon::warning:
        return {"!", 0xFFD89A28u};
    case BoxIcon::question:
        return {"?", 0xFF3C78C8u};
    case BoxIcon::information:
        return {"i", 0xFF3C8CB4u};
    case BoxIcon::none:
        break;
    }
    return {nullptr, 0};
}

std::size_t lineCount(const std::string& text)
{
    return std::size_t(std::count(text.begin(), text.end(), '\n')) + 1;
}

// The message where it is taller than the screen leaves room for (a load's
// list of many missing files): the box keeps to the screen and every line
// stays readable, brought into view with the wheel, the bar or the keys.
class MessageTextPane : public ScrollablePaneControl {
public:
    MessageTextPane(const std::string& text, int32_t lineHeight) : lineHeight_(lineHeight)
    {
        setMargins(0, 0, 0, 0);
        setVerticalScrollbarPolicy(kAlways);
        setHorizontalScrollbarPolicy(kNever);
        setScrollbarColours(0xFF8A9098u, 0xFF24282Cu, 0xFF24282Cu);
        panel_.setText(text);
        panel_.setTextColour(kTextColour);
        panel_.setFont(kTextFont, nullptr);
        panel_.item().vertical = DETAIL::TextItem::kStart;
    }
    void attach(Form& form) override
    {
        ScrollablePaneControl::attach(form);
        panel_.attach(form);
        // The last line's glyphs reach below the line spacing (an
        // underscore, a "q"): scrolled to the end they would be cut off.
        const int32_t height =
            std::max(int32_t(lineCount(panel_.text())) * lineHeight_, panel_.item().height(panel_.font()));
        setContentSize(std::max(panel_.item().width(panel_.font()), 1), height);
    }
    void detach() override
    {
        panel_.detach(form());
        ScrollablePaneControl::detach();
    }
    // Up and Down a line, Page Up and Page Down a view, Home and End the
    // ends; true when the key is one of them.
    bool scrollByKey(int32_t key)
    {
        const int32_t page = std::max(clientRect().height() - lineHeight_, lineHeight_);
        switch (key) {
        case QV::UIA::KeyCode::Up:
            scrollBy(0, lineHeight_);
            return true;
        case QV::UIA::KeyCode::Down:
            scrollBy(0, -lineHeight_);
            return true;
        case QV::UIA::KeyCode::PgUp:
            scrollBy(0, page);
            return true;
        case QV::UIA::KeyCode::PgDn:
            scrollBy(0, -page);
            return true;
        case QV::UIA::KeyCode::Home:
            scrollTo({0, 0});
            return true;
        case QV::UIA::KeyCode::End:
            scrollTo({0, lowestOffset().y});
            return true;
        default:
            return false;
        }
    }

protected:
    void drawContent(QV::UIA::Picture& picture) override
    {
        const PanePoint size = contentSize();
        panel_.item().draw(picture, panel_.font(), Rect{0, 0, size.x, size.y});
    }

private:
    DETAIL::TextPanel panel_;
    int32_t lineHeight_;
};

class MessageBoxDialog;

// The box's form: Enter answers the default button.
class MessageBoxForm : public Form {
public:
    explicit MessageBoxForm(MessageBoxDialog& dialog) : dialog_(dialog) {}
    bool handleEvent(int32_t code, intptr_t data) override;

private:
    MessageBoxDialog& dialog_;
};

class MessageBoxDialog : public Dialog, public ControlListener {
public:
    MessageBoxDialog(const qv::platform::MessageBoxRequest& request, ResourceManager& resources)
        : form_(*this), buttons_(request.buttons),
          defaultButton_(std::min(request.defaultButton, request.buttons.size() - 1))
    {
        setResourceManager(&resources);
        form_.setResourceManager(&resources);
        build(request);
        openForm(form_, -1);
    }
    ~MessageBoxDialog() override { formManager().teardown(); }

    std::optional<BoxButton> result() const noexcept { return result_; }
    void answer(BoxButton button)
    {
        result_ = button;
        close();
    }
    void pressDefault() { answer(buttons_[defaultButton_]); }
    bool scrollText(int32_t key) { return textPane_ && textPane_->scrollByKey(key); }

    bool onControlEvent(int32_t controlId, int32_t code, intptr_t) override
    {
        if (code != kValueChangedEvent || controlId < 1 || std::size_t(controlId) > buttons_.size())
            return false;
        answer(buttons_[std::size_t(controlId) - 1]);
        return true;
    }

    bool handleEvent(int32_t code, intptr_t data) override
    {
        if (code == QV::UIA::kEscapeQueryEvent || code == QV::UIA::kCloseQueryEvent) {
            const std::optional<BoxButton> button = escapeAnswer(buttons_);
            if (button)
                result_ = button;
            *reinterpret_cast<uint8_t*>(data) = button ? 1 : 0;
            return true;
        }
        return Dialog::handleEvent(code, data);
    }

private:
    void build(const qv::platform::MessageBoxRequest& request)
    {
        // Measured with a label of the box's font, attached to a scratch
        // form that has the fonts.
        Form measure;
        measure.setResourceManager(resourceManager());
        auto* probe = static_cast<LabelControl*>(measure.addControl(std::make_unique<LabelControl>()));
        measure.open();
        probe->setFont(kTextFont);
        const int32_t lineHeight = std::max(probe->lineHeight(), 14);
        const IconLook icon = iconLook(request.icon);
        const int32_t textLeft = kMargin + (icon.glyph ? kIconSide + kGap : 0);
        // The box fits the work area: a text wider than the room left there
        // (a long path in a sentence) is broken into lines, and its words
        // too where one alone is wider.
        DETAIL::TextItem text;
        // A report's columns ("Packed picture files:\t\t3") line up at the
        // tab stops; a tab drawn as it stands would be a missing glyph.
        const std::string expanded = DETAIL::expandTabs(std::string(request.text), probe->font());
        text.text = expanded;
        const QV::GP::Rect work = QV::UIA::getWorkArea();
        int32_t widthRoom = 0;
        const auto wrapTo = [&](int32_t room) {
            text.text = expanded;
            if (room > 0 && text.width(probe->font()) > room)
                text.text = DETAIL::wrapText(expanded, probe->font(), room, true);
        };
        if (work.right - work.left > 0) {
            widthRoom = std::max(work.right - work.left - kScreenAllowance - textLeft - kMargin, 120);
            wrapTo(widthRoom);
        }
        // Nor may it be taller than the work area: the buttons below the
        // text would be out of reach. A taller text scrolls in as many
        // lines as fit, its bar beside it.
        int32_t lines = int32_t(lineCount(text.text));
        int32_t barRoom = 0;
        if (work.bottom - work.top > 0) {
            const int32_t room = work.bottom - work.top - kScreenAllowance - 2 * kMargin - kGap - kButtonHeight;
            const int32_t rows = std::max(room / lineHeight, 3);
            if (lines > rows) {
                barRoom = kTextBarThickness + kTextBarGap;
                if (widthRoom > 0)
                    wrapTo(std::max(widthRoom - barRoom, 120));
                lines = rows;
            }
        }
        const int32_t textWidth = std::max(text.width(probe->font()), 1) + barRoom;
        // A text shown whole keeps the rows its last line's glyphs reach
        // below the line spacing: a label of the lines' spacing alone cut a
        // file name's underscore off, "NoRead_info.zqx" read with a space.
        const int32_t inkHeight = barRoom > 0 ? lines * lineHeight
                                              : std::max(lines * lineHeight, text.height(probe->font()));
        std::vector<std::string> captions;
        int32_t buttonWidth = kButtonMinWidth;
        for (BoxButton button : buttons_) {
            captions.push_back(QV::GP::getLibraryTexts().translate(std::string(qv::platform::buttonCaption(button))));
            buttonWidth = std::max(buttonWidth, probe->textWidth(captions.back()) + 24);
        }
        measure.close();

        const int32_t textHeight = std::max(inkHeight, icon.glyph ? kIconSide : 0);
        const int32_t rowWidth =
            int32_t(buttons_.size()) * buttonWidth + int32_t(buttons_.size() - 1) * kButtonSpacing;
        const int32_t width = std::max({textLeft + textWidth + kMargin, rowWidth + 2 * kMargin, 240});
        const int32_t buttonsTop = kMargin + textHeight + kGap;
        const int32_t height = buttonsTop + kButtonHeight + kMargin;
        form_.setSize(width, height);
        form_.setBackgroundMode(Form::kBackgroundColour);
        form_.setBackgroundColour(kBackground);

        if (icon.glyph) {
            auto label = std::make_unique<LabelControl>();
            label->setId(100);
            label->setRect({kMargin, kMargin, kMargin + kIconSide, kMargin + kIconSide});
            label->setBackgroundMode(LabelControl::kBackgroundColour);
            label->setBackgroundColour(icon.colour);
            label->setFont(kIconFont);
            label->setTextColour(0xFFFFFFFFu);
            label->setTextLayout(DETAIL::TextItem::kCentre, DETAIL::TextItem::kCentre);
            label->setText(icon.glyph);
            form_.addControl(std::move(label));
        }
        if (barRoom > 0) {
            auto pane = std::make_unique<MessageTextPane>(text.text, lineHeight);
            pane->setId(kMessageId);
            pane->setScrollbarThickness(kTextBarThickness);
            pane->setRect({textLeft, kMargin, width - kMargin, kMargin + textHeight});
            textPane_ = static_cast<MessageTextPane*>(form_.addControl(std::move(pane)));
        } else {
            // Centred beside the icon as a whole, its lines from the top
            // of a label just as tall as they need.
            auto message = std::make_unique<LabelControl>();
            message->setId(kMessageId);
            const int32_t top = kMargin + (textHeight - inkHeight) / 2;
            message->setRect({textLeft, top, width - kMargin, top + inkHeight});
            message->setFont(kTextFont);
            message->setTextColour(kTextColour);
            message->setTextLayout(DETAIL::TextItem::kStart, DETAIL::TextItem::kStart);
            message->setTextString(text.text);
            form_.addControl(std::move(message));
        }

        int32_t left = width - kMargin - rowWidth;
        for (std::size_t i = 0; i < buttons_.size(); ++i) {
            auto button = std::make_unique<SwitchControl>();
            button->setId(int32_t(i) + 1);
            button->setRect({left, buttonsTop, left + buttonWidth, buttonsTop + kButtonHeight});
            button->setBackgroundMode(SwitchControl::kBackgroundColour);
            button->setBackgroundColour(kButtonColour);
            button->setFont(kTextFont);
            button->setTextColour(kTextColour);
            button->setTextAlignment(DETAIL::TextItem::kCentre);
            button->setTextString(captions[i]);
            if (i == defaultButton_)
                button->setHighlighted(true);
            button->addListener(this);
            form_.addControl(std::move(button));
            left += buttonWidth + kButtonSpacing;
        }
    }

    MessageBoxForm form_;
    std::vector<BoxButton> buttons_;
    std::size_t defaultButton_;
    std::optional<BoxButton> result_;
    MessageTextPane* textPane_ = nullptr;
};

bool MessageBoxForm::handleEvent(int32_t code, intptr_t data)
{
    if (code == QV::UIA::kKeyDownEvent && data) {
        const auto* key = reinterpret_cast<const QV::UIA::KeyEventData*>(data);
        if ((key->key & QV::UIA::KeyCode::KeyMask) == QV::UIA::KeyCode::Enter) {
            dialog_.pressDefault();
            return true;
        }
        if (dialog_.scrollText(key->key & QV::UIA::KeyCode::KeyMask))
            return true;
    }
    return Form::handleEvent(code, data);
}

} // namespace

std::optional<BoxButton> escapeAnswer(const std::vector<BoxButton>& buttons)
{
    if (std::find(buttons.begin(), buttons.end(), BoxButton::cancel) != buttons.end())
        return BoxButton::cancel;
    if (buttons.size() == 1 && buttons.front() == BoxButton::ok)
        return BoxButton::ok;
    return std::nullopt;
}

std::optional<BoxButton> DesktopMessageBoxPresenter::present(const qv::platform::MessageBoxRequest& request)
{
    if (request.buttons.empty() || !QV::UIA::isInitialized() || !QV::UIA::windowPlatform())
        return std::nullopt;
    ResourceManager resources;
    resources.open(1, 1); // without the set the box still works, without text
    MessageBoxDialog dialog(request, resources);
    QV::UIA::WindowDescription description;
    description.setTitle(request.title);
    description.style = QV::UIA::WindowDescription::kSystemMenu;
    if (!dialog.createWindow(description))
        return std::nullopt;
    if (const std::optional<BoxButton> answer = dialog.result())
        return answer;
    return unansweredAnswer(request.buttons);
}

} // namespace QV::QGL
