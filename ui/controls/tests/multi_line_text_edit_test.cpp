// The multi-line text edit: typing and its line table, deleting, moves
// with Shift and Ctrl, the clipboard (CR LF out, LF in, bounded and valid
// Unicode only), clicks, the comment font inside braces by the colour of
// the drawn glyphs, the marked line, the context menu, the read-only
// editor and the typing keys an editable one takes.
#include "controls_form_support.h"

#include "ui/controls/multi_line_text_edit.h"

#include "ui/toolkit/font.h"

#include "ui/window/clipboard_format.h"
#include "ui/window/screens.h"

#include <cstring>

namespace {

using controlstest::NoticeRecorder;
using controlstest::sendTo;
using QV::UIA::KeyCode;

// Clipboard text given as UTF-16 units as they are (unpaired surrogates
// too).
class RawClipboardText : public QV::UIA::RawDataClipBoardFormat {
public:
    explicit RawClipboardText(std::u16string units)
        : RawDataClipBoardFormat(QV::UIA::TextClipBoardFormat::formatId()), units_(std::move(units))
    {
    }
    void parse(const uint8_t*, std::size_t) override {}
    void fill(uint8_t* destination) const override { std::memcpy(destination, units_.c_str(), size()); }
    std::size_t size() const override { return (units_.size() + 1) * 2; }

private:
    std::u16string units_;
};

std::string clipboardText()
{
    QV::UIA::TextClipBoardFormat format;
    return QV::UIA::ClipBoard::getData(format) ? format.getText() : std::string("(none)");
}

class MultiLineTextEditTest : public controlstest::ControlsFormTest {
protected:
    void SetUp() override
    {
        ControlsFormTest::SetUp();
        backend.headlessScreens().setMonitors({{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}}});
        QV::UIA::rebuildScreenList();
        edit = &add(std::make_unique<MultiLineTextEdit>(), 70, {10, 10, 310, 190});
        edit->addListener(&heard);
    }
    bool key(int32_t code)
    {
        const QV::UIA::KeyEventData record{code, -1, true};
        return sendTo(*edit, QV::UIA::kKeyDownEvent, &record);
    }
    bool type(const char* character) { return sendTo(*edit, QV::UIA::kTextEvent, character); }
    // A form point over index `column` of `line` (plus dx pixels).
    void pointAt(int32_t line, int32_t column, int32_t dx, int32_t& x, int32_t& y) const
    {
        const QV::QGL::Font* font = form->fontManager()->acquire(MultiLineTextEdit::kDefaultTextFont, 0);
        std::u32string lineText;
        int32_t at = 0;
        for (char32_t c : edit->codePoints()) {
            if (at == line && c != U'\n')
                lineText.push_back(c);
            at += c == U'\n' ? 1 : 0;
        }
        const int32_t w = font->textWidth(std::u32string_view(lineText).substr(0, std::size_t(column)));
        form->fontManager()->release(MultiLineTextEdit::kDefaultTextFont);
        const QV::QGL::PanePoint origin = edit->toContent(0, 0);
        x = w + dx + MultiLineTextEdit::kTextInset - origin.x;
        y = line * edit->lineHeight() + MultiLineTextEdit::kTextInset + 4 - origin.y;
    }
    int32_t changes() const { return int32_t(heard.notices.size()); }

    MultiLineTextEdit* edit = nullptr;
    NoticeRecorder<TextEditNotice> heard;
};

TEST_F(MultiLineTextEditTest, TypingAndEnterBuildTheLineTable)
{
    EXPECT_EQ(edit->lineCount(), 1);
    EXPECT_EQ(edit->lineLength(0), 0);
    EXPECT_TRUE(type("a"));
    EXPECT_EQ(edit->text(), "a");
    EXPECT_EQ(edit->caret(), 1);
    EXPECT_EQ(edit->lineLength(0), 1);
    EXPECT_TRUE(edit->isModified());
    EXPECT_EQ(changes(), 1);

    type("b");
    EXPECT_TRUE(key(KeyCode::Enter));
    EXPECT_EQ(edit->lineCount(), 2);
    EXPECT_EQ(edit->lineLength(0), 3);
    EXPECT_EQ(edit->lineLength(1), 0);
    EXPECT_EQ(edit->caret(), 3);
    EXPECT_EQ(edit->lineOfIndex(edit->caret()), 1);
    EXPECT_EQ(edit->lineStart(1), 3);

    // Only the first byte of a typed character counts: a two-byte character
    // is dropped, a tilde is taken; a tab key inserts a tab.
    EXPECT_FALSE(type("\xC3\xA9"));
    EXPECT_TRUE(type("~"));
    EXPECT_TRUE(key(KeyCode::Tab));
    EXPECT_EQ(edit->text(), "ab\n~\t");
    edit->setText("clean");
    EXPECT_FALSE(edit->isModified());
}

