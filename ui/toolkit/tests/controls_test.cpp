// The toolkit's own controls: labels (setters, drawing, pictures, the
// resource part), switches (presses, modes, counts, frames), sub-form
// controls (the form they make, changing it, events and coordinates) and
// the popup menu's item model with its resource part.
#include "control_bytes_support.h"
#include "toolkit_test_support.h"

#include "ui/toolkit/label_control.h"
#include "ui/toolkit/popup_menu.h"
#include "ui/toolkit/resource_manager.h"
#include "ui/toolkit/sub_form_control.h"
#include "ui/toolkit/switch_control.h"
#include "ui/toolkit/text_edit_control.h"
#include "ui/toolkit/text_item.h"
#include "ui/toolkit/value_edit_control.h"

#include "ui/window/key_codes.h"
#include "ui/window/picture.h"
#include "ui/window/window_events.h"

#include "varave/gp/error_handler.h"
#include "varave/gp/localisation.h"
#include "varave/gp/stream.h"
#include "varave/gp/text_encoding.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <utility>

namespace {

using namespace QV::QGL;
using qgl_test::TestLabel;
using QV::GP::Rect;

using qgl_test::partAt;
using qgl_test::put32;
using qgl_test::readBytes;
using qgl_test::Recorder;
using qgl_test::writtenBytes;

class ControlsTest : public qgl_test::ToolkitTest {
protected:
    void SetUp() override
    {
        ToolkitTest::SetUp();
        ASSERT_TRUE(resources.open(900, 900));
        form.setResourceManager(&resources);
        form.setSize(300, 200);
        form.open();
    }
    // The form's update regions take nodes from the toolkit's pool: it goes
    // before the toolkit.
    void TearDown() override
    {
        owned.reset();
        ToolkitTest::TearDown();
    }
    template <class C>
    C* add(std::unique_ptr<C> control)
    {
        return static_cast<C*>(form.addControl(std::move(control)));
    }
    void send(Control& control, int32_t x, int32_t y, int32_t action, int32_t which = 1)
    {
        QV::UIA::MouseButtonEventData m{x, y, 0, which, action};
        form.handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&m));
        (void)control;
    }
    void click(Control& control, int32_t x, int32_t y, int32_t which = 1)
    {
        send(control, x, y, QV::UIA::kMousePress, which);
        send(control, x, y, QV::UIA::kMouseRelease, which);
    }

    ResourceManager resources;
    std::unique_ptr<Form> owned = std::make_unique<Form>();
    Form& form = *owned;
};

// --- Labels -------------------------------------------------------------------------

TEST_F(ControlsTest, LabelSettersRepaintOnlyOnChange)
{
    auto* label = add(std::make_unique<LabelControl>());
    struct Setter {
        const char* name;
        std::function<void()> set;
    };
    const Setter setters[] = {
        {"text", [&] { label->setText("Hint"); }},
        {"text string", [&] { label->setTextString("Other"); }},
        {"font", [&] { label->setFont(1); }},
        {"background mode", [&] { label->setBackgroundMode(LabelControl::kBackgroundColour); }},
        {"background colour", [&] { label->setBackgroundColour(0xFF102030u); }},
        {"picture", [&] { label->setPicture(353); }},
        {"frame", [&] { label->setFrame(1); }},
        {"layout", [&] { label->setTextLayout(1, 1); }},
        {"text colour", [&] { label->setTextColour(0xFFFFFF00u); }},
    };
    for (const Setter& setter : setters) {
        label->clearDirtyFlags();
        setter.set();
        EXPECT_NE(label->dirtyFlags(), 0u) << setter.name;
        label->clearDirtyFlags();
        setter.set();
        EXPECT_EQ(label->dirtyFlags(), 0u) << setter.name << " again";
    }
    EXPECT_EQ(label->text(), "Other");
    EXPECT_EQ(label->fontId(), 1);
    EXPECT_EQ(label->pictureId(), 353);
    label->setText(nullptr);
    EXPECT_EQ(label->text(), "");
}

TEST_F(ControlsTest, ALabelDrawsItsColourAndItsTextAlignedInItsFont)
{
    auto* label = add(std::make_unique<LabelControl>());
    label->setRect({10, 10, 210, 40});
    label->setBackgroundMode(LabelControl::kBackgroundColour);
    label->setBackgroundColour(0xFF203040u);
    label->setFont(1);
    label->setTextColour(0xFFFFFFFFu);
    label->setText("Centre");
    ASSERT_NE(label->font(), nullptr);
    EXPECT_GT(label->lineHeight(), 10);
    const int32_t width = label->textWidth("Centre");
    EXPECT_GT(width, 20);
    EXPECT_EQ(label->textWidth("Centre\nthe second line is longer"), width);
    EXPECT_FALSE(label->isTransparent());
    label->setTextLayout(DETAIL::TextItem::kCentre, DETAIL::TextItem::kCentre);

    QV::UIA::Picture picture;
    ASSERT_TRUE(picture.resize(300, 200, true));
    picture.fill(0xFF000000u);
    form.draw(picture);
    // The ink of the text lies in the middle of the label.
    auto inkColumns = [&](int32_t left, int32_t right) {
        int32_t ink = 0;
        for (int32_t x = left; x < right; ++x)
            for (int32_t y = 10; y < 40; ++y)
                ink += picture.at(x, y) != 0xFF203040u ? 1 : 0;
        return ink;
    };
    EXPECT_EQ(picture.at(12, 12), 0xFF203040u);
    EXPECT_EQ(inkColumns(10, 110 - width / 2 - 1), 0);
    EXPECT_GT(inkColumns(110 - width / 2, 110 + width / 2 + 1), 30);
    EXPECT_EQ(inkColumns(110 + width / 2 + 2, 210), 0);
    // Right aligned: the ink moves to the end.
    label->setTextLayout(DETAIL::TextItem::kEnd, DETAIL::TextItem::kCentre);
    form.draw(picture);
    EXPECT_EQ(inkColumns(10, 210 - width - 1), 0);
    EXPECT_GT(inkColumns(210 - width, 210), 30);
}

