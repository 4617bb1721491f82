// Form resources: the compiled test form (tests/data/test_form.txt, FRM 900)
// loads, draws off-screen (kept as build/artefacts/toolkit_test_form.png),
// writes back what it read, and damaged records load what is sound; the
// program's step buttons count quick second clicks.
#include "toolkit_test_support.h"

#include "control_bytes_support.h"

#include "ui/toolkit/factories.h"
#include "ui/toolkit/label_control.h"
#include "ui/toolkit/list_control.h"
#include "ui/toolkit/resource_manager.h"
#include "ui/toolkit/switch_control.h"

#include "platform/resources/resources.h"

#include <filesystem>
#include <span>

namespace {

using namespace QV::QGL;
using qgl_test::TestLabel;
using QV::GP::Rect;

std::span<const uint8_t> compiledForm(uint16_t id)
{
    const auto bytes = platform::thisModule().find("FRM", id);
    return {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
}

std::vector<uint8_t> written(const Form& form)
{
    QV::GP::MemoryStream stream;
    stream.memoryStorage().open(QV::GP::kModeWrite, 64, 2.0f);
    EXPECT_TRUE(form.writeResource(stream));
    const auto* data = stream.memoryStorage().data();
    return {data, data + stream.memoryStorage().position()};
}

// The folder CI keeps: build/artefacts of the checkout.
std::filesystem::path artefactFolder()
{
    const auto folder = zt::sourceDir() / "build" / "artefacts";
    std::filesystem::create_directories(folder);
    return folder;
}

class FormResourceTest : public qgl_test::ToolkitTest {
protected:
    void SetUp() override
    {
        ToolkitTest::SetUp();
        ASSERT_TRUE(resources.open(900, 900));
    }
    ResourceManager resources;
};

TEST_F(FormResourceTest, TheCompiledFormLoadsItsControls)
{
    Form form;
    form.setResourceManager(&resources);
    ASSERT_TRUE(form.loadResource(900));
    EXPECT_EQ(form.resourceId(), 900);
    EXPECT_EQ(form.width(), 240);
    EXPECT_EQ(form.height(), 120);
    EXPECT_TRUE(form.isResizable());
    EXPECT_EQ(form.resourceWidth(), 240);
    EXPECT_EQ(form.backgroundMode(), Form::kBackgroundColourAndPicture);
    EXPECT_EQ(form.backgroundColour(), 0xFF203040u);
    EXPECT_EQ(form.backgroundPictureId(), 353);
    // The control of a class nobody registered (id 4) is skipped.
    ASSERT_EQ(form.controls().size(), 4u);
    struct Expected {
        int32_t id;
        Rect rect;
        const char* text;
        int32_t font;
    };
    const Expected expected[] = {{3, {10, 10, 130, 30}, "First label", 1},
                                 {5, {10, 40, 230, 60}, "Kerning: AV To Wa", 1},
                                 {6, {150, 10, 230, 30}, "mono", 2},
                                 {7, {10, 70, 230, 90}, "Bad \xC3\x28 text", 1}};
    for (const Expected& e : expected) {
        auto* label = dynamic_cast<TestLabel*>(form.findControl(e.id));
        ASSERT_NE(label, nullptr) << e.id;
        EXPECT_EQ(label->typeName(), "TestLabel");
        EXPECT_EQ(label->rect(), e.rect);
        EXPECT_EQ(label->text(), e.text);
        EXPECT_EQ(label->fontId(), e.font);
    }
    EXPECT_EQ(form.findControl(4), nullptr);
    const Control* five = form.findControl(5);
    EXPECT_TRUE(five->takesFocus());
    EXPECT_EQ(five->cursorKind(), 10);
    EXPECT_EQ(five->anchor(), 0x12u);
    EXPECT_EQ(five->layer(), 2);
    EXPECT_EQ(form.findControl(3)->hintKey(), "TEST_FIRST_HINT");
    EXPECT_FALSE(form.findControl(6)->isEnabled());
    EXPECT_EQ(form.findControl(6)->drawLayer(), 6);
    // Opening acquires the controls' fonts.
    EXPECT_EQ(resources.fonts().useCount(1), 0u);
    form.open();
    EXPECT_EQ(resources.fonts().useCount(1), 3u);
    EXPECT_NE(static_cast<TestLabel*>(form.findControl(6))->font(), nullptr);
    form.close();
    EXPECT_EQ(resources.fonts().useCount(1), 0u);
}

TEST_F(FormResourceTest, AnotherFormVersionIsRefused)
{
    Form form;
    EXPECT_FALSE(form.loadResource(901));
    EXPECT_EQ(form.resourceId(), -1);
    EXPECT_TRUE(form.controls().empty());
    EXPECT_FALSE(form.loadResource(902)); // there is none
}

TEST_F(FormResourceTest, WriteResourceWritesWhatReadResourceRead)
{
    const auto compiled = compiledForm(900);
    Form form;
    ASSERT_TRUE(form.readResource(compiled));
    const auto bytes = written(form);
    Form again;
    ASSERT_TRUE(again.readResource(bytes));
    EXPECT_EQ(written(again), bytes);
    // What the compiler wrote, less the control nobody can read.
    EXPECT_LT(bytes.size(), compiled.size());
    // One control copied into another through a memory stream.
    QV::GP::MemoryStream stream;
    stream.memoryStorage().open(QV::GP::kModeWrite, 64, 2.0f);
    ASSERT_TRUE(form.findControl(5)->writeResource(stream));
    const uint64_t length = uint64_t(stream.memoryStorage().position());
    QV::GP::MemoryStream reading;
    reading.memoryStorage().openExternal(QV::GP::kModeRead, const_cast<uint8_t*>(stream.memoryStorage().data()), length);
    TestLabel copy;
    ASSERT_TRUE(copy.readResource(reading));
    EXPECT_EQ(copy.rect(), (Rect{10, 40, 230, 60}));
    EXPECT_EQ(copy.text(), "Kerning: AV To Wa");
    EXPECT_EQ(copy.anchor(), 0x12u);
}

// The offsets of the parts of a compiled form, found by walking it.
struct Layout {
    std::size_t controlsStart = 0;
    std::vector<std::size_t> controlStart; // each control's class name
    std::vector<std::size_t> bodyStart;    // each control's record (after its length)
};

Layout walk(std::span<const uint8_t> bytes)
{
    auto u32 = [&](std::size_t at) {
        return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
               uint32_t(bytes[at + 3]) << 24;
    };
    Layout layout;
    std::size_t at = 4 + 8;
    at += bytes[at] ? 9 : 1;
    at += 1 + 4 + 4;
    const uint32_t count = u32(at);
    at += 4;
    layout.controlsStart = at;
    for (uint32_t i = 0; i < count; ++i) {
        layout.controlStart.push_back(at);
        at += 4 + u32(at);
        const uint32_t length = u32(at);
        at += 4;
        layout.bodyStart.push_back(at);
        at += length;
    }
    return layout;
}

std::vector<int32_t> idsOf(const Form& form)
{
    std::vector<int32_t> ids;
    for (const auto& control : form.controls())
        ids.push_back(control->id());
    return ids;
}

// A list read from a record has the view of its rectangle once it is on
// its form, as one placed by setRect: its rows have room to show.
TEST_F(FormResourceTest, AListReadFromARecordViewsItsWholeRectangle)
{
    registerControlFactory(ListControl::className(), &ListControl::create);
    Form made;
    made.setSize(200, 120);
    std::unique_ptr<Control> control = createControl(ListControl::className());
    auto* list = dynamic_cast<ListControl*>(control.get());
    ASSERT_NE(list, nullptr);
    list->setId(8);
    list->setRect({10, 10, 190, 110});
    list->setColumnCount(1);
    const Rect placed = list->clientRect();
    made.addControl(std::move(control));
    const std::vector<uint8_t> bytes = written(made);

    Form read;
    read.setResourceManager(&resources);
    ASSERT_TRUE(read.readResource(bytes));
    read.open();
    ASSERT_EQ(read.controls().size(), 1u);
    auto* again = dynamic_cast<ListControl*>(read.findControl(8));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->rect(), (Rect{10, 10, 190, 110}));
    EXPECT_EQ(again->clientRect(), placed);
    EXPECT_GT(again->clientRect().width(), 150);
}

TEST_F(FormResourceTest, DamagedRecordsLoadTheSoundControls)
{
    const auto compiled = compiledForm(900);
    const std::vector<uint8_t> whole(compiled.begin(), compiled.end());
    const Layout layout = walk(whole);
    ASSERT_EQ(layout.controlStart.size(), 5u);
    auto put32 = [](std::vector<uint8_t>& b, std::size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + std::size_t(i)] = uint8_t(v >> (8 * i));
    };
    // Each case is read from an exactly sized heap copy: a read past it is
    // an ASan report.
    auto load = [](const std::vector<uint8_t>& bytes) {
        auto exact = std::make_unique<uint8_t[]>(bytes.size());
        std::copy(bytes.begin(), bytes.end(), exact.get());
        auto form = std::make_unique<Form>();
        const bool ok = form->readResource({exact.get(), bytes.size()});
        return std::make_pair(ok, idsOf(*form));
    };

