/*
 * Edits plain text held as code points in text_, with three parallel arrays giving each line's
 * start, length and brace state. The selection runs between anchor_ and caret_; an anchor of -1
 * means none. An edit changes text_ and the caret, then rebuilds or adjusts the line arrays,
 * scrolls to the caret and tells the listeners, in that order because the caret's place is looked
 * up in the arrays. handleEvent offers mouse events to the pane first, then to the text, and sends
 * keys and typed text to their own handlers. Attach loads the fonts and starts the blink timer;
 * detach gives both back.
 */
#include "ui/controls/multi_line_text_edit.h"

#include "ui/controls/menu_opening.h"

#include "app/shell_helpers.h"

#include "ui/toolkit/font.h"
#include "ui/toolkit/font_manager.h"
#include "ui/toolkit/form.h"
#include "ui/toolkit/text_edit_control.h"

#include "ui/window/clipboard_format.h"
#include "ui/window/key_codes.h"
#include "ui/window/picture.h"
#include "ui/window/window_events.h"

#include "varave/gp/text_encoding.h"

#include <algorithm>
#include <cwctype>
#include <new>

namespace {

using QV::UIA::KeyCode;

constexpr int32_t kScrollPartMode = QV::QGL::DETAIL::ScrollablePane::kPartPicture;

bool keptCodePoint(char32_t c) noexcept
{
    // A carriage return fails here, so pasted CR LF arrives as a lone line feed, the one line end
    // the editor knows.
    return c == U'\t' || c == U'\n' || c >= 0x20;
}

// UTF-8 as code points, without invalid sequences and control characters
// other than tab and line feed.
std::u32string codePointsOf(const std::string& utf8)
{
    std::u32string out;
    // The byte count is an upper bound, as a code point takes at least one byte.
    out.reserve(utf8.size());
    const char* p = utf8.data();
    const char* end = p + utf8.size();
    while (p < end) {
        const char32_t c = QV::GP::detail::decodeUTF8(p, end);
        if (c != QV::GP::detail::kInvalidCodePoint && keptCodePoint(c))
            out.push_back(c);
    }
    return out;
}

// A key that types a character: its text comes after it as a text event.
// Ctrl alone or Alt alone makes a shortcut of it; both together are the key
// that types a layout's third characters.
bool typesCharacter(int32_t code) noexcept
{
    const int32_t key = code & KeyCode::KeyMask;
    const bool ctrl = (code & KeyCode::ModCtrl) != 0;
    const bool alt = (code & KeyCode::ModAlt) != 0;
    return key >= KeyCode::Space && key < KeyCode::F1 && key != 0x7F && ctrl == alt && (code & KeyCode::ModWin) == 0;
}

bool isWordCharacter(char32_t c) noexcept
{
    if (c == U'!' || c == U'$' || c == U'%' || c == U'?' || c == U'@' || c == U'_' || c == U'~')
        return true;
    // Digits count below 0x80, only letters above it; together with the signs listed above,
    // $gain_2 is one word.
    return c < 0x80 ? std::iswalnum(wint_t(c)) != 0 : std::iswalpha(wint_t(c)) != 0;
}

} // namespace

QV::QGL::Control* MultiLineTextEdit::create()
{
    return new (std::nothrow) MultiLineTextEdit;
}

MultiLineTextEdit::MultiLineTextEdit()
{
    // There is no form yet, so only the ids are noted; attach loads the fonts through the form's
    // font manager.
    textFont_.set(kDefaultTextFont, nullptr, 0);
    commentFont_.set(kDefaultCommentFont, nullptr, 0);
    // Gives the empty text its one line of length 0, so the line arrays are never empty and
    // clamping to the last line works.
    split();
}

MultiLineTextEdit::~MultiLineTextEdit()
{
    menu_.removeListener(this);
}

// --- Text and lines ----------------------------------------------------------------------------

std::string MultiLineTextEdit::text() const
{
    return QV::GP::toUTF8String(text_);
}

void MultiLineTextEdit::setText(const std::string& utf8)
{
    // Setting the text notifies no listener and clears the modified mark. The caret stays at its
    // index where the new text is long enough, and a selection start beyond the end is dropped.
    text_ = codePointsOf(utf8);
    split();
    caret_ = std::clamp(caret_, 0, int32_t(text_.size()));
    if (anchor_ > int32_t(text_.size()))
        anchor_ = -1;
    modified_ = false;
    updateScrollRange();
    invalidate();
}