// Rectangles come from form resources: one reaching the integer limits
// (a label's or a switch's) still draws its background and text where they
// meet the picture.
// Text broken to a width: between words; a word too wide alone keeps its
// line, or with breakWords is broken, after a slash in its second half when
// it has one, never inside a character.
TEST_F(ControlsTest, WrappedTextBreaksBetweenWordsAndLongWordsOnlyWhenAsked)
{
    auto* label = add(std::make_unique<LabelControl>());
    label->setFont(1);
    const Font* font = label->font();
    ASSERT_NE(font, nullptr);
    const int32_t room = label->textWidth("abcdefghij");
    const std::string path = "/srv/" + std::string(6, 'a') + "/" + std::string(30, 'b');
    const std::string accents = "xxxx\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9";
    for (const bool breakWords : {false, true}) {
        SCOPED_TRACE(breakWords);
        const std::string words = DETAIL::wrapText("ab cd ef gh ij kl\nmn", font, room, breakWords);
        EXPECT_GE(std::count(words.begin(), words.end(), '\n'), 2);
        const std::string broken = DETAIL::wrapText("go " + path, font, room, breakWords);
        std::vector<std::string> lines;
        for (std::size_t at = 0;;) {
            const std::size_t feed = broken.find('\n', at);
            lines.push_back(broken.substr(at, feed - at));
            if (feed == std::string::npos)
                break;
            at = feed + 1;
        }
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[0], "go");
        if (!breakWords) {
            EXPECT_EQ(lines, (std::vector<std::string>{"go", path}));
            continue;
        }
        EXPECT_EQ(lines[1].back(), '/') << "a path breaks after a folder";
        std::string joined;
        for (std::size_t i = 1; i < lines.size(); ++i) {
            EXPECT_LE(label->textWidth(lines[i]), room) << lines[i];
            joined += lines[i];
        }
        EXPECT_EQ(joined, path);
        const std::string wide = DETAIL::wrapText(accents, font, room, true);
        EXPECT_TRUE(QV::GP::isValidUTF8(wide.substr(0, wide.rfind('\n'))));
        for (std::size_t feed = wide.find('\n'); feed != std::string::npos; feed = wide.find('\n', feed + 1))
            EXPECT_NE(static_cast<unsigned char>(wide[feed + 1]) & 0xC0, 0x80) << "no line starts inside a character";
    }
}

// Tabs stand at columns, as a report of counts lays out its numbers: what
// follows a tab starts at the next column, within a space, however wide the
// text before it, a second tab moves it one column on, and no tab is left to
// be drawn as the box of a missing glyph.
TEST_F(ControlsTest, TabsInATextStandAtColumns)
{
    auto* label = add(std::make_unique<LabelControl>());
    label->setFont(1);
    const Font* font = label->font();
    ASSERT_NE(font, nullptr);
    const std::string expanded = DETAIL::expandTabs("ab\t1\nabcdef\t2\nab\t\t3\nplain", font);
    EXPECT_EQ(expanded.find('\t'), std::string::npos);
    std::vector<int32_t> before; // the width in front of each number
    for (const char number : {'1', '2', '3'}) {
        const std::size_t at = expanded.find(number);
        ASSERT_NE(at, std::string::npos);
        const std::size_t lineStart = expanded.rfind('\n', at) == std::string::npos ? 0 : expanded.rfind('\n', at) + 1;
        before.push_back(label->textWidth(expanded.substr(lineStart, at - lineStart)));
    }
    const int32_t space = label->textWidth("a a") - label->textWidth("aa");
    EXPECT_GT(before[0], label->textWidth("abcdef"));
    EXPECT_LE(std::abs(before[0] - before[1]), space) << "one column for both";
    EXPECT_GT(before[2], before[0] + 2 * space) << "the second tab goes one column on";
    EXPECT_EQ(expanded.substr(expanded.rfind('\n') + 1), "plain");
    EXPECT_EQ(DETAIL::expandTabs("a\tb", nullptr), "a\tb");
}