    // The second label's control part cut short inside: that label goes.
    {
        auto bytes = whole;
        const std::size_t part = layout.bodyStart[2];
        put32(bytes, part + 8, 10); // CTRL length 10: the fields do not fit
        const auto [ok, ids] = load(bytes);
        EXPECT_TRUE(ok);
        EXPECT_EQ(ids, (std::vector<int32_t>{3, 6, 7}));
    }
    // A part's length running past the control's record.
    {
        auto bytes = whole;
        put32(bytes, layout.bodyStart[0] + 8, 0x7FFFFFFF);
        const auto [ok, ids] = load(bytes);
        EXPECT_TRUE(ok);
        EXPECT_EQ(ids, (std::vector<int32_t>{5, 6, 7}));
    }
    // A control length past the form: it and everything after it are left out.
    {
        auto bytes = whole;
        put32(bytes, layout.bodyStart[3] - 4, 0x10000);
        const auto [ok, ids] = load(bytes);
        EXPECT_TRUE(ok);
        EXPECT_EQ(ids, (std::vector<int32_t>{3, 5}));
    }
    // A class name longer than the form.
    {
        auto bytes = whole;
        put32(bytes, layout.controlStart[1], 0xFFFFFFF0u);
        const auto [ok, ids] = load(bytes);
        EXPECT_TRUE(ok);
        EXPECT_EQ(ids, (std::vector<int32_t>{3}));
    }
    // A count far above what is there, and the record cut at every length.
    {
        auto bytes = whole;
        put32(bytes, layout.controlsStart - 4, 0xFFFFFFFFu);
        EXPECT_EQ(load(bytes).second, (std::vector<int32_t>{3, 5, 6, 7}));
        for (std::size_t cut = 0; cut < whole.size(); ++cut) {
            const std::vector<uint8_t> prefix(whole.begin(), whole.begin() + std::ptrdiff_t(cut));
            const auto [ok, ids] = load(prefix);
            EXPECT_EQ(ok, cut >= layout.controlsStart) << cut;
            EXPECT_LE(ids.size(), 4u);
        }
    }
}