TEST_F(MultiLineTextEditTest, DeletingKeysAndTheirEdges)
{
    edit->setText("abc");
    edit->setSelection(0, 0);
    EXPECT_TRUE(key(KeyCode::BkSp));
    EXPECT_EQ(edit->text(), "abc");
    EXPECT_EQ(changes(), 0);
    EXPECT_TRUE(key(KeyCode::Del));
    EXPECT_EQ(edit->text(), "bc");
    key(KeyCode::End);
    key(KeyCode::BkSp);
    EXPECT_EQ(edit->text(), "b");
    edit->setText("one\ntwo");
    edit->setSelection(2, 3); // "e\nt"
    key(KeyCode::BkSp);
    EXPECT_EQ(edit->text(), "onwo");
    EXPECT_EQ(edit->lineCount(), 1);
    EXPECT_EQ(changes(), 3);
}

TEST_F(MultiLineTextEditTest, ShiftMovesSelectAndCtrlMovesStopAtWordBoundaries)
{
    edit->setText("foo bar");
    edit->setSelection(1, 0);
    key(KeyCode::Right | KeyCode::ModShift);
    key(KeyCode::Right | KeyCode::ModShift);
    EXPECT_EQ(edit->anchor(), 1);
    EXPECT_EQ(edit->selectionLength(), 2);
    key(KeyCode::Left | KeyCode::ModShift);
    key(KeyCode::Left | KeyCode::ModShift);
    EXPECT_EQ(edit->anchor(), -1);
    EXPECT_FALSE(edit->hasSelection());

    edit->setSelection(0, 0);
    key(KeyCode::Right | KeyCode::ModCtrl);
    EXPECT_EQ(edit->caret(), 3);
    key(KeyCode::Right | KeyCode::ModCtrl);
    EXPECT_EQ(edit->caret(), 4);
    key(KeyCode::Right | KeyCode::ModCtrl);
    EXPECT_EQ(edit->caret(), 7);
    EXPECT_FALSE(key(KeyCode::Right)); // at the text end
    key(KeyCode::Left | KeyCode::ModCtrl);
    EXPECT_EQ(edit->caret(), 4);
    key(KeyCode::Home);
    EXPECT_EQ(edit->caret(), 0);
    EXPECT_FALSE(key(KeyCode::Left));
    EXPECT_FALSE(key(KeyCode::Up)); // the first line

    edit->setText("ab\ncd\nef");
    edit->setSelection(4, 0);
    key(KeyCode::End);
    EXPECT_EQ(edit->caret(), 5); // before the line feed
    key(KeyCode::Down);
    EXPECT_EQ(edit->caret(), 8);
    key(KeyCode::Home | KeyCode::ModCtrl | KeyCode::ModShift);
    EXPECT_EQ(edit->caret(), 0);
    EXPECT_EQ(edit->anchor(), 8);
    key(KeyCode::End | KeyCode::ModCtrl);
    EXPECT_EQ(edit->caret(), 8);
    EXPECT_FALSE(edit->hasSelection());
    EXPECT_EQ(changes(), 0); // moves tell nothing
}

TEST_F(MultiLineTextEditTest, CopyWritesCrLfAndPasteBringsBackLineFeeds)
{
    edit->setText("a\nb");
    key('A' | KeyCode::ModCtrl);
    EXPECT_EQ(edit->anchor(), 0);
    EXPECT_EQ(edit->caret(), 3);
    key('C' | KeyCode::ModCtrl);
    EXPECT_EQ(clipboardText(), "a\r\nb");
    edit->setSelection(3, 0);
    key('V' | KeyCode::ModCtrl);
    EXPECT_EQ(edit->text(), "a\nba\nb");
    EXPECT_EQ(edit->lineCount(), 3);
    EXPECT_EQ(edit->caret(), 6);
    EXPECT_EQ(changes(), 1);

    // Cut takes the selection away (and copies it).
    edit->setSelection(0, 2);
    key('X' | KeyCode::ModCtrl);
    EXPECT_EQ(edit->text(), "ba\nb");
    EXPECT_EQ(clipboardText(), "a\r\n");

    // The whole text from the clipboard.
    ASSERT_TRUE(QV::UIA::ClipBoard::setData(RawClipboardText(u"x\r\ny")));
    edit->markLine(0);
    EXPECT_TRUE(edit->replaceFromClipboard());
    EXPECT_EQ(edit->text(), "x\ny");
    EXPECT_TRUE(edit->isModified());
    EXPECT_EQ(edit->markedLine(), -1);
}