TEST_F(ControlsTest, ALabelAtTheIntegerLimitsDrawsWhatMeetsThePicture)
{
    constexpr uint32_t kBackground = 0xFF204060u;
    struct Case {
        Rect rect;
        int32_t insideX, insideY; // a pixel of the label
        int32_t outsideX, outsideY; // a pixel beside it
        Rect ink; // where the end-aligned text must leave ink
    } cases[] = {
        {{INT32_MIN, 0, 40, 20}, 2, 2, 45, 5, {0, 0, 40, 20}},
        {{260, 180, INT32_MAX, INT32_MAX}, 290, 190, 255, 190, {}},
        {{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, 150, 100, -1, -1, {}},
    };
    for (const Case& c : cases) {
        auto* label = add(std::make_unique<LabelControl>());
        label->setId(7);
        label->setRect(c.rect);
        label->setBackgroundMode(LabelControl::kBackgroundColour);
        label->setBackgroundColour(kBackground);
        label->setFont(1);
        label->setTextLayout(DETAIL::TextItem::kEnd, DETAIL::TextItem::kEnd);
        label->setText("Edge");
        QV::UIA::Picture picture;
        ASSERT_TRUE(picture.resize(300, 200, true));
        picture.fill(0xFF000000u);
        form.draw(picture);
        EXPECT_EQ(picture.at(c.insideX, c.insideY), kBackground) << c.rect.left;
        if (c.outsideX >= 0) {
            EXPECT_EQ(picture.at(c.outsideX, c.outsideY), 0xFF000000u) << c.rect.left;
        }
        int32_t ink = 0;
        for (int32_t y = c.ink.top; y < c.ink.bottom; ++y)
            for (int32_t x = c.ink.left; x < c.ink.right; ++x)
                ink += picture.at(x, y) != kBackground ? 1 : 0;
        EXPECT_EQ(ink > 0, c.ink.right > 0) << c.rect.left;
        ASSERT_TRUE(form.removeControl(7));
    }
    // A switch's shades over its colour too.
    auto* button = add(std::make_unique<SwitchControl>());
    button->setRect({INT32_MIN, 100, 40, 130});
    button->setBackgroundMode(SwitchControl::kBackgroundColour);
    button->setBackgroundColour(kBackground);
    button->setHighlighted(true);
    QV::UIA::Picture picture;
    ASSERT_TRUE(picture.resize(300, 200, true));
    picture.fill(0xFF000000u);
    form.draw(picture);
    EXPECT_NE(picture.at(20, 115), 0xFF000000u);
    EXPECT_NE(picture.at(20, 115), kBackground); // the highlight's shade lies over it
    EXPECT_EQ(picture.at(45, 115), 0xFF000000u);
}

// A tick box (a toggling switch on a colour, without a caption) shows its
// state: on, a tick in its text colour over the lighter shade; off, the
// plain colour. A captioned switch on shows the shade and no tick.
TEST_F(ControlsTest, ATickBoxShowsATickWhenOnAndNoneWhenOff)
{
    constexpr uint32_t kPlate = 0xFF505050u;
    auto toggle = [&](const Rect& rect, const char* caption) {
        auto* made = add(std::make_unique<SwitchControl>());
        made->setRect(rect);
        made->setBackgroundMode(SwitchControl::kBackgroundColour);
        made->setBackgroundColour(kPlate);
        made->setTextColour(0xFFFFFFFFu);
        made->setToggles(true);
        made->setTextString(caption);
        return made;
    };
    auto* box = toggle({10, 10, 26, 26}, "");
    auto* tab = toggle({40, 10, 140, 30}, " ");
    QV::UIA::Picture picture;
    ASSERT_TRUE(picture.resize(160, 40, true));
    auto bright = [&](const Rect& r) {
        int32_t n = 0;
        for (int32_t y = r.top; y < r.bottom; ++y)
            for (int32_t x = r.left; x < r.right; ++x)
                n += (picture.at(x, y) & 0xFFu) > 0xC0u ? 1 : 0;
        return n;
    };
    for (int32_t value : {0, 1}) {
        SCOPED_TRACE(value);
        box->setValue(value);
        tab->setValue(value);
        picture.fill(0xFF000000u);
        form.draw(picture);
        EXPECT_EQ(bright(box->rect()) > 10, value == 1);
        EXPECT_EQ(picture.at(11, 11), value == 1 ? picture.at(41, 11) : kPlate) << "the on shade";
        EXPECT_EQ(bright(tab->rect()), 0) << "no tick on a captioned switch";
    }
}

// A captioned switch's on state on a plain plate stands out from off on a
// dark plate (lighter) and on a light one (darker, as the rack headers' S
// and M on their pale plate), and so does the hover.
TEST_F(ControlsTest, AnOnSwitchShadesItsPlateTowardContrast)
{
    const struct {
        uint32_t plate;
        bool lighter;
    } cases[] = {{0xFF3A3F45u, true}, {0xFF505050u, true}, {0xFFD8D4C8u, false}, {0xFFF0F0F0u, false}};
    auto* made = add(std::make_unique<SwitchControl>());
    made->setRect({0, 0, 20, 16});
    made->setBackgroundMode(SwitchControl::kBackgroundColour);
    made->setTextColour(0xFF2A2A2Au);
    made->setTextString("S");
    QV::UIA::Picture picture;
    ASSERT_TRUE(picture.resize(20, 16, true));
    const auto green = [&] { return int32_t((picture.at(1, 1) >> 8) & 0xFFu); };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.plate);
        made->setBackgroundColour(c.plate);
        const int32_t plate = int32_t((c.plate >> 8) & 0xFFu);
        made->setValue(0);
        form.draw(picture);
        EXPECT_EQ(green(), plate) << "off: the plain plate";
        made->setValue(1);
        form.draw(picture);
        const int32_t on = green();
        EXPECT_GT(std::abs(on - plate), 24) << "on differs plainly from off";
        EXPECT_EQ(on > plate, c.lighter);
        made->setValue(0);
        made->setHighlighted(true);
        form.draw(picture);
        EXPECT_EQ(green() > plate, c.lighter) << "the hover shade";
        EXPECT_NE(green(), plate);
        made->setHighlighted(false);
    }
}

// A disabled switch or value field on a plain plate is dimmed: the plate
// sinks toward the panels' dark grey and the caption keeps less than half
// its contrast, still there to read; enabled again, both draw as before.
// On light and dark plates, and for a switch that shows its on state.
TEST_F(ControlsTest, ADisabledSwitchOrValueFieldOnAPlainPlateIsDimmed)
{
    const struct {
        uint32_t plate;
        uint32_t caption;
    } plates[] = {{0xFFD8D4C8u, 0xFF2A2A2Au}, {0xFF181B1Eu, 0xFFE0E0E0u}};
    constexpr int32_t kPanel = 0x2A; // the green of the panels' dark grey
    auto* button = add(std::make_unique<SwitchControl>());
    button->setRect({10, 10, 110, 40});
    button->setBackgroundMode(SwitchControl::kBackgroundColour);
    button->setFont(1);
    button->setTextString("Tap");
    button->setShowOnState(true);
    auto* field = add(std::make_unique<ValueEditControl>());
    field->setRect({10, 50, 110, 80});
    field->setBackgroundMode(DETAIL::TextPanel::kBackgroundColour);
    field->setFont(1);
    field->setValue(120.0);
    ASSERT_NE(button->font(), nullptr);
    QV::UIA::Picture picture;
    ASSERT_TRUE(picture.resize(120, 90, true));
    const auto green = [](uint32_t colour) { return int32_t((colour >> 8) & 0xFFu); };
    // The plate at a corner and the farthest any pixel lies from it.
    const auto look = [&](const Rect& r) {
        const int32_t plate = green(picture.at(r.left + 1, r.top + 1));
        int32_t contrast = 0;
        for (int32_t y = r.top; y < r.bottom; ++y)
            for (int32_t x = r.left; x < r.right; ++x)
                contrast = std::max(contrast, std::abs(green(picture.at(x, y)) - plate));
        return std::pair{plate, contrast};
    };
    for (const auto& p : plates) {
        for (int32_t value : {0, 1}) {
            SCOPED_TRACE(testing::Message() << std::hex << p.plate << " value " << value);
            button->setBackgroundColour(p.plate);
            button->setTextColour(p.caption);
            button->setValue(value);
            field->setBackgroundColour(p.plate);
            field->setTextColour(p.caption);
            for (Control* control : {static_cast<Control*>(button), static_cast<Control*>(field)}) {
                if (control == field && value == 1)
                    continue;
                const Rect r = control->rect();
                picture.fill(0xFF000000u);
                form.draw(picture);
                const auto [plate, contrast] = look(r);
                EXPECT_GT(contrast, 100) << "the enabled caption stands out";
                control->setEnabled(false);
                picture.fill(0xFF000000u);
                form.draw(picture);
                const auto [dimPlate, dimContrast] = look(r);
                EXPECT_LE(std::abs(dimPlate - kPanel) * 2, std::abs(plate - kPanel) + 2) << "the plate sinks";
                EXPECT_LT(dimContrast, contrast / 2) << "the caption fades";
                EXPECT_GT(dimContrast, 20) << "and can still be read";
                control->setEnabled(true);
                picture.fill(0xFF000000u);
                form.draw(picture);
                EXPECT_EQ(look(r), std::pair(plate, contrast)) << "enabled again, as before";
            }
        }
    }
}

