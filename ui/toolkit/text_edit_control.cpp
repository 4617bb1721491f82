#include "ui/toolkit/text_edit_control.h"

#include "ui/toolkit/font.h"
#include "ui/toolkit/form.h"
#include "ui/toolkit/resource_part.h"
#include "ui/toolkit/toolkit_settings.h"

#include "ui/window/clipboard_format.h"
#include "ui/window/key_codes.h"
#include "ui/window/picture.h"
#include "ui/window/window_events.h"

#include "varave/gp/text_encoding.h"

#include <algorithm>
#include <array>

namespace QV::QGL {

namespace {

bool editContains(const Rect& r, int32_t x, int32_t y)
{
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

bool isContinuation(char c)
{
    return (uint8_t(c) & 0xC0) == 0x80;
}

// The edit whose entry runs, of all windows (GUI thread).
TextEditControl* gRunningTextEntry = nullptr;
// The edit a Tab hands the entry to, while the listeners of the entry it
// ends run: null again when they delete it (or its form).
TextEditControl* gTabTarget = nullptr;

} // namespace

TextEditControl* TextEditControl::runningEntry() noexcept
{
    return gRunningTextEntry;
}

bool isValidUtf16(const std::u16string& text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t u = text[i];
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF)
                return false;
            ++i;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

const uint32_t TextEditControl::kTextEditTag = partTag("TEDT");

Control* TextEditControl::create()
{
    return new TextEditControl;
}

TextEditControl::TextEditControl() : selectAll_(toolkitSettings().newTextEditByte != 0)
{
    setTakesFocus(true);
    panel_.setBackgroundMode(DETAIL::TextPanel::kBackgroundColour);
    panel_.setBackgroundColour(0xFFFFFFFFu);
    panel_.setTextColour(0xFF000000u);
    panel_.item().insets = {3, 3, 0, 0};
}

TextEditControl::~TextEditControl()
{
    if (gRunningTextEntry == this)
        gRunningTextEntry = nullptr;
    if (gTabTarget == this)
        gTabTarget = nullptr;
}

// --- Text -------------------------------------------------------------------------

void TextEditControl::setText(const char* text)
{
    setTextString(text ? std::string(text) : std::string());
}

void TextEditControl::setTextString(const std::string& text)
{
    const std::string bounded = QV::GP::cutUTF8(text, maxLength_);
    if (editing_ && bounded != buffer_) {
        buffer_ = bounded;
        anchor_ = caret_ = buffer_.size();
        invalidate();
    }
    if (panel_.setText(bounded))
        invalidate();
}

void TextEditControl::setMaxLength(uint32_t bytes)
{
    maxLength_ = std::min(bytes, kMaxTextBytes);
}

// --- Entry --------------------------------------------------------------------------

bool TextEditControl::beginEdit()
{
    if (editing_ || readOnly_ || !isEnabled() || !isVisible() || !isAttached())
        return false;
    if (!captureKeyboard())
        return false;
    editing_ = true;
    gRunningTextEntry = this;
    scroll_ = 0;
    buffer_ = QV::GP::cutUTF8(entryStartText(), maxLength_);
    caret_ = buffer_.size();
    anchor_ = selectAll_ ? 0 : caret_;
    invalidate();
    notifyListeners(kEditStartEvent, 0);
    return true;
}

bool TextEditControl::beginEditAt(int32_t x, int32_t y)
{
    if (!editContains(rect(), x, y) || !beginEdit())
        return false;
    if (!selectAll_)
        anchor_ = caret_ = offsetAt(x);
    return true;
}

void TextEditControl::endEdit(bool commit, int32_t endCode, const QV::UIA::KeyEventData* key)
{
    if (!editing_)
        return;
    editing_ = false;
    if (gRunningTextEntry == this)
        gRunningTextEntry = nullptr;
    releaseKeyboard();
    TextEditResult result{std::move(buffer_), endCode, key};
    buffer_.clear();
    caret_ = anchor_ = 0;
    invalidate();
    // The structure is consistent before the listeners run: they may change
    // or delete the edit.
    if (commit)
        commitEntry(result);
    notifyListeners(kEditEndEvent, 0);
}

TextEditControl* TextEditControl::neighbourEntry(bool backwards) const
{
    const Form* holder = form();
    if (!holder)
        return nullptr;
    const auto& controls = holder->controls();
    const auto self = std::find_if(controls.begin(), controls.end(), [this](const auto& c) { return c.get() == this; });
    if (self == controls.end())
        return nullptr;
    const std::size_t count = controls.size();
    const std::size_t at = std::size_t(self - controls.begin());
    for (std::size_t step = 1; step < count; ++step) {
        const std::size_t i = backwards ? (at + count - step) % count : (at + step) % count;
        auto* edit = dynamic_cast<TextEditControl*>(controls[i].get());
        if (edit && edit->isVisible() && edit->isEnabled() && !edit->isReadOnly())
            return edit;
    }
    return nullptr;
}

void TextEditControl::tabToNeighbour(const QV::UIA::KeyEventData& key, bool backwards)
{
    // Tab moves the entry to the form's next field (Shift+Tab the one
    // before), keeping what was typed as leaving the field by a click does;
    // a form's only field keeps it. The next field starts with its text
    // selected, so that typing replaces it.
    TextEditControl* next = neighbourEntry(backwards);
    if (!next)
        return;
    gTabTarget = next;
    endEdit(true, QV::UIA::kKeyDownEvent, &key); // may delete this edit: nothing of it after
    next = gTabTarget;
    gTabTarget = nullptr;
    if (!next)
        return;
    const bool selects = next->selectAll_;
    next->selectAll_ = true;
    next->beginEdit();
    next->selectAll_ = selects;
}

void TextEditControl::commitEntry(TextEditResult& result)
{
    if (panel_.setText(result.text))
        invalidate();
    notifyListeners(kValueChangedEvent, reinterpret_cast<intptr_t>(&result));
}

void TextEditControl::setSelection(std::size_t anchor, std::size_t caret)
{
    const std::string& t = editText();
    anchor = std::min(anchor, t.size());
    caret = std::min(caret, t.size());
    while (anchor > 0 && anchor < t.size() && isContinuation(t[anchor]))
        --anchor;
    while (caret > 0 && caret < t.size() && isContinuation(t[caret]))
        --caret;
    if (anchor == anchor_ && caret == caret_)
        return;
    anchor_ = anchor;
    caret_ = caret;
    invalidate();
}

std::string TextEditControl::selectedText() const
{
    if (!editing_)
        return {};
    const std::size_t from = std::min(anchor_, caret_);
    const std::size_t to = std::max(anchor_, caret_);
    return buffer_.substr(from, to - from);
}

void TextEditControl::eraseSelection()
{
    const std::size_t from = std::min(anchor_, caret_);
    const std::size_t to = std::max(anchor_, caret_);
    buffer_.erase(from, to - from);
    anchor_ = caret_ = from;
}

bool TextEditControl::insertText(const std::string& utf8)
{
    if (!editing_ || !QV::GP::isValidUTF8(utf8))
        return false;
    const std::size_t selected = std::max(anchor_, caret_) - std::min(anchor_, caret_);
    if (buffer_.size() - selected + utf8.size() > maxLength_)
        return false;
    eraseSelection();
    buffer_.insert(caret_, utf8);
    caret_ += utf8.size();
    anchor_ = caret_;
    invalidate();
    return true;
}

void TextEditControl::setMasked(bool on)
{
    if (masked_ == on)
        return;
    masked_ = on;
    invalidate();
}

std::string TextEditControl::drawnText(const std::string& text) const
{
    return masked_ ? std::string(drawnOffset(text, text.size()), '*') : text;
}

std::size_t TextEditControl::drawnOffset(const std::string& text, std::size_t at) const
{
    if (!masked_)
        return at;
    std::size_t characters = 0;
    for (std::size_t i = 0; i < at && i < text.size(); ++i)
        if (!isContinuation(text[i]))
            ++characters;
    return characters;
}

bool TextEditControl::copyToClipboard() const
{
    if (masked_)
        return false;
    const std::string selected = selectedText();
    if (selected.empty())
        return false;
    QV::UIA::TextClipBoardFormat format;
    format.setText(selected);
    return QV::UIA::ClipBoard::setData(format);
}

bool TextEditControl::pasteFromClipboard()
{
    if (!editing_)
        return false;
    QV::UIA::TextClipBoardFormat format;
    if (!QV::UIA::ClipBoard::getData(format) || !isValidUtf16(format.text()))
        return false;
    return insertText(format.getText());
}

std::size_t TextEditControl::previousCharacter(std::size_t at) const
{
    if (at == 0)
        return 0;
    --at;
    while (at > 0 && isContinuation(buffer_[at]))
        --at;
    return at;
}

std::size_t TextEditControl::nextCharacter(std::size_t at) const
{
    if (at >= buffer_.size())
        return buffer_.size();
    ++at;
    while (at < buffer_.size() && isContinuation(buffer_[at]))
        ++at;
    return at;
}

std::size_t TextEditControl::offsetAt(int32_t x) const
{
    const std::string& t = editText();
    Font* f = panel_.font();
    if (!f || !f->trueType())
        return t.size();
    const int32_t local = x - rect().left - panel_.item().insets[0] + (editing_ ? scroll_ : 0);
    const std::string drawn = drawnText(t);
    std::size_t best = 0;
    for (std::size_t at = 0; at <= t.size(); ++at) {
        if (at < t.size() && isContinuation(t[at]))
            continue;
        if (f->trueType()->rangeWidth(drawn, 0, drawnOffset(t, at)) > local)
            break;
        best = at;
    }
    return best;
}

bool TextEditControl::handleKey(const QV::UIA::KeyEventData& key)
{
    using QV::UIA::KeyCode;
    const int32_t code = key.key & KeyCode::KeyMask;
    const bool shift = (key.key & KeyCode::ModShift) != 0;
    const bool ctrl = (key.key & KeyCode::ModCtrl) != 0;
    auto moveTo = [&](std::size_t at) {
        caret_ = at;
        if (!shift)
            anchor_ = at;
        invalidate();
    };
    switch (code) {
    case KeyCode::Enter:
        endEdit(true, QV::UIA::kKeyDownEvent, &key);
        return true;
    case KeyCode::Esc:
        endEdit(false, QV::UIA::kKeyDownEvent, &key);
        return true;
    case KeyCode::Tab:
        if (!ctrl && !(key.key & KeyCode::ModAlt))
            tabToNeighbour(key, shift);
        return true;
    case KeyCode::BkSp:
        if (anchor_ == caret_)
            anchor_ = previousCharacter(caret_);
        eraseSelection();
        invalidate();
        return true;
    case KeyCode::Del:
        if (anchor_ == caret_)
            anchor_ = nextCharacter(caret_);
        eraseSelection();
        invalidate();
        return true;
    case KeyCode::Left:
        moveTo(previousCharacter(caret_));
        return true;
    case KeyCode::Right:
        moveTo(nextCharacter(caret_));
        return true;
    case KeyCode::Home:
        moveTo(0);
        return true;
    case KeyCode::End:
        moveTo(buffer_.size());
        return true;
    default:
        break;
    }
    if (ctrl) {
        switch (code) {
        case 'A':
            setSelection(0, buffer_.size());
            return true;
        case 'C':
            copyToClipboard();
            return true;
        case 'X':
            if (copyToClipboard()) {
                eraseSelection();
                invalidate();
            }
            return true;
        case 'V':
            pasteFromClipboard();
            return true;
        default:
            break;
        }
    }
    // Printable keys arrive again as text events.
    return true;
}

// --- Look ------------------------------------------------------------------------------

void TextEditControl::setFont(int32_t id)
{
    if (panel_.setFont(id, form()))
        invalidate();
}

void TextEditControl::setTextColour(uint32_t colour)
{
    if (panel_.setTextColour(colour))
        invalidate();
}

void TextEditControl::setBackgroundMode(int32_t mode)
{
    if (panel_.setBackgroundMode(mode))
        invalidate();
}

void TextEditControl::setBackgroundColour(uint32_t colour)
{
    if (panel_.setBackgroundColour(colour))
        invalidate();
}

void TextEditControl::setPicture(int32_t id)
{
    if (panel_.setPicture(id, form()))
        invalidate();
}

void TextEditControl::setTextInsets(int32_t left, int32_t right, int32_t top, int32_t bottom)
{
    const std::array<int32_t, 4> insets{left, right, top, bottom};
    if (insets == panel_.item().insets)
        return;
    panel_.item().insets = insets;
    invalidate();
}

void TextEditControl::setElisionMode(int32_t mode)
{
    if (panel_.item().setElisionMode(mode))
        invalidate();
}

void TextEditControl::setAlternateText(const std::string& text)
{
    if (panel_.item().setAlternateText(text))
        invalidate();
}

void TextEditControl::setAlignment(int32_t horizontal)
{
    if (horizontal == panel_.item().horizontal)
        return;
    panel_.item().horizontal = horizontal;
    invalidate();
}

void TextEditControl::setVerticalPosition(int32_t vertical)
{
    if (vertical == panel_.item().vertical)
        return;
    panel_.item().vertical = vertical;
    invalidate();
}

void TextEditControl::copyLook(const DETAIL::TextPanel& look)
{
    setFont(look.fontId());
    setTextColour(look.textColour());
    setBackgroundMode(look.backgroundMode());
    setBackgroundColour(look.backgroundColour());
    const DETAIL::TextItem& item = look.item();
    setTextInsets(item.insets[0], item.insets[1], item.insets[2], item.insets[3]);
    setAlignment(item.horizontal);
    setVerticalPosition(item.vertical);
}

// --- Control ----------------------------------------------------------------------------

void TextEditControl::setFocused(bool focused)
{
    const bool had = isFocused();
    Control::setFocused(focused);
    if (had && !focused && isAttached()) {
        endEdit(true, kFocusLostEvent);
        notifyListeners(kFocusLostEvent, 0);
    }
}

void TextEditControl::setEnabled(bool enabled)
{
    if (!enabled)
        endEdit(true, kEndEntryEvent);
    Control::setEnabled(enabled);
}

void TextEditControl::setVisible(bool visible)
{
    if (!visible)
        endEdit(true, kEndEntryEvent);
    Control::setVisible(visible);
}

void TextEditControl::attach(Form& form)
{
    Control::attach(form);
    panel_.attach(form);
}

void TextEditControl::detach()
{
    if (editing_) {
        editing_ = false;
        if (gRunningTextEntry == this)
            gRunningTextEntry = nullptr;
        buffer_.clear();
        releaseKeyboard();
    }
    panel_.detach(form());
    Control::detach();
}

bool TextEditControl::handleEvent(int32_t code, intptr_t data)
{
    switch (code) {
    case kEndEntryEvent:
        endEdit(true, kEndEntryEvent);
        return true;
    case QV::UIA::kMouseButtonEvent: {
        const auto& mouse = *reinterpret_cast<const QV::UIA::MouseButtonEventData*>(data);
        if (mouse.action != QV::UIA::kMousePress && mouse.action != QV::UIA::kMouseDoubleClick)
            return editing_;
        if (!editContains(rect(), mouse.x, mouse.y)) {
            // A press outside that reached the edit (it holds the keyboard).
            endEdit(true, QV::UIA::kMouseButtonEvent);
            return false;
        }
        if (!editing_)
            return beginEditAt(mouse.x, mouse.y);
        if (mouse.action == QV::UIA::kMouseDoubleClick)
            setSelection(0, buffer_.size());
        else
            setSelection((mouse.modifiers & QV::UIA::KeyCode::ModShift) ? anchor_ : offsetAt(mouse.x),
                         offsetAt(mouse.x));
        return true;
    }
    case QV::UIA::kKeyDownEvent: {
        if (!editing_ || !data)
            return false;
        const std::string before = reportsTyping_ ? buffer_ : std::string();
        const bool handled = handleKey(*reinterpret_cast<const QV::UIA::KeyEventData*>(data));
        if (reportsTyping_ && editing_ && buffer_ != before)
            notifyListeners(kEditTextChangedEvent, 0); // may delete the edit: nothing after it
        return handled;
    }
    case QV::UIA::kTextEvent: {
        if (!editing_ || !data)
            return false;
        const std::string typed(reinterpret_cast<const char*>(data));
        // Control characters come as keys.
        if (!typed.empty() && uint8_t(typed[0]) >= 0x20 && typed[0] != 0x7F && insertText(typed) && reportsTyping_)
            notifyListeners(kEditTextChangedEvent, 0); // may delete the edit: nothing after it
        return true;
    }
    default:
        return Control::handleEvent(code, data);
    }
}

bool TextEditControl::isTransparent() const
{
    return panel_.isTransparent();
}

void TextEditControl::drawShown(QV::UIA::Picture& picture, const std::string& text)
{
    const Rect& r = rect();
    panel_.drawBackground(picture, r, 0);
    DETAIL::TextItem item = panel_.item();
    item.text = text;
    item.draw(picture, panel_.font(), r);
}

void TextEditControl::draw(QV::UIA::Picture& picture)
{
    if (!editing_) {
        drawShown(picture, drawnText(shownText()));
        return;
    }
    const Rect& r = rect();
    panel_.drawBackground(picture, r, 0);
    Font* f = panel_.font();
    const std::array<int32_t, 4>& insets = panel_.item().insets;
    const std::string drawn = drawnText(buffer_);
    const bool measured = f && f->trueType();
    const int32_t at = measured ? f->trueType()->rangeWidth(drawn, 0, drawnOffset(buffer_, caret_)) : 0;
    // The caret stays inside the field, and a text that fits is not
    // scrolled past its end.
    const int32_t room = std::max(r.right - r.left - insets[0] - insets[1], 1);
    const int32_t whole = measured ? f->trueType()->textWidth(drawn) : 0;
    if (at - scroll_ > room - 1)
        scroll_ = at - room + 1;
    scroll_ = std::max(std::min({scroll_, at, whole - room + 1}), 0);
    const int32_t left = r.left + insets[0] - scroll_;
    const Rect savedClip = picture.clipRect();
    const bool clipWasActive = picture.clipActive();
    Rect inner{r.left + insets[0], r.top, r.right - insets[1], r.bottom};
    if (clipWasActive)
        inner.intersect(savedClip);
    picture.setClipRect(inner);
    if (measured && anchor_ != caret_) {
        const int32_t from = f->trueType()->rangeWidth(drawn, 0, drawnOffset(buffer_, std::min(anchor_, caret_)));
        const int32_t to = f->trueType()->rangeWidth(drawn, 0, drawnOffset(buffer_, std::max(anchor_, caret_)));
        picture.fillRect(left + from, r.top + 2, to - from, height() - 4, f->colour(2));
    }
    DETAIL::TextItem item = panel_.item();
    item.horizontal = DETAIL::TextItem::kStart; // the caret runs from the left while typing
    item.elision = DETAIL::TextItem::kElideNone;
    item.text = drawn;
    item.draw(picture, f, {r.left - scroll_, r.top, r.right, r.bottom});
    picture.drawVerticalLine(left + at, r.top + 2, height() - 4, panel_.textColour());
    picture.restoreClip(savedClip, clipWasActive);
}

bool TextEditControl::readResource(QV::GP::Stream& stream)
{
    if (!Control::readResource(stream))
        return false;
    ResourcePartReader part;
    if (!part.open(stream, kTextEditTag, kTextEditVersion))
        return false;
    QV::GP::Stream& s = part.data();
    std::string text = s.readString();
    const int32_t fontId = s.readInt32();
    const uint32_t textColour = s.readUInt32();
    const int32_t mode = uint8_t(s.readInt8());
    const uint32_t colour = s.readUInt32();
    const int32_t pictureId = s.readInt32();
    std::array<int32_t, 4> insets{};
    for (int32_t& inset : insets)
        inset = s.readInt32();
    const int32_t alignment = s.readInt32();
    const bool readOnly = s.readInt8() != 0;
    const uint32_t maxLength = s.readUInt32();
    if (!part.good())
        return false;
    setMaxLength(maxLength);
    setTextString(text);
    setFont(fontId);
    setTextColour(textColour);
    setBackgroundMode(mode);
    setBackgroundColour(colour);
    setPicture(pictureId);
    setTextInsets(insets[0], insets[1], insets[2], insets[3]);
    setAlignment(alignment);
    readOnly_ = readOnly;
    return true;
}

bool TextEditControl::writeResource(QV::GP::Stream& stream) const
{
    if (!Control::writeResource(stream))
        return false;
    ResourcePartWriter part(stream, kTextEditTag, kTextEditVersion);
    QV::GP::Stream& s = part.data();
    s.writeString(panel_.text());
    s.writeInt32(panel_.fontId());
    s.writeUInt32(panel_.textColour());
    s.writeInt8(int8_t(uint8_t(panel_.backgroundMode())));
    s.writeUInt32(panel_.backgroundColour());
    s.writeInt32(panel_.pictureId());
    for (int32_t inset : panel_.item().insets)
        s.writeInt32(inset);
    s.writeInt32(panel_.item().horizontal);
    s.writeInt8(readOnly_ ? 1 : 0);
    s.writeUInt32(maxLength_);
    return part.finish();
}

} // namespace QV::QGL