TEST_F(MultiLineTextEditTest, APasteIsRefusedWhenEmptyInvalidOrPastTheLimit)
{
    edit->setText("keep");
    edit->setPasteLimit(8);
    const struct {
        std::u16string clipboard;
        bool pasted;
    } cases[] = {
        {u"", false},               // nothing to paste
        {u"\r", false},             // nothing left once the carriage return goes
        {u"\xD800x", false},        // an unpaired surrogate: not text
        {u"x\xDC00", false},
        {u"123456789", false},      // 9 bytes past the limit of 8
        {u"\u00E9\t", true},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(QV::UIA::ClipBoard::setData(RawClipboardText(c.clipboard)));
        edit->setSelection(4, 0);
        EXPECT_EQ(edit->paste(), c.pasted);
    }
    EXPECT_EQ(edit->text(), "keep\xC3\xA9\t");
    EXPECT_EQ(changes(), 1);
    edit->setPasteLimit(std::size_t(1) << 30);
    EXPECT_EQ(edit->pasteLimit(), MultiLineTextEdit::kPasteLimit);
}

TEST_F(MultiLineTextEditTest, AReadOnlyEditorConsumesDeletingKeysAndLeavesTypingUnhandled)
{
    edit->setText("text");
    edit->setEditable(false);
    edit->setSelection(4, 0);
    EXPECT_TRUE(key(KeyCode::BkSp));
    EXPECT_TRUE(key(KeyCode::Del));
    EXPECT_FALSE(type("a"));
    EXPECT_FALSE(key(KeyCode::Enter));
    EXPECT_FALSE(key('V' | KeyCode::ModCtrl));
    EXPECT_FALSE(key('X' | KeyCode::ModCtrl));
    EXPECT_TRUE(key('C' | KeyCode::ModCtrl));
    EXPECT_EQ(edit->text(), "text");
    EXPECT_EQ(changes(), 0);
}

// A key that types a character is the editor's: its text follows as a
// text event, and nothing behind the editor may act on the key as well (the
// computer keyboard would play it as a note). Keys the editor has no use
// for, and every key of a read-only editor, stay unhandled.
TEST_F(MultiLineTextEditTest, AnEditableEditorTakesTheKeysThatTypeACharacter)
{
    struct Case {
        int32_t code;
        bool taken;
    };
    for (const Case c : {Case{'Q', true}, {'C', true}, {'3', true}, {KeyCode::Space, true}, {'Z' | KeyCode::ModShift, true},
                         {'7' | KeyCode::ModCtrl | KeyCode::ModAlt, true}, {'Q' | KeyCode::ModCtrl, false},
                         {'Q' | KeyCode::ModAlt, false}, {KeyCode::F1 + 2, false}, {KeyCode::Esc, false}}) {
        edit->setEditable(true);
        EXPECT_EQ(key(c.code), c.taken) << std::hex << c.code;
        edit->setEditable(false);
        EXPECT_FALSE(key(c.code)) << "read-only " << std::hex << c.code;
    }
    EXPECT_EQ(edit->text(), "") << "the key down alone types nothing";
}

TEST_F(MultiLineTextEditTest, ClicksPlaceTheCaretAndADragSelects)
{
    edit->setText("hello\nworld");
    int32_t x = 0;
    int32_t y = 0;
    // Over the left half of the last character of the line: its end.
    pointAt(0, 4, 1, x, y);
    press(x, y);
    release(x, y);
    EXPECT_EQ(edit->caret(), 5);
    EXPECT_TRUE(edit->isFocused());
    // Over the right part of the first character: after it.
    pointAt(1, 0, 6, x, y);
    press(x, y);
    release(x, y);
    EXPECT_EQ(edit->caret(), 7);
    // Left of the text: the line start; a drag to the line's end selects it.
    press(12, y);
    EXPECT_EQ(edit->caret(), 6);
    pointAt(1, 5, 2, x, y);
    move(x, y);
    release(x, y);
    EXPECT_EQ(edit->anchor(), 6);
    EXPECT_EQ(edit->caret(), 11);
    // A double click selects the word.
    pointAt(0, 2, 1, x, y);
    mouse(x, y, QV::UIA::kMouseDoubleClick);
    EXPECT_EQ(edit->anchor(), 0);
    EXPECT_EQ(edit->caret(), 5);
}