TEST_F(ControlsTest, ALabelFittedToItsPictureTakesItsSizeAlongTheAxesItCannotStretch)
{
    auto* fitted = add(std::make_unique<LabelControl>());
    fitted->setRect({100, 60, 200, 160});
    fitted->setBackgroundMode(LabelControl::kBackgroundPictureFitted);
    fitted->setPicture(448); // 24 x 24, two stacked frames, no borders
    EXPECT_EQ(fitted->rect(), (Rect{100, 60, 124, 72}));
    EXPECT_TRUE(fitted->isTransparent()); // the picture has alpha
    // A picture with borders on both axes stretches: the size stays.
    auto* panel = add(std::make_unique<LabelControl>());
    panel->setRect({0, 0, 80, 50});
    panel->setBackgroundMode(LabelControl::kBackgroundPictureFitted);
    panel->setPicture(353);
    EXPECT_EQ(panel->rect(), (Rect{0, 0, 80, 50}));
    EXPECT_FALSE(panel->isTransparent());
    // The frame chosen is drawn.
    fitted->setFrame(1);
    QV::UIA::Picture picture;
    ASSERT_TRUE(picture.resize(300, 200, true));
    picture.fill(0xFF000000u);
    form.draw(picture);
    EXPECT_EQ(picture.at(102, 62), 0xFFF08020u);
    // Detaching gives the pictures back.
    EXPECT_GT(resources.pictures().entry(448)->useCount(), 0u);
    form.close();
    EXPECT_EQ(resources.pictures().entry(448)->useCount(), 0u);
}

// A control that counts its draws.
class CountingLabel : public TestLabel {
public:
    void draw(QV::UIA::Picture& picture) override
    {
        ++draws;
        TestLabel::draw(picture);
    }
    int32_t draws = 0;
};

TEST_F(ControlsTest, AnOpaqueLabelOverTheClipHidesWhatLiesBeneathIt)
{
    auto* below = add(std::make_unique<CountingLabel>());
    below->setRect({0, 0, 100, 100});
    auto* cover = add(std::make_unique<LabelControl>());
    cover->setRect({10, 10, 90, 90});
    cover->setBackgroundMode(LabelControl::kBackgroundColour);
    cover->setBackgroundColour(0xFF405060u);
    QV::GP::Region opaque;
    cover->collectOpaqueRegion(opaque);
    EXPECT_EQ(opaque.bounds(), (Rect{10, 10, 90, 90}));
    QV::UIA::Picture picture;
    ASSERT_TRUE(picture.resize(300, 200, true));
    picture.setClipRect({20, 20, 60, 60});
    form.draw(picture);
    EXPECT_EQ(below->draws, 0);
    EXPECT_EQ(picture.at(30, 30), 0xFF405060u);
    // See-through: what lies beneath draws first.
    cover->setBackgroundColour(0x80405060u);
    EXPECT_TRUE(cover->isTransparent());
    form.draw(picture);
    EXPECT_EQ(below->draws, 1);
    // The form's own answer: opaque with an opaque colour, else what its
    // opaque controls cover.
    form.setBackgroundMode(Form::kBackgroundColour);
    form.setBackgroundColour(0xFF000000u);
    EXPECT_FALSE(form.isTransparent());
    form.setBackgroundMode(Form::kBackgroundNone);
    EXPECT_TRUE(form.isTransparent());
    cover->setBackgroundColour(0xFF405060u);
    QV::GP::Region formOpaque;
    form.setPosition(5, 5);
    form.collectOpaqueRegion(formOpaque);
    EXPECT_EQ(formOpaque.bounds(), (Rect{15, 15, 95, 95}));
}

TEST_F(ControlsTest, ALabelsResourcePartReadsBackWhatItWrote)
{
    LabelControl label;
    label.setId(12);
    label.setRect({1, 2, 3, 4});
    label.setText("Line one\nline two");
    label.setFont(2);
    label.setBackgroundMode(LabelControl::kBackgroundPicture);
    label.setBackgroundColour(0x80FF0000u);
    label.setPicture(353);
    label.setFrame(3);
    label.setTextLayout(2, 0);
    label.setTextColour(0xFF00FF00u);
    const auto bytes = writtenBytes(label);
    LabelControl copy;
    ASSERT_TRUE(readBytes(copy, bytes));
    EXPECT_EQ(writtenBytes(copy), bytes);
    EXPECT_EQ(copy.text(), "Line one\nline two");
    EXPECT_EQ(copy.pictureId(), 353);
    EXPECT_EQ(copy.horizontalLayout(), 2);
    // A part cut short changes nothing of it.
    auto cut = bytes;
    const std::size_t part = partAt(cut, "LABL");
    put32(cut, part + 8, 6);
    cut.resize(part + 12 + 6);
    LabelControl damaged;
    EXPECT_FALSE(readBytes(damaged, cut));
    EXPECT_EQ(damaged.text(), "");
}