void MultiLineTextEdit::split()
{
    lengths_.clear();
    starts_.clear();
    inBrace_.clear();
    // Braces do not nest: one } ends the comment however many { came before. For a{, a line feed
    // and b}, the lines start at 0 and 3, have lengths 3 and 2 and brace states 1 and 0.
    bool braces = false;
    int32_t start = 0;
    for (std::size_t i = 0; i < text_.size(); ++i) {
        const char32_t c = text_[i];
        if (c == U'{')
            braces = true;
        else if (c == U'}')
            braces = false;
        else if (c == U'\n') {
            starts_.push_back(start);
            // The length includes the line feed, so start plus length is the next line's start;
            // lineEnd takes it off again.
            lengths_.push_back(int32_t(i) + 1 - start);
            inBrace_.push_back(braces ? 1 : 0);
            start = int32_t(i) + 1;
        }
    }
    // The last line has no line feed and is added even when empty, as after a closing line feed.
    starts_.push_back(start);
    lengths_.push_back(int32_t(text_.size()) - start);
    inBrace_.push_back(braces ? 1 : 0);
    recomputeWidth();
}

void MultiLineTextEdit::recomputeWidth()
{
    // Starts from 0 so that the width can shrink as well; typing a plain character only ever
    // raises it.
    contentWidth_ = 0;
    for (int32_t line = 0; line < lineCount(); ++line)
        contentWidth_ = std::max(contentWidth_, lineWidth(line));
    setContentSize(contentExtent().x, contentExtent().y);
}

int32_t MultiLineTextEdit::lineLength(int32_t line) const noexcept
{
    return line >= 0 && line < lineCount() ? lengths_[std::size_t(line)] : 0;
}

int32_t MultiLineTextEdit::lineStart(int32_t line) const noexcept
{
    return line >= 0 && line < lineCount() ? starts_[std::size_t(line)] : 0;
}

bool MultiLineTextEdit::lineEndsInBraces(int32_t line) const noexcept
{
    // drawContent asks for line -1 when it draws the first line and gets false: the text starts
    // outside braces.
    return line >= 0 && line < lineCount() && inBrace_[std::size_t(line)] != 0;
}

int32_t MultiLineTextEdit::lineEnd(int32_t line) const noexcept
{
    const int32_t end = lineStart(line) + lineLength(line);
    // For ab, a line feed and cd, the first line ends at 2, before its line feed, and the last at
    // 5.
    return line < lineCount() - 1 ? end - 1 : end;
}

int32_t MultiLineTextEdit::lineOfIndex(int32_t index) const noexcept
{
    const auto after = std::upper_bound(starts_.begin(), starts_.end(), index);
    const int32_t line = int32_t(after - starts_.begin()) - 1;
    return std::clamp(line, 0, lineCount() - 1);
}

int32_t MultiLineTextEdit::lineHeight() const noexcept
{
    const QV::QGL::Font* font = textFont_.get();
    // 12 stands in for the font's height until a font is loaded.
    return (font ? font->lineHeight() : 12) + kLineSpacing;
}

QV::QGL::PanePoint MultiLineTextEdit::contentExtent() const
{
    return {contentWidth_ + 3, lineHeight() * lineCount() + 3};
}

std::u32string MultiLineTextEdit::displayForm(int32_t line, int32_t count) const
{
    const int32_t start = lineStart(line);
    // The count runs over the text, not over what is shown: a tab counts as one and shows as four
    // spaces, a line feed counts and shows nothing. Longer lines are cut at kMaxMeasuredLine, for
    // measuring and drawing alike.
    count = std::min<int32_t>(count, int32_t(kMaxMeasuredLine));
    std::u32string shown;
    shown.reserve(std::size_t(count) + 8);
    for (int32_t i = 0; i < count && start + i < int32_t(text_.size()); ++i) {
        const char32_t c = text_[std::size_t(start + i)];
        if (c == U'\t')
            shown.append(4, U' ');
        else if (c != U'\n')
            shown.push_back(c);
    }
    return shown;
}

