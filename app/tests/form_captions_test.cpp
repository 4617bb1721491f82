// Every caption the program ships in its forms, read with the program's own
// classes (the button menus and state switches of its controls library, not
// only the toolkit's labels and switches) and its own fonts: a caption wider
// than its control less the control's text insets is drawn cut.
#include "app_test_support.h"

#include "platform/resources/resources.h"

#include "ui/toolkit/font.h"
#include "ui/toolkit/form.h"
#include "ui/toolkit/label_control.h"
#include "ui/toolkit/switch_control.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

class FormCaptionsTest : public apptest::FormManagerTest {};

// The caption of a label or a switch (a button menu is one) and its font;
// nulls for any other control.
struct Caption {
    const QV::QGL::DETAIL::TextItem* item = nullptr;
    const QV::QGL::Font* font = nullptr;
};

Caption captionOf(const QV::QGL::Control& control)
{
    if (const auto* label = dynamic_cast<const QV::QGL::LabelControl*>(&control))
        return {&label->textItem(), label->font()};
    if (const auto* button = dynamic_cast<const QV::QGL::SwitchControl*>(&control))
        return {&button->textItem(), button->font()};
    return {};
}

// Controls no user sees: the engine page hides its bounce switch when it
// builds.
bool neverShown(int32_t form, int32_t control) { return form == 123 && control == 1002; }

TEST_F(FormCaptionsTest, EveryCaptionOfTheProgramsFormsFitsItsControlInTheProgramsFonts)
{
    std::ostringstream cut;
    int32_t checked = 0;
    int32_t menus = 0;
    for (const platform::ResourceName& name : platform::thisModule().names("FRM")) {
        // The test program's own forms (30000 and above) are not shipped.
        if (!name.isId() || name.id() >= 30000)
            continue;
        QV::QGL::Form form;
        form.setResourceManager(&resources);
        ASSERT_TRUE(form.loadResource(name.id())) << name.id();
        form.open();
        for (const std::unique_ptr<QV::QGL::Control>& control : form.controls()) {
            const Caption caption = captionOf(*control);
            if (!caption.item || caption.item->text.empty() || !caption.font || control->rect().isEmpty() ||
                neverShown(name.id(), control->id()))
                continue;
            ++checked;
            if (control->typeName() == "ButtonMenuControlWrapper")
                ++menus;
            const auto& insets = caption.item->insets;
            const int32_t room = control->rect().width() - insets[0] - insets[1];
            const int32_t width = caption.item->width(caption.font);
            if (width > room)
                cut << "form " << name.id() << ", " << control->typeName() << ' ' << control->id() << ": \""
                    << caption.item->text << "\" is " << width << " px in " << room << " px\n";
        }
        form.close();
    }
    EXPECT_GT(checked, 1000) << "the captions were measured";
    EXPECT_GT(menus, 50) << "the program's button menus were built and measured";
    EXPECT_EQ(cut.str(), "");
}

} // namespace