// --- Switches -----------------------------------------------------------------------

class SwitchTest : public ControlsTest {
protected:
    void SetUp() override
    {
        ControlsTest::SetUp();
        auto made = std::make_unique<SwitchControl>();
        made->setId(30);
        made->setRect({10, 10, 60, 40});
        made->addListener(&heard);
        button = add(std::move(made));
    }
    SwitchControl* button = nullptr;
    Recorder heard;
};

TEST_F(SwitchTest, AReleaseOnTheSwitchTellsTheListenersAndATogglingSwitchFlips)
{
    click(*button, 20, 20);
    EXPECT_EQ(heard.codes, std::vector<int32_t>{kValueChangedEvent});
    EXPECT_EQ(heard.ids, std::vector<int32_t>{30});
    EXPECT_EQ(heard.mouse.back().action, QV::UIA::kMouseRelease);
    EXPECT_EQ(button->value(), 0); // a button keeps its value
    button->setToggles(true);
    click(*button, 20, 20);
    EXPECT_EQ(button->value(), 1);
    click(*button, 20, 20);
    EXPECT_EQ(button->value(), 0);
    EXPECT_EQ(heard.codes.size(), 3u);
    // Released elsewhere: nothing.
    send(*button, 20, 20, QV::UIA::kMousePress);
    EXPECT_EQ(button->pressedCount(), 1);
    EXPECT_TRUE(button->hasCapture());
    send(*button, 200, 150, QV::UIA::kMouseRelease);
    EXPECT_EQ(heard.codes.size(), 3u);
    EXPECT_EQ(button->pressedCount(), 0);
    EXPECT_FALSE(button->hasCapture());
    // Without notifying, only the value changes.
    button->setNotifies(false);
    click(*button, 20, 20);
    EXPECT_EQ(button->value(), 1);
    EXPECT_EQ(heard.codes.size(), 3u);
}

TEST_F(SwitchTest, ButtonsDoubleClicksAndModeThree)
{
    // Left only: the right button does nothing.
    button->setLeftButtonOnly(true);
    click(*button, 20, 20, QV::UIA::MouseButton::Right);
    EXPECT_TRUE(heard.codes.empty());
    button->setLeftButtonOnly(false);
    click(*button, 20, 20, QV::UIA::MouseButton::Right);
    EXPECT_EQ(heard.codes.size(), 1u);

    // A double click counts as a press only when asked.
    heard.codes.clear();
    send(*button, 20, 20, QV::UIA::kMouseDoubleClick);
    send(*button, 20, 20, QV::UIA::kMouseRelease);
    EXPECT_TRUE(heard.codes.empty());
    button->setDoubleClickAsPress(true);
    send(*button, 20, 20, QV::UIA::kMouseDoubleClick);
    send(*button, 20, 20, QV::UIA::kMouseRelease);
    EXPECT_EQ(heard.codes.size(), 1u);

    // Mode 3: every mouse event goes out as a value change with its record.
    heard.codes.clear();
    heard.mouse.clear();
    button->setMode(SwitchControl::kModeReportMouse);
    button->setToggles(true);
    click(*button, 22, 23);
    EXPECT_EQ(heard.codes, (std::vector<int32_t>{kValueChangedEvent, kValueChangedEvent}));
    ASSERT_EQ(heard.mouse.size(), 2u);
    EXPECT_EQ(heard.mouse[0].action, QV::UIA::kMousePress);
    EXPECT_EQ(heard.mouse[1].action, QV::UIA::kMouseRelease);
    EXPECT_EQ(heard.mouse[1].x, 22);
    EXPECT_EQ(heard.mouse[1].y, 23);
    EXPECT_EQ(button->value(), 0); // the switch itself changes nothing
}

TEST_F(SwitchTest, HighlightsAreCountedAndPressesAndHoversResetWhenDisabledOrHidden)
{
    button->setHighlighted(true);
    button->setHighlighted(true);
    button->setHighlighted(false);
    EXPECT_TRUE(button->isHighlighted());
    button->setHighlighted(false);
    EXPECT_FALSE(button->isHighlighted());
    button->setHighlighted(false); // not below 0
    button->setHighlighted(true);
    EXPECT_TRUE(button->isHighlighted());

    QV::UIA::MouseEventData at{20, 20, 0};
    form.handleEvent(QV::UIA::kMouseMoveEvent, reinterpret_cast<intptr_t>(&at));
    EXPECT_EQ(button->hoverCount(), 1);
    send(*button, 20, 20, QV::UIA::kMousePress);
    EXPECT_EQ(button->pressedCount(), 1);
    button->setEnabled(false);
    EXPECT_EQ(button->pressedCount(), 0);
    EXPECT_EQ(button->hoverCount(), 0);
    button->setEnabled(true);
    button->raisePressedCount();
    button->setVisible(false);
    EXPECT_EQ(button->pressedCount(), 0);
    button->lowerPressedCount(); // not below 0
    EXPECT_EQ(button->pressedCount(), 0);
}

// A press whose capture its form takes (its page hidden) is dropped: drawn
// up again, and the next click alone acts.
TEST_F(SwitchTest, APressWhoseCaptureIsTakenIsDropped)
{
    send(*button, 20, 20, QV::UIA::kMousePress);
    ASSERT_TRUE(button->hasCapture());
    form.releaseCapture();
    EXPECT_EQ(button->pressedCount(), 0);
    send(*button, 20, 20, QV::UIA::kMouseRelease);
    EXPECT_TRUE(heard.codes.empty()) << "a release without its press";
    click(*button, 20, 20);
    EXPECT_EQ(heard.codes, std::vector<int32_t>{kValueChangedEvent});
}