int32_t MultiLineTextEdit::prefixWidth(int32_t line, int32_t count) const
{
    const QV::QGL::Font* font = textFont_.get();
    return font && count > 0 ? font->textWidth(displayForm(line, count)) : 0;
}

// --- Caret and selection -------------------------------------------------------------------------

void MultiLineTextEdit::setSelection(int32_t start, int32_t length)
{
    const int32_t size = int32_t(text_.size());
    start = std::clamp(start, 0, size);
    // A negative length selects backwards: start 5 with length -2 puts the anchor at 5 and the
    // caret at 3.
    const int32_t end = std::clamp(start + length, 0, size);
    anchor_ = end != start ? start : -1;
    caret_ = end;
    invalidate();
}

int32_t MultiLineTextEdit::hitTest(int32_t x, int32_t y) const
{
    // The point is relative to the text's origin, the inset already taken off. A y above or below
    // the text lands on the first or last line.
    const int32_t line = std::clamp(y / lineHeight(), 0, lineCount() - 1);
    const int32_t start = lineStart(line);
    const int32_t n = lineEnd(line) - start;
    int32_t before = 0;
    for (int32_t i = 1; i <= n - 1; ++i) {
        const int32_t after = prefixWidth(line, i);
        // The nearer edge of the character wins: between 10 and 18, x 13 gives the index before it
        // and x 15 the one after.
        if (x >= before && x < after)
            return start + (x - before < after - x ? i - 1 : i);
        before = after;
    }
    return x >= 0 ? start + n : start;
}

QV::GP::Rect MultiLineTextEdit::caretRect() const
{
    const int32_t line = lineOfIndex(caret_);
    const int32_t x = prefixWidth(line, caret_ - lineStart(line)) + kTextInset;
    const int32_t y = line * lineHeight() + kTextInset;
    return {x, y, x + 2, y + lineHeight()};
}

void MultiLineTextEdit::moveCaret(int32_t to, bool extend)
{
    to = std::clamp(to, 0, int32_t(text_.size()));
    if (extend) {
        // The first extending step plants the anchor where the caret stood: from 4 to 5 selects
        // one character, and going back to 4 drops the anchor again at the end.
        if (anchor_ < 0)
            anchor_ = caret_;
    } else {
        anchor_ = -1;
    }
    caret_ = to;
    if (caret_ == anchor_)
        anchor_ = -1;
}

QV::GP::Rect MultiLineTextEdit::visibleContent() const
{
    const QV::GP::Rect client = clientRect();
    const QV::QGL::PanePoint offset = scrollOffset();
    // Offsets are zero or negative, so negating them gives the visible part in content
    // coordinates, the ones caretRect uses.
    return {-offset.x, -offset.y, -offset.x + client.width(), -offset.y + client.height()};
}

void MultiLineTextEdit::scrollToCaret()
{
    const QV::GP::Rect box = caretRect();
    const QV::GP::Rect seen = visibleContent();
    QV::QGL::PanePoint offset = scrollOffset();
    // Scrolls only when the caret is out of view. With a view 200 wide at offset 0 and a caret
    // ending at 230, offset.x becomes -36, which leaves 6 pixels of room beyond the caret.
    if (box.left < seen.left)
        offset.x = -box.left;
    else if (box.right + 4 > seen.right)
        offset.x = -(box.right + 4 + 2 - seen.width());
    if (box.top < seen.top)
        offset.y = -box.top;
    else if (box.bottom > seen.bottom)
        offset.y = -(box.bottom - seen.height());
    scrollTo(offset);
    invalidate();
}

void MultiLineTextEdit::markLine(int32_t line)
{
    // A negative line removes the mark; a line past the end still puts the caret on the last line.
    // The next edit clears the mark in changed.
    marked_ = line;
    if (line >= 0) {
        caret_ = lineStart(std::min(line, lineCount() - 1));
        anchor_ = -1;
        scrollToCaret();
    }
    invalidate();
}

// --- Editing ----------------------------------------------------------------------------------------

bool MultiLineTextEdit::deleteSelection()
{
    if (!hasSelection()) {
        anchor_ = -1;
        return false;
    }
    const int32_t from = std::min(anchor_, caret_);
    const int32_t to = std::max(anchor_, caret_);
    // Only text_, the caret and the anchor change here; the line arrays are stale until the caller
    // runs split, directly or through edited.
    text_.erase(std::size_t(from), std::size_t(to - from));
    caret_ = from;
    anchor_ = -1;
    return true;
}