TEST_F(MultiLineTextEditTest, TextInsideBracesIsDrawnInTheCommentFont)
{
    edit->setText("x { y } z\nq {open\nw");
    EXPECT_FALSE(edit->lineEndsInBraces(0));
    EXPECT_TRUE(edit->lineEndsInBraces(1));
    pixel(0, 0);
    const QV::UIA::Picture& shown = frame->backBuffer();
    // The brightest pixel of a column range of a line, and whether its
    // green stands out (the comment font's colour) or not (the text font's
    // grey).
    const auto greenish = [&](int32_t line, int32_t fromColumn, int32_t toColumn) {
        int32_t x0 = 0;
        int32_t x1 = 0;
        int32_t y = 0;
        pointAt(line, fromColumn, 0, x0, y);
        pointAt(line, toColumn, 0, x1, y);
        uint32_t best = 0;
        int32_t bestSum = -1;
        for (int32_t py = y - 4; py < y - 4 + edit->lineHeight(); ++py)
            for (int32_t px = x0; px < x1; ++px) {
                const uint32_t p = shown.at(px, py);
                const int32_t sum = int32_t((p >> 16) & 0xFF) + int32_t((p >> 8) & 0xFF) + int32_t(p & 0xFF);
                if (sum > bestSum) {
                    bestSum = sum;
                    best = p;
                }
            }
        EXPECT_GT(bestSum, 3 * 0x60) << "no glyph on line " << line << " columns " << fromColumn;
        return int32_t((best >> 8) & 0xFF) - int32_t((best >> 16) & 0xFF) > 24;
    };
    EXPECT_FALSE(greenish(0, 0, 1)); // x
    EXPECT_TRUE(greenish(0, 2, 3));  // {
    EXPECT_TRUE(greenish(0, 4, 5));  // y
    EXPECT_TRUE(greenish(0, 6, 7));  // }
    EXPECT_FALSE(greenish(0, 8, 9)); // z
    EXPECT_FALSE(greenish(1, 0, 1)); // q
    EXPECT_TRUE(greenish(1, 3, 7));  // open
    EXPECT_TRUE(greenish(2, 0, 1));  // w: the line after an open brace
    // Typing a closing brace ends the comment of the lines after it.
    edit->setSelection(17, 0);
    type("}");
    EXPECT_FALSE(edit->lineEndsInBraces(1));
    pixel(0, 0);
    EXPECT_FALSE(greenish(2, 0, 1));
    screenshot("multi_line_text_edit.png");
}

TEST_F(MultiLineTextEditTest, AMarkedLineTakesTheCaretAndGoesWithTheNextEdit)
{
    edit->setText("a\nb\nc\nd");
    edit->markLine(2);
    EXPECT_EQ(edit->markedLine(), 2);
    EXPECT_EQ(edit->caret(), 4);
    // The row is filled with the translucent red.
    int32_t x = 0;
    int32_t y = 0;
    pointAt(2, 1, 40, x, y);
    const uint32_t marked = pixel(x, y);
    EXPECT_GT((marked >> 16) & 0xFF, 0x60u);
    EXPECT_LT(marked & 0xFF, 0x30u);
    type("z");
    EXPECT_EQ(edit->markedLine(), -1);
    EXPECT_EQ(edit->text(), "a\nb\nzc\nd");
    EXPECT_EQ(pixel(x, y), kFormColour);
}

TEST_F(MultiLineTextEditTest, TheContextMenuCopiesAndSelectsAll)
{
    edit->setText("menu text");
    EasyPopupMenuControl& menu = edit->contextMenu();
    ASSERT_EQ(menu.childCount({}), 4);
    EXPECT_EQ(menu.entryAt({3})->label, "Select all");
    EXPECT_EQ(menu.id(), MultiLineTextEdit::kMenuId);
    EXPECT_TRUE(mouse(50, 50, QV::UIA::kMousePress, QV::UIA::MouseButton::Right));
    EXPECT_TRUE(mouse(50, 50, QV::UIA::kMouseRelease, QV::UIA::MouseButton::Right));
    ASSERT_TRUE(menu.isOpen());
    EXPECT_EQ(menu.levels()[0]->position(), frame->clientToScreen({46, 46}));
    const QV::QGL::MenuPath selectAll{3};
    edit->onControlEvent(MultiLineTextEdit::kMenuId, QV::QGL::kValueChangedEvent,
                         reinterpret_cast<intptr_t>(&selectAll));
    EXPECT_EQ(edit->anchor(), 0);
    EXPECT_EQ(edit->caret(), 9);
    const QV::QGL::MenuPath copy{1};
    edit->onControlEvent(MultiLineTextEdit::kMenuId, QV::QGL::kValueChangedEvent, reinterpret_cast<intptr_t>(&copy));
    EXPECT_EQ(clipboardText(), "menu text");
    menu.close();
    EXPECT_FALSE(menu.isAttached());
}

} // namespace
