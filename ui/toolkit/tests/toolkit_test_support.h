/*
 * Starts the toolkit before a test and stops it after, and supplies a label control through which
 * tests can follow events, fonts and resource parts. The label keeps a font reference that is set
 * from its form's font manager on attaching and released to it on detaching. Reading and writing
 * both go through Control first and then the label's own part, in the same field order, so a
 * written label can be read back. The label is registered after the start, because the factory
 * tables are emptied at exit.
 */
#pragma once
// What the toolkit tests share: the toolkit started around each test, the
// Debian python3 (with Pillow and the FreeType binding), and TestLabel, the
// tests' own control class: a text in a font drawn in a colour, with its
// part "TEXT" (string text, i32 font id, u32 colour) after the control
// part.

#include "ui/toolkit/control.h"
#include "ui/toolkit/factories.h"
#include "ui/toolkit/font.h"
#include "ui/toolkit/font_manager.h"
#include "ui/toolkit/form.h"
#include "ui/toolkit/resource_part.h"
#include "ui/toolkit/toolkit.h"

#include "ui/window/picture.h"

#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace qgl_test {

inline std::string python()
{
    return std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
}

inline const char* kSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline const char* kMono = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

class TestLabel : public QV::QGL::Control {
public:
    static const uint32_t kTextTag;

    static QV::QGL::Control* create() { return new TestLabel; }

    const std::string& text() const noexcept { return text_; }
    void setText(std::string text)
    {
        if (text == text_)
            return;
        text_ = std::move(text);
        invalidate();
    }
    int32_t fontId() const noexcept { return font_.id(); }
    void setFontId(int32_t id)
    {
        // Without a form the id is set with no font manager and size variant 0; attach() then sets
        // it again with the form's own. A repaint is asked for only when set() answers true.
        if (font_.set(id, form() ? form()->fontManager() : nullptr, form() ? form()->sizeVariant() : 0))
            invalidate();
    }
    QV::QGL::Font* font() const noexcept { return font_.get(); }
    uint32_t colour() const noexcept { return colour_; }

    void attach(QV::QGL::Form& form) override
    {
        Control::attach(form);
        font_.set(font_.id(), form.fontManager(), form.sizeVariant());
    }
    void detach() override
    {
        // The release needs the form's font manager, so it comes before the base class detaches
        // the control.
        if (form())
            font_.release(form()->fontManager());
        Control::detach();
    }
    void draw(QV::UIA::Picture& picture) override
    {
        const QV::GP::Rect& r = rect();
        picture.drawRect(r.left, r.top, width(), height(), isEnabled() ? 0xFF8090A0 : 0xFF505050);
        // Without a TrueType font only the frame is drawn. The text is inset by 4 pixels on the
        // left and right, so a label 100 wide gives it 92.
        if (QV::QGL::Font* f = font_.get(); f && f->trueType())
            f->trueType()->drawText(picture, r.left + 4, r.top + 3, width() - 8, height() - 4, colour_, text_,
                                    f->rendering() != QV::QGL::Font::kRenderTwoLevels);
    }
    bool handleEvent(int32_t code, intptr_t data) override
    {
        // Recorded before it is handled, so events the label refuses are in the list as well.
        events.push_back(code);
        // Code 1000 is answered from acceptsPresses and does not reach Control, which lets a test
        // choose the reply.
        return code == 1000 ? acceptsPresses : Control::handleEvent(code, data);
    }
    bool readResource(QV::GP::Stream& stream) override
    {
        if (!Control::readResource(stream))
            return false;
        QV::QGL::ResourcePartReader part;
        if (!part.open(stream, kTextTag, 1))
            return false;
        // The fields go into locals and are taken over only after good(), so a broken part leaves
        // the label's own text, font and colour as they were.
        std::string text = part.data().readString();
        const int32_t fontId = part.data().readInt32();
        const uint32_t colour = part.data().readUInt32();
        if (!part.good())
            return false;
        text_ = std::move(text);
        setFontId(fontId);
        colour_ = colour;
        return true;
    }
    bool writeResource(QV::GP::Stream& stream) const override
    {
        if (!Control::writeResource(stream))
            return false;
        QV::QGL::ResourcePartWriter part(stream, kTextTag, 1);
        part.data().writeString(text_);
        part.data().writeInt32(font_.id());
        part.data().writeUInt32(colour_);
        return part.finish();
    }

    std::vector<int32_t> events;
    bool acceptsPresses = true;

private:
    std::string text_;
    QV::QGL::DETAIL::FontRef font_;
    uint32_t colour_ = 0xFFFFFFFF;
};

// Inline, so that several test sources can include this header and still share one definition.
inline const uint32_t TestLabel::kTextTag = QV::QGL::partTag("TEXT");

// A TestLabel added to a form at a rectangle and layer.
inline TestLabel* addLabel(QV::QGL::Form& form, int32_t id, const QV::GP::Rect& rect, int32_t layer = 0)
{
    auto label = std::make_unique<TestLabel>();
    label->setId(id);
    label->setRect(rect);
    label->setLayer(layer);
    // The form owns the label from here on; the returned pointer is for the test's use only.
    return static_cast<TestLabel*>(form.addControl(std::move(label)));
}

// The toolkit started (and TestLabel registered) for each test.
class ToolkitTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QV::QGL::initToolkit(QV::QGL::kInterfaceVersion, QV::QGL::kBuildWord));
        QV::QGL::registerControlFactory("TestLabel", &TestLabel::create);
    }
    void TearDown() override { QV::QGL::exitToolkit(); }
};

} // namespace qgl_test