// Sizes and rectangles of a resource at the ends of the integer range: the
// anchors and the sizes saturate (UBSan watches).
TEST_F(FormResourceTest, ExtremeSizesFromTheRecordSaturate)
{
    const auto compiled = compiledForm(900);
    std::vector<uint8_t> bytes(compiled.begin(), compiled.end());
    auto put32 = [&](std::size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes[at + std::size_t(i)] = uint8_t(v >> (8 * i));
    };
    put32(4, 0x80000000u); // width INT32_MIN
    const Layout layout = walk(bytes);
    const std::size_t rect = layout.bodyStart[2] + 12 + 4; // control 5's rectangle
    put32(rect, 0);
    put32(rect + 8, 0x7FFFFFFFu); // as wide as 32 bits hold
    Form form;
    ASSERT_TRUE(form.readResource(bytes));
    Control* five = form.findControl(5);
    ASSERT_NE(five, nullptr);
    EXPECT_EQ(five->width(), INT32_MAX);
    form.setSize(INT32_MAX, 100); // anchor 0x12: stretch right, move down
    EXPECT_EQ(five->rect().right, INT32_MAX);
    form.setSize(INT32_MIN, 100);
    EXPECT_EQ(five->rect().right, INT32_MIN);
    QV::UIA::Picture picture;
    ASSERT_TRUE(picture.resize(16, 16, true));
    form.draw(picture);
}

