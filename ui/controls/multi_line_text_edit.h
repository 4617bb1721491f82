#pragma once
// MultiLineTextEdit ("MultiLineTextEdit"): the program's scrolling
// multi-line text editor, the script editor's source view. The text is a
// string of code points free of control characters other than tab and
// line feed; each line ends with a line feed (the last one may not).
//
// It has a caret and a selection (an anchor and a signed length), keyboard
// and mouse editing, word moves (letters, digits and !$%?@_~ make words),
// the clipboard as Unicode text (line feeds written as CR LF, carriage
// returns dropped when read back), a drawn context menu (Cut, Copy, Paste,
// Select all), one marked line drawn as an error highlight (any edit clears
// it), and a second font for text inside braces, the script language's
// comments. Tabs show as four spaces.
//
// Every change by typing, deleting, cutting or pasting sets the modified
// flag and tells the listeners 100001 (a TextEditNotice of zeros); caret
// and selection moves tell nothing. setText clears the flag.
//
// Pasted text is bounded by the editor's maximum (at most 1 MiB of UTF-8)
// and refused when the clipboard's text is not valid Unicode.
//
// Threads: GUI thread.

#include "ui/controls/drawn_popup_menu.h"

#include "ui/toolkit/resource_ref.h"
#include "ui/toolkit/scrollable_pane.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace QV::UIA {
struct KeyEventData;
struct MouseButtonEventData;
} // namespace QV::UIA

// The record of the editor's 100001.
struct TextEditNotice {
    int32_t words[3] = {0, 0, 0};
};

class MultiLineTextEdit : public QV::QGL::ScrollablePaneControl, public QV::QGL::ControlListener {
public:
    static constexpr int32_t kLineSpacing = 2;
    // The inset of the text in the pane's content.
    static constexpr int32_t kTextInset = 2;
    // A line is measured and drawn from a copy of at most this many code
    // points.
    static constexpr std::size_t kMaxMeasuredLine = 4095;
    static constexpr std::size_t kPasteLimit = std::size_t(1) << 20;
    static constexpr int32_t kMenuId = 100;
    static constexpr int32_t kBlinkTimer = 0;
    // The caret blinks every second period of this timer.
    static constexpr int32_t kBlinkPeriodMs = 400;
    static constexpr int32_t kDefaultTextFont = 4;
    static constexpr int32_t kDefaultCommentFont = 5;
    static constexpr uint32_t kCaretColour = 0xF0000000u;
    static constexpr uint32_t kMarkedLineColour = 0x80FF0000u;
    static constexpr uint32_t kSelectionColour = 0x60000000u;
    // The context menu's entries, by value.
    static constexpr int32_t kCutEntry = 0;
    static constexpr int32_t kCopyEntry = 1;
    static constexpr int32_t kPasteEntry = 2;
    static constexpr int32_t kSelectAllEntry = 3;

    static const char* className() noexcept { return "MultiLineTextEdit"; }
    static QV::QGL::Control* create();

    MultiLineTextEdit();
    ~MultiLineTextEdit() override;

    // --- Text ---------------------------------------------------------------------------
    // The text as UTF-8.
    std::string text() const;
    const std::u32string& codePoints() const noexcept { return text_; }
    // Replaces the text (invalid UTF-8 and control characters other than
    // tab and line feed dropped); the caret stays where it fits, the
    // modified flag is cleared.
    void setText(const std::string& utf8);
    bool isModified() const noexcept { return modified_; }
    bool isEditable() const noexcept { return editable_; }
    void setEditable(bool editable) noexcept { editable_ = editable; }
    // The most UTF-8 bytes a paste may bring (kPasteLimit at most).
    std::size_t pasteLimit() const noexcept { return pasteLimit_; }
    void setPasteLimit(std::size_t bytes) noexcept { pasteLimit_ = bytes < kPasteLimit ? bytes : kPasteLimit; }

