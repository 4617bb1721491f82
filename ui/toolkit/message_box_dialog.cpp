#include "ui/toolkit/message_box_dialog.h"

#include "ui/toolkit/dialog.h"
#include "ui/toolkit/form.h"
#include "ui/toolkit/label_control.h"
#include "ui/toolkit/resource_manager.h"
#include "ui/toolkit/switch_control.h"
#include "ui/toolkit/text_item.h"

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

// A text of more lines than `maxLines` keeps its first and last lines with
// an ellipsis line between them: the start and the end of a message (what
// failed, and why) stay readable, and the box and its buttons fit the screen.
std::string boxLinesWithin(const std::string& text, int32_t maxLines)
{
    std::vector<std::string> lines;
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    if (maxLines < 3 || int32_t(lines.size()) <= maxLines)
        return text;
    const std::size_t tail = std::size_t(maxLines - 1) / 2;
    const std::size_t head = std::size_t(maxLines - 1) - tail;
    std::string out;
    for (std::size_t i = 0; i < head; ++i)
        out += lines[i] + "\n";
    out += "\xE2\x80\xA6"; // horizontal ellipsis
    for (std::size_t i = lines.size() - tail; i < lines.size(); ++i)
        out += "\n" + lines[i];
    return out;
}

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
        text.text = DETAIL::expandTabs(std::string(request.text), probe->font());
        const QV::GP::Rect work = QV::UIA::getWorkArea();
        if (work.right - work.left > 0) {
            const int32_t room = std::max(work.right - work.left - kScreenAllowance - textLeft - kMargin, 120);
            if (text.width(probe->font()) > room)
                text.text = DETAIL::wrapText(text.text, probe->font(), room, true);
        }
        // Nor may it be taller than the work area: the buttons below the
        // text would be out of reach.
        if (work.bottom - work.top > 0) {
            const int32_t room = work.bottom - work.top - kScreenAllowance - 2 * kMargin - kGap - kButtonHeight;
            text.text = boxLinesWithin(text.text, room / lineHeight);
        }
        const int32_t lines = int32_t(std::count(text.text.begin(), text.text.end(), '\n')) + 1;
        const int32_t textWidth = std::max(text.width(probe->font()), 1);
        std::vector<std::string> captions;
        int32_t buttonWidth = kButtonMinWidth;
        for (BoxButton button : buttons_) {
            captions.push_back(QV::GP::getLibraryTexts().translate(std::string(qv::platform::buttonCaption(button))));
            buttonWidth = std::max(buttonWidth, probe->textWidth(captions.back()) + 24);
        }
        measure.close();

        const int32_t textHeight = std::max(lines * lineHeight, icon.glyph ? kIconSide : 0);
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
        auto message = std::make_unique<LabelControl>();
        message->setId(101);
        message->setRect({textLeft, kMargin, width - kMargin, kMargin + textHeight});
        message->setFont(kTextFont);
        message->setTextColour(kTextColour);
        message->setTextLayout(DETAIL::TextItem::kStart, DETAIL::TextItem::kCentre);
        message->setTextString(text.text);
        form_.addControl(std::move(message));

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
};

bool MessageBoxForm::handleEvent(int32_t code, intptr_t data)
{
    if (code == QV::UIA::kKeyDownEvent && data) {
        const auto* key = reinterpret_cast<const QV::UIA::KeyEventData*>(data);
        if ((key->key & QV::UIA::KeyCode::KeyMask) == QV::UIA::KeyCode::Enter) {
            dialog_.pressDefault();
            return true;
        }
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
    return dialog.result();
}

} // namespace QV::QGL