void MultiLineTextEdit::insert(const std::u32string& text)
{
    text_.insert(std::size_t(caret_), text);
    caret_ += int32_t(text.size());
}

void MultiLineTextEdit::edited()
{
    // Must come first: scrollToCaret looks the caret's line up in starts_.
    split();
    updateScrollRange();
    scrollToCaret();
    changed();
    invalidate();
}

void MultiLineTextEdit::changed()
{
    marked_ = -1;
    modified_ = true;
    // The notice lives on the stack, so listeners may use it only during the call.
    TextEditNotice notice;
    notifyListeners(QV::QGL::kValueChangedEvent, reinterpret_cast<intptr_t>(&notice));
}

bool MultiLineTextEdit::typeCodePoint(char32_t c, bool resplit)
{
    if (!editable_)
        return false;
    marked_ = -1;
    const bool deleted = deleteSelection();
    // Read before the insertion, while the line arrays still match the text. After a deletion they
    // do not, but then the full split below makes this value unused.
    const int32_t line = lineOfIndex(caret_);
    insert(std::u32string(1, c));
    // A brace changes the comment state of the lines after it.
    if (resplit || deleted || c == U'\n' || c == U'{' || c == U'}') {
        split();
    } else {
        ++lengths_[std::size_t(line)];
        for (std::size_t l = std::size_t(line) + 1; l < starts_.size(); ++l)
            ++starts_[l];
        contentWidth_ = std::max(contentWidth_, lineWidth(line));
        setContentSize(contentExtent().x, contentExtent().y);
    }
    updateScrollRange();
    scrollToCaret();
    changed();
    invalidate();
    return true;
}

bool MultiLineTextEdit::copy()
{
    if (!hasSelection())
        return false;
    const int32_t from = std::min(anchor_, caret_);
    const int32_t to = std::max(anchor_, caret_);
    std::u32string piece;
    for (int32_t i = from; i < to; ++i) {
        // The clipboard gets CR LF line ends, so each line feed has a carriage return put before
        // it; pasting drops it again.
        if (text_[std::size_t(i)] == U'\n')
            piece.push_back(U'\r');
        piece.push_back(text_[std::size_t(i)]);
    }
    QV::UIA::TextClipBoardFormat format;
    format.setText(QV::GP::toUTF8String(piece));
    if (!QV::UIA::ClipBoard::setData(format))
        return false;
    QV::UIA::ClipBoard::flush();
    return true;
}

bool MultiLineTextEdit::cut()
{
    if (!editable_)
        return false;
    marked_ = -1;
    copy();
    deleteSelection();
    edited();
    return true;
}

namespace {

// The clipboard's text as code points, none when it holds no valid text or
// more than `limit` bytes of it.
bool clipboardText(std::size_t limit, std::u32string& out)
{
    QV::UIA::TextClipBoardFormat format;
    if (!QV::UIA::ClipBoard::getData(format) || !QV::QGL::isValidUtf16(format.text()))
        return false;
    const std::string utf8 = format.getText();
    // The limit counts UTF-8 bytes before control characters are dropped; text made only of such
    // characters ends up empty and counts as none.
    if (utf8.size() > limit)
        return false;
    out = codePointsOf(utf8);
    return !out.empty();
}

} // namespace

bool MultiLineTextEdit::paste()
{
    std::u32string pasted;
    // The clipboard is read before the selection goes, so a failed paste leaves the text as it
    // was.
    if (!editable_ || !clipboardText(pasteLimit_, pasted))
        return false;
    deleteSelection();
    insert(pasted);
    edited();
    return true;
}

bool MultiLineTextEdit::replaceFromClipboard()
{
    std::u32string pasted;
    if (!clipboardText(pasteLimit_, pasted))
        return false;
    deleteSelection();
    // setText clears the modified mark and tells nobody, so changed must follow it to set the mark
    // and notify.
    setText(QV::GP::toUTF8String(pasted));
    scrollToCaret();
    changed();
    return true;
}