TEST_F(SwitchTest, ThePictureFrameFollowsValueAndLook)
{
    button->setPicture(448);
    button->setBackgroundMode(SwitchControl::kBackgroundPicture);
    struct Case {
        bool twoState;
        int32_t value;
        bool pressed;
        bool enabled;
        int32_t frame;
    } cases[] = {
        {true, 0, false, true, 0}, {true, 0, true, true, 1},   {true, 1, false, true, 1},
        {false, 0, false, true, 0}, {false, 0, true, true, 1}, {false, 0, false, false, 1},
    };
    for (const Case& c : cases) {
        button->setTwoStateFrames(c.twoState);
        button->setValue(c.value);
        button->setEnabled(c.enabled);
        if (c.pressed)
            button->raisePressedCount();
        EXPECT_EQ(button->currentFrame(), c.frame) << c.twoState << c.value << c.pressed << c.enabled;
        if (c.pressed)
            button->lowerPressedCount();
        button->setEnabled(true);
    }
    // Without the on state shown, value 1 looks like 0.
    button->setTwoStateFrames(true);
    button->setValue(1);
    button->setShowOnState(false);
    EXPECT_EQ(button->currentFrame(), 0);
    // Drawn: the pressed frame of the picture (orange) while pressed.
    button->setShowOnState(true);
    QV::UIA::Picture picture;
    ASSERT_TRUE(picture.resize(300, 200, true));
    form.draw(picture);
    EXPECT_EQ(picture.at(12, 12), 0xFFF08020u);

    // Two frames per value and a hover run after them (no picture here to
    // cut the frame to its count).
    auto* cursor = add(std::make_unique<SwitchControl>());
    cursor->setRect({100, 100, 120, 120});
    cursor->setTwoStateFrames(true);
    cursor->setHighlighted(true);
    EXPECT_EQ(cursor->currentFrame(), 0); // no hover frame to show
    cursor->clearDirtyFlags();
    cursor->setExtraFrameRun(true);
    EXPECT_NE(cursor->dirtyFlags(), 0u);
    EXPECT_EQ(cursor->currentFrame(), 2);
    cursor->setValue(1);
    EXPECT_EQ(cursor->currentFrame(), 3 + 2);
    cursor->raisePressedCount();
    EXPECT_EQ(cursor->currentFrame(), 3 + 1);
}

TEST_F(SwitchTest, ASwitchsResourcePartReadsBackWhatItWrote)
{
    button->setValue(2);
    button->setText("Open");
    button->setFont(1);
    button->setPicture(448);
    button->setBackgroundMode(SwitchControl::kBackgroundPicture);
    button->setTextColour(0xFF123456u);
    button->setToggles(true);
    button->setLeftButtonOnly(false);
    button->setDoubleClickAsPress(true);
    button->setMode(3);
    button->setTwoStateFrames(true);
    button->setShowOnState(false);
    button->setTextInsets(1, 2, 3, 4);
    button->setTextAlignment(2);
    const auto bytes = writtenBytes(*button);
    SwitchControl copy;
    ASSERT_TRUE(readBytes(copy, bytes));
    EXPECT_EQ(writtenBytes(copy), bytes);
    EXPECT_EQ(copy.value(), 2);
    EXPECT_EQ(copy.mode(), 3);
    EXPECT_FALSE(copy.leftButtonOnly());
    EXPECT_EQ(copy.textItem().insets, (std::array<int32_t, 4>{1, 2, 3, 4}));
    auto cut = bytes;
    cut.resize(cut.size() - 3);
    SwitchControl damaged;
    EXPECT_FALSE(readBytes(damaged, cut));
    EXPECT_EQ(damaged.text(), "");
}

// --- Sub-form controls ----------------------------------------------------------------

class MarkedForm : public Form {
public:
    static Form* create() { return new MarkedForm; }
    ~MarkedForm() override
    {
        if (gone)
            *gone = true;
    }
    bool* gone = nullptr;
};

TEST_F(ControlsTest, ASubFormMakesTheRegisteredClassAPlainFormOrNothing)
{
    registerFormFactory("X", &MarkedForm::create);
    struct Case {
        const char* className;
        bool made;
        bool marked;
    } cases[] = {{"X", true, true}, {"Unregistered", true, false}, {"", false, false}};
    for (const Case& c : cases) {
        auto sub = std::make_unique<SubFormControl>();
        sub->setFormClassName(c.className);
        auto* control = add(std::move(sub));
        Form* made = control->embeddedForm();
        EXPECT_EQ(made != nullptr, c.made) << c.className;
        EXPECT_EQ(dynamic_cast<MarkedForm*>(made) != nullptr, c.marked) << c.className;
        if (made) {
            EXPECT_TRUE(made->isOpen());
            EXPECT_EQ(made->container(), control);
            EXPECT_EQ(made->resourceManager(), &resources);
        }
        EXPECT_EQ(control->formCount(), c.made ? 1 : 0);
    }
}

TEST_F(ControlsTest, AnotherFormIdDeletesTheFormAndTheNextAttachBuildsTheNewOne)
{
    registerFormFactory("X", &MarkedForm::create);
    SubFormControl sub;
    sub.setFormClassName("X");
    sub.setFormId(900);
    sub.attach(form);
    auto* first = static_cast<MarkedForm*>(sub.embeddedForm());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->resourceId(), 900);
    EXPECT_EQ(first->controls().size(), 4u);
    bool gone = false;
    first->gone = &gone;
    sub.setFormId(900);
    EXPECT_EQ(sub.embeddedForm(), first);
    EXPECT_FALSE(gone);
    sub.detach();
    sub.setFormId(-1);
    EXPECT_TRUE(gone); // ASan: the form was deleted, not leaked or used
    EXPECT_EQ(sub.embeddedForm(), nullptr);
    sub.attach(form);
    ASSERT_NE(sub.embeddedForm(), nullptr);
    EXPECT_EQ(sub.embeddedForm()->resourceId(), -1);
    // Attached, a new id builds the new form at once.
    sub.setFormId(900);
    ASSERT_NE(sub.embeddedForm(), nullptr);
    EXPECT_EQ(sub.embeddedForm()->resourceId(), 900);
    sub.detach();
}

// A form whose one control embeds another form of its own class.
Form* makeNestingForm()
{
    auto* form = new Form;
    auto sub = std::make_unique<SubFormControl>();
    sub->setFormClassName("Nest");
    form->addControl(std::move(sub));
    return form;
}