    // --- Lines ----------------------------------------------------------------------------
    int32_t lineCount() const noexcept { return int32_t(lengths_.size()); }
    // Code points of the line, its line feed included; 0 for a bad index.
    int32_t lineLength(int32_t line) const noexcept;
    int32_t lineStart(int32_t line) const noexcept;
    // Whether a "{" is open at the end of the line.
    bool lineEndsInBraces(int32_t line) const noexcept;
    // The line holding a code-point index.
    int32_t lineOfIndex(int32_t index) const noexcept;
    int32_t lineHeight() const noexcept;
    // The widest line plus 3, and the lines' height plus 3.
    QV::QGL::PanePoint contentExtent() const override;

    // --- Caret and selection ----------------------------------------------------------------
    int32_t caret() const noexcept { return caret_; }
    // -1 for no selection.
    int32_t anchor() const noexcept { return anchor_; }
    // caret - anchor (0 without a selection).
    int32_t selectionLength() const noexcept { return anchor_ >= 0 ? caret_ - anchor_ : 0; }
    bool hasSelection() const noexcept { return anchor_ >= 0 && caret_ != anchor_; }
    // Selects [start, start + length) with the caret at its end (a length
    // of 0 drops the selection).
    void setSelection(int32_t start, int32_t length);
    void clearSelection() noexcept { anchor_ = -1; }
    // The index nearest a point of the text (x, y from the text's origin).
    int32_t hitTest(int32_t x, int32_t y) const;
    // The caret's box in content coordinates.
    QV::GP::Rect caretRect() const;
    bool caretVisible() const noexcept { return caretVisible_; }

    // --- The marked line ---------------------------------------------------------------------
    int32_t markedLine() const noexcept { return marked_; }
    // -1 clears the mark; another line puts the caret at its start and
    // scrolls it into view.
    void markLine(int32_t line);

    // --- Clipboard -----------------------------------------------------------------------------
    // Each false when it did nothing.
    bool copy();
    bool cut();
    bool paste();
    void selectAll();
    // The whole text replaced by the clipboard's (when it holds text).
    bool replaceFromClipboard();

    // --- Fonts -------------------------------------------------------------------------------------
    int32_t textFontId() const noexcept { return textFont_.id(); }
    int32_t commentFontId() const noexcept { return commentFont_.id(); }
    void setTextFont(int32_t id);
    void setCommentFont(int32_t id);

    EasyPopupMenuControl& contextMenu() noexcept { return menu_; }

    // --- Control -------------------------------------------------------------------------------
    bool handleEvent(int32_t code, intptr_t data) override;
    bool takesTypedText() const noexcept override { return true; }
    void attach(QV::QGL::Form& form) override;
    void detach() override;
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;

protected:
    void drawContent(QV::UIA::Picture& picture) override;

private:
    void split();
    void recomputeWidth();
    int32_t lineEnd(int32_t line) const noexcept; // before its line feed
    std::u32string displayForm(int32_t line, int32_t count) const;
    int32_t prefixWidth(int32_t line, int32_t count) const;
    int32_t lineWidth(int32_t line) const { return prefixWidth(line, lineEnd(line) - lineStart(line)); }
    void moveCaret(int32_t to, bool extend);
    bool deleteSelection();
    void insert(const std::u32string& text);
    // The lines split again, the caret shown, the change told, a repaint.
    void edited();
    void changed();
    void scrollToCaret();
    bool typeCodePoint(char32_t c, bool resplit);
    bool handleKey(const QV::UIA::KeyEventData& key);
    bool handleMouse(int32_t code, intptr_t data);
    bool wordBoundary(int32_t index) const noexcept;
    void selectWordAt(int32_t index);
    void openMenu(const QV::UIA::MouseButtonEventData& mouse);
    void closeMenu();
    QV::GP::Rect visibleContent() const;

    std::u32string text_;
    std::vector<int32_t> lengths_;
    std::vector<int32_t> starts_;
    std::vector<uint8_t> inBrace_;
    int32_t contentWidth_ = 0;
    int32_t caret_ = 0;
    int32_t anchor_ = -1;
    int32_t marked_ = -1;
    bool caretVisible_ = true;
    bool modified_ = false;
    bool editable_ = true;
    bool attached_ = false;
    int16_t blink_ = 2;
    std::size_t pasteLimit_ = kPasteLimit;
    QV::QGL::DETAIL::FontRef textFont_;
    QV::QGL::DETAIL::FontRef commentFont_;
    EasyPopupMenuControl menu_;
};