void MultiLineTextEdit::selectAll()
{
    if (anchor_ < 0)
        anchor_ = 0;
    caret_ = int32_t(text_.size());
    // In an empty text both ends are 0, which leaves no selection.
    if (caret_ == anchor_)
        anchor_ = -1;
    invalidate();
}

// --- Keys -------------------------------------------------------------------------------------------

bool MultiLineTextEdit::wordBoundary(int32_t index) const noexcept
{
    // Both ends of the text are boundaries, which also keeps the two lookups below within range.
    if (index <= 0 || index >= int32_t(text_.size()))
        return true;
    return isWordCharacter(text_[std::size_t(index - 1)]) != isWordCharacter(text_[std::size_t(index)]);
}

bool MultiLineTextEdit::handleKey(const QV::UIA::KeyEventData& event)
{
    // True takes the key, false lets it pass on. Cases that move the caret set the target and
    // break to the shared move at the end; the others answer at once.
    const int32_t key = event.key & KeyCode::KeyMask;
    const bool shift = (event.key & KeyCode::ModShift) != 0;
    const bool ctrl = (event.key & KeyCode::ModCtrl) != 0 && (event.key & KeyCode::ModAlt) == 0;
    const int32_t line = lineOfIndex(caret_);
    const int32_t size = int32_t(text_.size());
    // A key that types is taken here although its text event does the
    // typing: nothing behind the editor may act on it as well (the computer
    // keyboard would play it as a note).
    const bool typed = editable_ && typesCharacter(event.key);
    int32_t to = caret_;
    switch (key) {
    case KeyCode::BkSp:
    case KeyCode::Del: {
        if (!editable_)
            return true;
        bool deleted = deleteSelection();
        if (!deleted) {
            // Reached only without a selection. Backspace at index 0 gives -1 and Delete at the
            // end gives size; both fail the range test, and no change is reported.
            const int32_t at = key == KeyCode::BkSp ? caret_ - 1 : caret_;
            if (at >= 0 && at < size) {
                text_.erase(std::size_t(at), 1);
                caret_ = at;
                deleted = true;
            }
        }
        if (deleted)
            edited();
        return true;
    }
    case KeyCode::Tab:
        return typeCodePoint(U'\t', false);
    case KeyCode::Enter:
        return typeCodePoint(U'\n', false);
    case KeyCode::Home:
        to = ctrl ? 0 : lineStart(line);
        break;
    case KeyCode::End:
        to = ctrl ? size : lineEnd(line);
        break;
    case KeyCode::Up:
    case KeyCode::Down: {
        // Up on the first line is passed on; Down on the last line stays there, because hitTest
        // clamps the line.
        if (key == KeyCode::Up && line == 0)
            return false;
        const QV::GP::Rect box = caretRect();
        // The target is found from the caret's pixel position one line up or down, so the caret
        // keeps its place on screen even where the character index in the line differs.
        const int32_t y = box.top - kTextInset + (key == KeyCode::Up ? -lineHeight() : lineHeight());
        to = hitTest(box.left - kTextInset, y);
        break;
    }
    case KeyCode::Left:
    case KeyCode::Right: {
        const bool left = key == KeyCode::Left;
        if ((left && caret_ == 0) || (!left && caret_ == size))
            return false;
        to = caret_ + (left ? -1 : 1);
        if (ctrl) {
            // One step is already made; the caret then goes on to a word boundary without leaving
            // the line. In foo bar, Ctrl and Right from 0 stop at 3, then 4, then 7.
            const int32_t inLine = lineOfIndex(to);
            const int32_t first = lineStart(inLine);
            const int32_t last = lineEnd(inLine);
            while (!wordBoundary(to) && (left ? to > first : to < last))
                to += left ? -1 : 1;
        }
        break;
    }
    case 'A':
        if (!ctrl)
            return typed;
        selectAll();
        return true;
    case 'C':
        if (!ctrl)
            return typed;
        copy();
        return true;
    case 'V':
        if (!ctrl || !editable_)
            return typed;
        paste();
        return true;
    case 'X':
        if (!ctrl || !editable_)
            return typed;
        cut();
        return true;
    case 'Y':
    case 'Z':
        // The editor keeps no history of its typing, but what lies behind it
        // would take these as the instrument's undo and redo, putting back a
        // state without the text being written. Taken here without effect.
        return ctrl && editable_ ? true : typed;
    default:
        return typed;
    }
    moveCaret(to, shift);
    scrollToCaret();
    return true;
}