// Found by fuzzing (form_resource): a list whose rectangle's edges lie
// further apart than 32 bits can hold is refused with the form's other
// controls read; one at the end of the range is read, laid out, drawn and
// clicked without its margins and bars wrapping (UBSan watches).
TEST_F(FormResourceTest, AControlWhoseRectangleCannotBeLaidOutIsRefused)
{
    struct Case {
        Rect rect;
        bool read;
    };
    const Case cases[] = {
        {{INT32_MAX, 0, INT32_MIN, 80}, false}, // the width below the range
        {{0, INT32_MIN, 80, INT32_MAX}, false}, // the height above it
        {{INT32_MAX - 1, 0, INT32_MAX, 80}, true},
        {{INT32_MIN, INT32_MIN, -1, -1}, true}, // the widest that fits
        {{-5, -5, INT32_MAX - 9, 3}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::vector<int32_t>{c.rect.left, c.rect.top, c.rect.right, c.rect.bottom}));
        Form source;
        source.setSize(64, 64);
        qgl_test::addLabel(source, 3, {0, 0, 20, 20})->setTypeName("TestLabel");
        auto list = std::make_unique<ListControl2>();
        list->setId(9);
        list->setRect(c.rect);
        list->setColumnCount(1);
        list->setHeaderText(0, "Name", 60);
        list->setTypeName("List2");
        source.addControl(std::move(list));
        const std::vector<uint8_t> bytes = written(source);

        Form form;
        ASSERT_TRUE(form.readResource(bytes));
        EXPECT_NE(form.findControl(3), nullptr);
        auto* read = dynamic_cast<ListControl2*>(form.findControl(9));
        EXPECT_EQ(read != nullptr, c.read);
        form.open();
        // Laid out at another size, drawn and clicked, as a window would.
        form.setSize(form.width() / 2 + 17, form.height() / 2 - 3);
        QV::UIA::Picture picture;
        ASSERT_TRUE(picture.resize(64, 64, true));
        form.draw(picture);
        for (int32_t action : {QV::UIA::kMousePress, QV::UIA::kMouseRelease}) {
            QV::UIA::MouseButtonEventData press{5, 5, 0, 1, action};
            form.handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&press));
        }
        if (read) {
            const Rect client = read->clientRect();
            EXPECT_EQ(read->viewRect(), read->rect());
            EXPECT_LE(client.left, client.right);
            EXPECT_LE(client.top, client.bottom);
            EXPECT_GE(client.left, read->rect().left) << "the margins move inwards";
            EXPECT_GE(client.top, read->rect().top);
        }
        form.close();
    }
}

// The compiled form drawn off-screen, kept as an artefact; a label whose
// text is not UTF-8 is left out while the others draw.
TEST_F(FormResourceTest, TheFormDrawsOffScreen)
{
    Form form;
    form.setResourceManager(&resources);
    ASSERT_TRUE(form.loadResource(900));
    form.open();
    QV::UIA::Picture picture;
    ASSERT_TRUE(picture.resize(260, 140, true));
    picture.fill(0xFF000000);
    form.setPosition(10, 10);
    form.draw(picture);
    EXPECT_FALSE(picture.clipActive());
    EXPECT_EQ(picture.originX(), 0);
    // Outside the form: untouched. The panel's frame and centre inside it.
    EXPECT_EQ(picture.at(5, 5), 0xFF000000u);
    EXPECT_EQ(picture.at(11, 11), 0xFF7090A0u);
    EXPECT_EQ(picture.at(10 + 120, 10 + 100), 0xFF243635u);
    // The labels' frames and texts.
    EXPECT_EQ(picture.at(10 + 10, 10 + 10), 0xFF8090A0u);
    EXPECT_EQ(picture.at(10 + 150, 10 + 10), 0xFF505050u); // disabled frame
    // Pixels of the text box that are not the panel's centre.
    auto inkIn = [&](const Rect& r) {
        int count = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                count += picture.at(x + 10, y + 10) != 0xFF243635u ? 1 : 0;
        return count;
    };
    EXPECT_GT(inkIn({14, 13, 126, 28}), 60);
    EXPECT_GT(inkIn({14, 43, 226, 58}), 80);
    EXPECT_GT(inkIn({154, 13, 226, 28}), 10);
    EXPECT_EQ(inkIn({14, 73, 226, 88}), 0); // the bad text drew nothing
    // Two-level text is the colour or nothing.
    for (int y = 13; y < 28; ++y)
        for (int x = 154; x < 226; ++x) {
            const uint32_t p = picture.at(x + 10, y + 10);
            ASSERT_TRUE(p == 0xFF243635u || p == 0xFF20FF20u) << std::hex << p;
        }
    EXPECT_EQ(picture.at(10 + 10, 10 + 70), 0xFF8090A0u); // but its frame did, before the text threw

    // Keep it: the pixels as PNG, written by Pillow.
    const auto folder = artefactFolder();
    zt::TempDir work;
    std::vector<uint8_t> rgba;
    for (int i = 0; i < picture.width() * picture.height(); ++i) {
        const uint32_t p = picture.pixels()[i];
        rgba.insert(rgba.end(), {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p), uint8_t(p >> 24)});
    }
    zt::writeFile(work / "pixels.raw", rgba);
    const auto png = folder / "toolkit_test_form.png";
    const auto result = zt::runCommand(qgl_test::python() +
                                       " -c \"import sys\nfrom PIL import Image\n"
                                       "Image.frombytes('RGBA', (260, 140), open(sys.argv[1], 'rb').read())"
                                       ".save(sys.argv[2])\" '" +
                                       (work / "pixels.raw").string() + "' '" + png.string() + "'");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_TRUE(std::filesystem::exists(png));
}