TEST_F(ControlsTest, AFormThatEmbedsItselfStopsNestingAtTheLimit)
{
    registerFormFactory("Nest", &makeNestingForm);
    auto made = std::make_unique<SubFormControl>();
    made->setFormClassName("Nest");
    auto* outer = add(std::move(made));
    int32_t depth = 0;
    for (SubFormControl* sub = outer; sub && sub->embeddedForm(); ++depth)
        sub = static_cast<SubFormControl*>(sub->embeddedForm()->controls().front().get());
    EXPECT_EQ(depth, SubFormControl::kMaxNesting);
}

// A sub-form hidden or disabled under the pointer: the switch inside it
// that the pointer hovered is told the pointer left, and draws plain.
TEST_F(ControlsTest, ASubFormHiddenUnderThePointerEndsTheHoverInside)
{
    for (const bool hide : {true, false}) {
        auto made = std::make_unique<SubFormControl>();
        made->setFormClassName("Plain");
        made->setRect({100, 50, 200, 150});
        made->setId(hide ? 41 : 42);
        auto* sub = add(std::move(made));
        Form* inner = sub->embeddedForm();
        ASSERT_NE(inner, nullptr);
        inner->setSize(100, 100);
        auto made2 = std::make_unique<SwitchControl>();
        made2->setRect({0, 0, 40, 20});
        auto* button = static_cast<SwitchControl*>(inner->addControl(std::move(made2)));
        QV::UIA::MouseEventData at{110, 55, 0};
        form.handleEvent(QV::UIA::kMouseMoveEvent, reinterpret_cast<intptr_t>(&at));
        ASSERT_EQ(button->hoverCount(), 1) << hide;
        if (hide)
            sub->setVisible(false);
        else
            sub->setEnabled(false);
        EXPECT_EQ(button->hoverCount(), 0) << hide;
        form.removeControl(hide ? 41 : 42);
    }
}

TEST_F(ControlsTest, ASubFormPassesEventsOnInItsFormsCoordinates)
{
    auto made = std::make_unique<SubFormControl>();
    made->setFormClassName("Plain");
    made->setRect({100, 50, 200, 150});
    auto* sub = add(std::move(made));
    Form* inner = sub->embeddedForm();
    inner->setSize(100, 100);
    inner->setPosition(10, 5);
    auto label = std::make_unique<TestLabel>();
    label->setRect({0, 0, 20, 20});
    auto* deep = static_cast<TestLabel*>(inner->addControl(std::move(label)));

    send(*sub, 115, 60, QV::UIA::kMousePress);
    ASSERT_EQ(deep->events.size(), 1u);
    // The inner control captured nothing; a press outside it reaches the form only.
    send(*sub, 190, 140, QV::UIA::kMouseRelease);
    EXPECT_EQ(deep->events.size(), 1u);
    // Capture inside goes up: the outer form routes to the sub-form.
    ASSERT_TRUE(deep->captureMouse());
    EXPECT_TRUE(sub->hasCapture());
    send(*sub, 5, 5, QV::UIA::kMouseRelease);
    EXPECT_EQ(deep->events.size(), 2u);
    deep->releaseMouse();
    EXPECT_FALSE(sub->hasCapture());
    // Window coordinates through the sub-form and its form.
    form.setPosition(7, 3);
    int32_t x = 1;
    int32_t y = 2;
    inner->toWindow(x, y);
    EXPECT_EQ(x, 1 + 10 + 100 + 7);
    EXPECT_EQ(y, 2 + 5 + 50 + 3);
    // What the inner form marks is the outer form's to repaint.
    form.validate();
    deep->invalidate();
    EXPECT_TRUE(form.needsRepaint());
    QV::GP::Region dirty;
    form.collectUpdateRegion(dirty);
    EXPECT_EQ(dirty.bounds(), (Rect{110, 55, 130, 75}));
    // Drawn at its place.
    QV::UIA::Picture picture;
    ASSERT_TRUE(picture.resize(300, 200, true));
    picture.fill(0xFF000000u);
    inner->setBackgroundMode(Form::kBackgroundColour);
    inner->setBackgroundColour(0xFF00FF00u);
    form.draw(picture);
    EXPECT_EQ(picture.at(7 + 100 + 10 + 50, 3 + 50 + 5 + 50), 0xFF00FF00u);
    EXPECT_EQ(picture.at(7 + 100 + 5, 3 + 50 + 2), 0xFF000000u);
}

// --- Popup menus ------------------------------------------------------------------------

class PopupMenuTest : public qgl_test::ToolkitTest {
protected:
    void SetUp() override
    {
        ToolkitTest::SetUp();
        menu.setId(77);
        EXPECT_EQ(menu.addItem("A", nullptr, 1), 0);
        EXPECT_EQ(menu.addSeparator(), 1);
        EXPECT_EQ(menu.addItem("B", "Bee", 2), 2);
        auto sub = std::make_unique<PopupMenu>();
        sub->addItem("C", nullptr, 3);
        subMenu = sub.get();
        EXPECT_TRUE(menu.setSubMenu(2, std::move(sub)));
        menu.addListener(&heard);
        heard.withMouse = false;
    }
    PopupMenu menu;
    PopupMenu* subMenu = nullptr;
    Recorder heard;
};