// --- Mouse ------------------------------------------------------------------------------------------

void MultiLineTextEdit::selectWordAt(int32_t index)
{
    int32_t from = std::clamp(index, 0, int32_t(text_.size()));
    int32_t to = from;
    while (from > 0 && !wordBoundary(from))
        --from;
    // One step right is forced, since an index at a word's start is already a boundary: in foo
    // bar, index 4 gives 4 to 7 and not an empty range.
    if (to < int32_t(text_.size()))
        ++to;
    while (to < int32_t(text_.size()) && !wordBoundary(to))
        ++to;
    anchor_ = from;
    caret_ = to;
    if (caret_ == anchor_)
        anchor_ = -1;
}

void MultiLineTextEdit::openMenu(const QV::UIA::MouseButtonEventData& mouse)
{
    if (QV::QGL::Form* outer = form())
        openMenuAt(menu_, *outer, mouse.x, mouse.y);
}

void MultiLineTextEdit::closeMenu()
{
    ::closeMenu(menu_);
}

bool MultiLineTextEdit::handleMouse(int32_t code, intptr_t data)
{
    const auto& at = *reinterpret_cast<const QV::UIA::MouseEventData*>(data);
    const QV::QGL::PanePoint content = toContent(at.x, at.y);
    // hitTest counts from the text's origin, so the inset comes off after the conversion to
    // content coordinates.
    const int32_t x = content.x - kTextInset;
    const int32_t y = content.y - kTextInset;
    if (code == QV::UIA::kMouseMoveEvent) {
        if (!isDragTracking())
            return false;
        moveCaret(hitTest(x, y), true);
    } else if (code == QV::UIA::kMouseButtonEvent) {
        const auto& mouse = *reinterpret_cast<const QV::UIA::MouseButtonEventData*>(data);
        // Keys come down the chain of focused controls: the edit may sit in
        // nested forms (the script editor does).
        if (mouse.action != QV::UIA::kMouseRelease)
            QV::QGL::focusThroughForms(*this);
        if (mouse.button == QV::UIA::MouseButton::Right) {
            // The menu opens on release. The press is taken too, and neither touches the
            // selection, which Cut and Copy work on.
            if (mouse.action == QV::UIA::kMouseRelease)
                openMenu(mouse);
            return true;
        }
        if (mouse.button != QV::UIA::MouseButton::Left)
            return false;
        if (mouse.action == QV::UIA::kMousePress) {
            // A press only places the caret; the first move of the drag plants the anchor there
            // through moveCaret. The capture keeps the moves coming when the pointer leaves the
            // control.
            caret_ = hitTest(x, y);
            anchor_ = -1;
            beginDragTracking();
            captureMouse();
        } else if (mouse.action == QV::UIA::kMouseRelease) {
            endDragTracking();
            releaseMouse();
            if (!hasSelection())
                anchor_ = -1;
        } else if (mouse.action == QV::UIA::kMouseDoubleClick) {
            selectWordAt(hitTest(x, y));
        }
    } else {
        return false;
    }
    // Shows the caret at once whatever the blink's phase. Scrolling to it lets a drag past the
    // edge move the text along.
    caretVisible_ = true;
    scrollToCaret();
    return true;
}

// --- Control ----------------------------------------------------------------------------------------