TEST_F(FormResourceTest, TheProgramsStepButtonsCountAQuickSecondClick)
{
    // The window layer makes the second of two quick clicks a double-click;
    // a button that steps through files, zones, programs or values must
    // take it as a click, or every second step of a quick run is lost.
    struct Case {
        int32_t form;
        int32_t controls[4];
    };
    const Case cases[] = {
        {134, {40, 41}},         // the large instrument header's previous and next file
        {148, {40, 41}},         // the small instrument header's
        {114, {40, 41}},         // the large bank header's previous and next program
        {153, {40, 41}},         // the small bank header's
        {6, {2, 4}},             // the multi bar's previous and next multi file
        {101, {8, 14}},          // the multi bar's previous and next edited instrument
        {81, {40, 41}},          // the snapshot bar's previous and next snapshot
        {33, {40, 41}},          // the mapping editor's previous and next sample file
        {34, {43, 46}},          // the wave editor's previous and next zone
        {208, {16, 14, 31, 32}}, // the loop grid's tempo and width steps
        {209, {4, 5}},           // the cabinet steps
        {75, {44, 47}},          // the previous and next impulse file
        {175, {31, 33}},         // the output setup's previous and next channel
    };
    ResourceManager program;
    ASSERT_TRUE(program.open(1, 1));
    for (const Case& c : cases) {
        Form form;
        form.setResourceManager(&program);
        ASSERT_TRUE(form.loadResource(c.form)) << c.form;
        form.open();
        for (const int32_t id : c.controls) {
            if (id == 0)
                break;
            auto* button = dynamic_cast<SwitchControl*>(form.findControl(id));
            ASSERT_NE(button, nullptr) << "form " << c.form << ", control " << id;
            qgl_test::Recorder heard;
            button->addListener(&heard);
            const Rect r = button->rect();
            for (const int32_t press : {QV::UIA::kMousePress, QV::UIA::kMouseDoubleClick}) {
                for (const int32_t action : {press, int32_t(QV::UIA::kMouseRelease)}) {
                    QV::UIA::MouseButtonEventData m{(r.left + r.right) / 2, (r.top + r.bottom) / 2, 0, 1, action};
                    button->handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&m));
                }
            }
            EXPECT_EQ(std::count(heard.codes.begin(), heard.codes.end(), kValueChangedEvent), 2)
                << "form " << c.form << ", control " << id;
            button->removeListener(&heard);
        }
        form.close();
    }
}

// A switch that turns itself on and off takes both clicks of a quick pair,
// the second of which the window layer makes a double-click: two clicks on
// "Tracking", "Group Solo" or a script's switch leave it as it was.
TEST_F(FormResourceTest, EveryToggleOfTheProgramsFormsTakesBothClicksOfADoubleClick)
{
    ResourceManager program;
    ASSERT_TRUE(program.open(1, 1));
    const auto press = [](SwitchControl& button, int32_t action) {
        const Rect r = button.rect();
        QV::UIA::MouseButtonEventData m{(r.left + r.right) / 2, (r.top + r.bottom) / 2, 0, 1, action};
        button.handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&m));
    };
    int32_t checked = 0;
    for (const platform::ResourceName& name : platform::thisModule().names("FRM")) {
        if (!name.isId() || name.id() >= 900)
            continue; // the tests' own forms
        Form form;
        form.setResourceManager(&program);
        ASSERT_TRUE(form.loadResource(name.id())) << name.id();
        form.open();
        for (const std::unique_ptr<Control>& control : form.controls()) {
            auto* button = dynamic_cast<SwitchControl*>(control.get());
            if (!button || !button->toggles() || button->mode() != SwitchControl::kModeNormal ||
                !button->isEnabled() || button->rect().isEmpty())
                continue;
            qgl_test::Recorder heard;
            button->addListener(&heard);
            const int32_t before = button->value();
            for (const int32_t first : {QV::UIA::kMousePress, QV::UIA::kMouseDoubleClick}) {
                press(*button, first);
                press(*button, QV::UIA::kMouseRelease);
            }
            EXPECT_EQ(button->value(), before) << "form " << name.id() << ", control " << button->id();
            EXPECT_EQ(std::count(heard.codes.begin(), heard.codes.end(), kValueChangedEvent), 2)
                << "form " << name.id() << ", control " << button->id();
            button->removeListener(&heard);
            ++checked;
        }
        form.close();
    }
    EXPECT_GT(checked, 100) << "the toggles were clicked";
}

} // namespace