TEST_F(PopupMenuTest, SelectionAcrossTheTree)
{
    EXPECT_EQ(subMenu->parentMenu(), &menu);
    EXPECT_EQ(&subMenu->rootMenu(), &menu);
    EXPECT_EQ(menu.findSelectedMenu(), nullptr);
    EXPECT_TRUE(menu.selectItemById(3));
    EXPECT_EQ(subMenu->selectedIndex(), 0);
    EXPECT_EQ(subMenu->selectedId(), 3);
    EXPECT_EQ(menu.findSelectedMenu(), subMenu);
    EXPECT_TRUE(heard.codes.empty()); // showing a value tells nobody
    EXPECT_FALSE(menu.selectItemById(42)); // and the selection stays

    // Separators and items with a sub-menu cannot be chosen.
    EXPECT_FALSE(menu.selectItem(1));
    EXPECT_FALSE(menu.selectItem(2));
    EXPECT_FALSE(menu.selectItem(9));
    EXPECT_EQ(menu.findSelectedMenu(), subMenu);

    ASSERT_TRUE(menu.setItemState(0, PopupMenuItem::kChecked));
    menu.markOpen();
    EXPECT_TRUE(menu.isOpen());
    EXPECT_TRUE(menu.selectItem(0));
    EXPECT_EQ(subMenu->selectedIndex(), -1);
    EXPECT_EQ(menu.selectedIndex(), 0);
    EXPECT_EQ(menu.selectedId(), 1);
    EXPECT_EQ(menu.itemState(0), PopupMenuItem::kUnchecked);
    EXPECT_FALSE(menu.isOpen());
    EXPECT_EQ(heard.codes, (std::vector<int32_t>{kValueChangedEvent, PopupMenu::kChoiceMadeEvent}));
    EXPECT_EQ(heard.ids, (std::vector<int32_t>{77, 77}));
    // Chosen in the sub-menu: the root's listeners hear it.
    EXPECT_TRUE(subMenu->selectItem(0));
    EXPECT_EQ(menu.selectedIndex(), -1);
    EXPECT_EQ(heard.data_.back(), reinterpret_cast<intptr_t>(subMenu));

    EXPECT_EQ(menu.itemState(9), 0);
    EXPECT_FALSE(menu.setItemState(9, 1));
    EXPECT_EQ(menu.addEmptyItem(), 3);
    EXPECT_EQ(menu.item(3)->id, -1);
    EXPECT_EQ(menu.item(3)->text, "");
    EXPECT_TRUE(menu.setItemText(3, "D", "Dee"));
    EXPECT_EQ(menu.item(3)->displayText, "Dee");
    EXPECT_EQ(menu.item(2)->displayText, "Bee");
    EXPECT_EQ(menu.addItemWord("E", nullptr, 0xFFFFFFFF00000001u), 4);
    EXPECT_EQ(menu.item(4)->idKind, PopupMenuItem::kUserWord);
    EXPECT_EQ(uint64_t(menu.item(4)->id), 0xFFFFFFFF00000001u);

    // Clearing without `all` drops the sub-menus only.
    menu.clear(false);
    EXPECT_EQ(menu.itemCount(), 5);
    EXPECT_EQ(menu.subMenu(2), nullptr);
    menu.removeAllItems();
    EXPECT_EQ(menu.itemCount(), 0);
    EXPECT_EQ(menu.selectedIndex(), -1);
}

TEST_F(PopupMenuTest, ANewMenuTakesTheDefaultLook)
{
    setPopupMenuDefaults(56, 0xFFF8F8F8u, 0xFFCFCFCFu, 0x73000000u, 0xFF000000u, 0);
    PopupMenu made;
    EXPECT_EQ(made.look().fontId, 56);
    EXPECT_EQ(made.look().colours[2], 0x73000000u);
    setPopupMenuDefaults(9, 1, 2, 3, 4, 5);
    EXPECT_EQ(made.look().fontId, 56);
    PopupMenu later;
    EXPECT_EQ(later.look().fontId, 9);
    EXPECT_EQ(later.look().flag, 5);
    setPopupMenuDefaults(0, 0xFFF8F8F8u, 0xFFCFCFCFu, 0x73000000u, 0xFF000000u, 0);
}

TEST_F(PopupMenuTest, TheResourcePartIsReadWhileBytesRemain)
{
    const auto bytes = writtenBytes(menu);
    PopupMenu copy;
    ASSERT_TRUE(readBytes(copy, bytes));
    ASSERT_EQ(copy.itemCount(), 3);
    EXPECT_EQ(copy.item(0)->text, "A");
    EXPECT_TRUE(copy.item(1)->separator);
    EXPECT_TRUE(copy.item(1)->disabled);
    EXPECT_EQ(copy.item(2)->id, 2);
    EXPECT_EQ(writtenBytes(copy), bytes);

    const std::size_t part = partAt(bytes, "PMNU");
    // A count beyond the entries: what is there is read.
    auto counted = bytes;
    put32(counted, part + 12, 1000000);
    PopupMenu many;
    ASSERT_TRUE(readBytes(many, counted));
    EXPECT_EQ(many.itemCount(), 3);
    // The last entry cut inside its id: it is left out.
    auto cut = bytes;
    put32(cut, part + 8, uint32_t(cut.size() - part - 12 - 2));
    cut.resize(cut.size() - 2);
    PopupMenu shorter;
    ASSERT_TRUE(readBytes(shorter, cut));
    EXPECT_EQ(shorter.itemCount(), 2);

    // Version 2 is reported (in the throwing mode of the tests).
    auto later = bytes;
    put32(later, part + 4, 2);
    QV::GP::Assertion::setThrowing(true);
    PopupMenu refused;
    try {
        readBytes(refused, later);
        ADD_FAILURE() << "no report";
    } catch (const QV::GP::Assertion::exception& e) {
        EXPECT_STREQ(e.message(), "Invalid PopupMenu control resource version!");
    }
    QV::GP::Assertion::setThrowing(false);
    EXPECT_EQ(refused.itemCount(), 0);
}

// The resource texts table is built once per process: each language runs
// in a child.
TEST_F(PopupMenuTest, EntryAndCaptionTextsAreTranslated)
{
    const auto bytes = [] {
        PopupMenu source;
        source.addItem("Open", nullptr, 1);
        source.addItem("Not translated", nullptr, 2);
        return writtenBytes(source);
    }();
    const auto labelBytes = [] {
        LabelControl source;
        source.setText("Close");
        return writtenBytes(source);
    }();
    EXPECT_EXIT(
        {
            QV::GP::setCatalogueSource({nullptr, [] { return "DEU"; }});
            PopupMenu read;
            LabelControl label;
            const bool right = readBytes(read, bytes) && read.item(0)->text == "\xC3\x96" "ffnen" &&
                               read.item(1)->text == "Not translated" && readBytes(label, labelBytes) &&
                               label.text() == "Schlie\xC3\x9F" "en";
            std::exit(right ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