bool MultiLineTextEdit::handleEvent(int32_t code, intptr_t data)
{
    if (!isVisible())
        return ScrollablePaneControl::handleEvent(code, data);
    if (code == QV::QGL::kValueChangedEvent) {
        endDragTracking();
        if (!hasSelection())
            anchor_ = -1;
        return true;
    }
    if (code == QV::UIA::kMouseWheelEvent) {
        // Two passes make one wheel event scroll twice the pane's own step.
        handlePaneEvent(code, data);
        handlePaneEvent(code, data);
        invalidate();
        return true;
    }
    const bool mouse = code >= QV::UIA::kMouseButtonEvent && code < QV::UIA::kMouseButtonEvent + 100;
    if (mouse && data) {
        // The pane sees the event first, as it may concern a scroll bar. Tracking that begins
        // within that call needs the mouse captured; when none is left afterwards, the capture
        // ends.
        const bool wasTracking = isDragTracking();
        if (handlePaneEvent(code, data)) {
            if (code == QV::UIA::kMouseButtonEvent) {
                if (isDragTracking() && !wasTracking)
                    captureMouse();
                else if (!isDragTracking())
                    releaseMouse();
            }
            return true;
        }
        return handleMouse(code, data);
    }
    if (code == QV::QGL::kTimerTickEvent) {
        // A toggle sets the counter to 2, so the caret then changes at every second tick.
        if (--blink_ <= 0) {
            blink_ = 2;
            caretVisible_ = !caretVisible_;
            invalidate();
        }
        return true;
    }
    if (code == QV::UIA::kKeyDownEvent && data)
        return handleKey(*reinterpret_cast<const QV::UIA::KeyEventData*>(data));
    if (code == QV::UIA::kTextEvent && data) {
        const auto byte = uint8_t(*reinterpret_cast<const char*>(data));
        char32_t c = 0;
        // DEL (0x7F) is no character: the Delete key brings it along as
        // text, and its key has done its work already.
        if (byte >= 0x20 && byte < 0x7F)
            c = byte;
        else if (byte == '\t')
            c = U'\t';
        else if (byte == '\r' || byte == '\n')
            c = U'\n';
        // 0 marks a byte that types nothing here, and the event is passed on.
        if (c == 0)
            return false;
        return typeCodePoint(c, false);
    }
    return ScrollablePaneControl::handleEvent(code, data);
}

void MultiLineTextEdit::setTextFont(int32_t id)
{
    QV::QGL::Form* f = form();
    if (textFont_.set(id, f ? f->fontManager() : nullptr, f ? f->sizeVariant() : 0)) {
        // Another font changes the line widths, so they are measured again before the scroll range
        // is worked out.
        recomputeWidth();
        updateScrollRange();
        invalidate();
    }
}

void MultiLineTextEdit::setCommentFont(int32_t id)
{
    QV::QGL::Form* f = form();
    // Line widths and the caret's place are measured with the text font, so a redraw is enough.
    if (commentFont_.set(id, f ? f->fontManager() : nullptr, f ? f->sizeVariant() : 0))
        invalidate();
}

void MultiLineTextEdit::attach(QV::QGL::Form& form)
{
    ScrollablePaneControl::attach(form);
    textFont_.set(textFont_.id(), form.fontManager(), form.sizeVariant());
    commentFont_.set(commentFont_.id(), form.fontManager(), form.sizeVariant());
    // The bars are the skin's pictures.
    setVerticalThumbMode(kScrollPartMode);
    setVerticalTrackMode(kScrollPartMode);
    setHorizontalThumbMode(kScrollPartMode);
    setHorizontalTrackMode(kScrollPartMode);
    setVerticalThumbPicture(182);
    setVerticalTrackPicture(187);
    setScrollbarTrackInsets(0, 0, 0, 0);
    setThicknessOffset(11);
    setHorizontalThumbPicture(183);
    setHorizontalTrackPicture(185);
    attached_ = true;
    form.addTimer(this, kBlinkTimer, kBlinkPeriodMs);
    setTakesFocus(true);
    // The entries survive a detach, so a second attach must not add them again.
    if (menu_.isEmpty()) {
        LocalizedText& texts = LocalizedText::application();
        const std::pair<const char*, int32_t> entries[] = {
            {"Cut", kCutEntry}, {"Copy", kCopyEntry}, {"Paste", kPasteEntry}, {"Select all", kSelectAllEntry}};
        for (const auto& [label, value] : entries)
            menu_.addMenuEntry({}, std::make_unique<QV::QGL::DETAIL::CommonMenuEntry>(texts.get(label), value));
    }
    menu_.setId(kMenuId);
    menu_.addListener(this);
    // Text set before the attach was measured without a loaded font, so the widths are taken now.
    recomputeWidth();
    updateScrollRange();
}

void MultiLineTextEdit::detach()
{
    // The timer and the fonts go back through form(), so this work comes before the base class
    // detaches. The menu goes first, as it is attached to the same form.
    closeMenu();
    if (QV::QGL::Form* f = form()) {
        f->removeTimer(this, kBlinkTimer);
        textFont_.release(f->fontManager());
        commentFont_.release(f->fontManager());
    }
    attached_ = false;
    ScrollablePaneControl::detach();
}

bool MultiLineTextEdit::onControlEvent(int32_t controlId, int32_t code, intptr_t data)
{
    if (controlId != kMenuId || !data)
        return false;
    const auto& path = *reinterpret_cast<const QV::QGL::MenuPath*>(data);
    if (code == QV::QGL::kMenuLevelClosedEvent) {
        // An empty path means the whole menu has closed, not just a submenu; only then does it
        // leave the form.
        if (path.empty() && menu_.isAttached())
            menu_.detach();
        return false;
    }
    if (code != QV::QGL::kValueChangedEvent || path.empty())
        return false;
    const QV::QGL::DETAIL::MenuEntry* entry = menu_.entryAt(path);
    if (!entry)
        return false;
    switch (entry->id()) {
    case kCutEntry:
        cut();
        break;
    case kCopyEntry:
        copy();
        break;
    case kPasteEntry:
        paste();
        break;
    case kSelectAllEntry:
        selectAll();
        break;
    default:
        break;
    }
    return true;
}

void MultiLineTextEdit::drawContent(QV::UIA::Picture& picture)
{
    const QV::GP::Rect seen = visibleContent();
    const int32_t lh = lineHeight();
    if (isFocused() && caretVisible_) {
        const QV::GP::Rect box = caretRect();
        picture.fillRect(box.left, box.top, 2, lh, kCaretColour);
    }
    const QV::QGL::Font* textFont = textFont_.get();
    const QV::QGL::Font* commentFont = commentFont_.get() ? commentFont_.get() : textFont;
    const int32_t selectionFrom = hasSelection() ? std::min(anchor_, caret_) : -1;
    const int32_t selectionTo = hasSelection() ? std::max(anchor_, caret_) : -1;
    // Rounding down includes a line half scrolled out at the top; the loop ends at the first line
    // below the view.
    const int32_t first = std::max((seen.top - kTextInset) / lh, 0);
    for (int32_t line = first; line < lineCount(); ++line) {
        const int32_t top = line * lh + kTextInset;
        if (top >= seen.bottom)
            break;
        if (line == marked_)
            picture.fillRect(seen.left, top, seen.width(), lh, kMarkedLineColour);
        // Segments: up to the next "{" outside braces, from a "{" up to
        // its "}" inside; the state carries over from the line before.
        const std::u32string shown = displayForm(line, lineEnd(line) - lineStart(line));
        // For a{b}c the turns draw a in the text font, {b} in the comment font and c in the text
        // font again. A { right at the start of a turn yields an empty piece that only switches
        // the state, so the loop still moves on.
        bool braces = lineEndsInBraces(line - 1);
        int32_t x = kTextInset;
        for (std::size_t from = 0; from < shown.size() && textFont;) {
            std::size_t to = shown.find(braces ? U'}' : U'{', from);
            if (braces)
                to = to == std::u32string::npos ? shown.size() : to + 1;
            else if (to == std::u32string::npos)
                to = shown.size();
            if (to > from) {
                const std::u32string segment = shown.substr(from, to - from);
                const QV::QGL::Font* font = braces ? commentFont : textFont;
                // Pieces beginning right of the view are not drawn, but x still counts their
                // width.
                if (x < seen.right)
                    font->drawText(picture, x, top + kLineSpacing / 2, 1 << 20, lh, QV::GP::toUTF8String(segment));
                x += font->textWidth(segment);
            }
            braces = braces ? to == shown.size() && shown.back() != U'}' : to < shown.size();
            from = to;
        }
        if (selectionFrom >= 0) {
            const int32_t start = lineStart(line);
            const int32_t end = start + lineLength(line);
            // Ranges are half open: a selection that ends at a line's start does not touch that
            // line. One that runs on past the line fills up to the line's width.
            if (selectionFrom < end && selectionTo > start) {
                const int32_t left = selectionFrom > start ? prefixWidth(line, selectionFrom - start) : 0;
                const int32_t right = selectionTo < end ? prefixWidth(line, selectionTo - start) : lineWidth(line);
                picture.fillRect(left + kTextInset, top, std::max(right - left, 0), lh, kSelectionColour);
            }
        }
    }
}
