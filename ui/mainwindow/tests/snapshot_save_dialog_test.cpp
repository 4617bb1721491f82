// The snapshot save dialog run modally from its form resource against a
// real snapshot folder, scripted by typing and clicks: which buttons each
// name leaves usable, the sticky replace button, the extension always
// appended, names that would leave the folder or not fit a file name, the
// results, the folder created with its parents and one that cannot be.
// Kept as screenshots.
#include "ui/mainwindow/snapshot_save_dialog.h"

#include "ui/mainwindow/tests/resource_dialog_test.h"

#include "testsupport/path_test_support.h"
#include "testsupport/test_support.h"

#include "ui/toolkit/label_control.h"
#include "ui/toolkit/switch_control.h"
#include "ui/toolkit/text_edit_control.h"

#include "ui/window/key_codes.h"
#include "ui/window/picture.h"
#include "ui/window/window_events.h"

#include <fstream>
#include <vector>

namespace {

namespace fs = std::filesystem;
using State = SnapshotSaveDialog::NameState;

class SnapshotSaveDialogTest : public apptest::ResourceDialogTest {
protected:
    void SetUp() override
    {
        ResourceDialogTest::SetUp();
        fs::create_directories(temp / "Lib/Piano");
        std::ofstream(temp / "Lib/Piano/Bright.zqsn") << "x";
    }
    SnapshotSaveContext context(const fs::path& relative, const std::string& name = "")
    {
        SnapshotSaveContext c;
        c.hasFolder = true;
        c.folder = diskPath(temp / relative);
        c.folder.markAsFolder();
        c.suggestedName = name;
        return c;
    }
    // Types the name as an entry the user starts with a click in the field
    // and ends: the edit tells its listeners.
    static void type(SnapshotSaveDialog& dialog, const std::string& text)
    {
        auto* edit = dialog.control<QV::QGL::TextEditControl>(SnapshotSaveDialog::kNameId, "TextEdit");
        ASSERT_NE(edit, nullptr);
        press(dialog, SnapshotSaveDialog::kNameId);
        ASSERT_TRUE(edit->isEditing());
        edit->setTextString(text);
        edit->handleEvent(QV::QGL::kEndEntryEvent, 0);
    }
    // "SRV": save, replace usable; replace visible. Lower case when not.
    static std::string buttons(SnapshotSaveDialog& dialog)
    {
        auto* save = dialog.control<QV::QGL::SwitchControl>(SnapshotSaveDialog::kSaveId, "Switch");
        auto* replace = dialog.control<QV::QGL::SwitchControl>(SnapshotSaveDialog::kReplaceId, "Switch");
        auto* cancel = dialog.control<QV::QGL::SwitchControl>(SnapshotSaveDialog::kCancelId, "Switch");
        if (!save || !replace || !cancel)
            return "missing";
        std::string out;
        out += save->isEnabled() ? 'S' : 's';
        out += replace->isEnabled() ? 'R' : 'r';
        out += replace->isVisible() ? 'V' : 'v';
        out += cancel->isEnabled() ? 'C' : 'c';
        return out;
    }
    static std::string message(SnapshotSaveDialog& dialog)
    {
        auto* line = dialog.control<QV::QGL::LabelControl>(SnapshotSaveDialog::kMessageId, "Label");
        return line ? line->text() : "missing";
    }
    static int32_t savePicture(SnapshotSaveDialog& dialog)
    {
        auto* save = dialog.control<QV::QGL::SwitchControl>(SnapshotSaveDialog::kSaveId, "Switch");
        return save ? save->pictureId() : -1;
    }

    zt::TempDir temp;
};

// One dialog typed through a sequence of names: each row what the buttons,
// the message and the save picture show after it.
TEST_F(SnapshotSaveDialogTest, EachNameLeavesTheButtonsItShould)
{
    SnapshotSaveDialog shown(&resources, context("Lib/Piano"));
    const char* const sorry = "Please enter a name for your snapshot.";
    const char* const outside = "A snapshot name may not hold \"/\" or \"\\\" nor start with \".\".";
    const char* const tooLong = "The snapshot name is too long for a file name.";
    const std::string longest(250, 'a'), tooLongName(251, 'a');
    EXPECT_EQ(shown.state(), State::empty);
    EXPECT_EQ(buttons(shown), "srvC") << "an empty name: only cancel";
    const struct {
        const char* name;
        State state;
        const char* buttons;
        std::string message;
        int32_t picture;
    } steps[] = {
        {"Soft", State::fresh, "SrvC", sorry, SnapshotSaveDialog::kSavePicture},
        {"Bright", State::exists, "sRVC", "A file with the name 'Bright' already exists.",
         SnapshotSaveDialog::kSavePicture},
        // Replace stays in sight, disabled, once an existing name was typed.
        {"Brighter", State::fresh, "SrVC", sorry, SnapshotSaveDialog::kSaveNewPicture},
        {"", State::empty, "srVC", sorry, SnapshotSaveDialog::kSaveNewPicture},
        // Blanks alone name nothing; blanks around a name belong to it.
        {"   ", State::empty, "srVC", sorry, SnapshotSaveDialog::kSaveNewPicture},
        {" \t ", State::empty, "srVC", sorry, SnapshotSaveDialog::kSaveNewPicture},
        {" Soft ", State::fresh, "SrVC", sorry, SnapshotSaveDialog::kSaveNewPicture},
        {"../Bright", State::empty, "srVC", outside, SnapshotSaveDialog::kSaveNewPicture},
        {"sub/x", State::empty, "srVC", outside, SnapshotSaveDialog::kSaveNewPicture},
        {"a\\b", State::empty, "srVC", outside, SnapshotSaveDialog::kSaveNewPicture},
        {".hidden", State::empty, "srVC", outside, SnapshotSaveDialog::kSaveNewPicture},
        // A file name holds at most 255 bytes, the extension's five with it.
        {longest.c_str(), State::fresh, "SrVC", sorry, SnapshotSaveDialog::kSaveNewPicture},
        {tooLongName.c_str(), State::empty, "srVC", tooLong, SnapshotSaveDialog::kSaveNewPicture},
        // The extension is appended to what was typed, even "zqsn".
        {"Bright.zqsn", State::fresh, "SrVC", sorry, SnapshotSaveDialog::kSaveNewPicture},
    };
    // The steps up to "Brighter", then its screenshot once painted, then
    // the rest.
    const auto run = [&](ResourceFormDialog& running, std::size_t from, std::size_t to) {
        auto& dialog = static_cast<SnapshotSaveDialog&>(running);
        for (std::size_t i = from; i < to; ++i) {
            const auto& step = steps[i];
            SCOPED_TRACE(step.name);
            type(dialog, step.name);
            EXPECT_EQ(dialog.state(), step.state);
            EXPECT_EQ(buttons(dialog), step.buttons);
            EXPECT_EQ(message(dialog), step.message);
            EXPECT_EQ(savePicture(dialog), step.picture);
        }
    };
    const std::size_t count = std::size(steps);
    Script script;
    script.then([&](ResourceFormDialog& running) { run(running, 0, 3); });
    script.then([&](ResourceFormDialog& running) {
        screenshot("snapshot_save_dialog_new_name.png");
        run(running, 3, count);
        running.finish(SnapshotSaveDialog::kCancel);
    });
    ASSERT_TRUE(shown.runModal(nullptr, "Snapshot Saving", true));
    EXPECT_TRUE(script.done());
    EXPECT_EQ(shown.file(), diskPath(temp / "Lib/Piano/Bright.zqsn.zqsn"));
}

TEST_F(SnapshotSaveDialogTest, TheButtonsGiveTheirResultsAndClosingTheWindowCancels)
{
    const struct {
        const char* name;
        int32_t button; // 0: close the window
        int32_t choice;
        const char* file;
    } cases[] = {
        {"Soft", SnapshotSaveDialog::kSaveId, SnapshotSaveDialog::kSave, "Lib/Piano/Soft.zqsn"},
        {"Bright", SnapshotSaveDialog::kReplaceId, SnapshotSaveDialog::kReplace, "Lib/Piano/Bright.zqsn"},
        {"Soft", SnapshotSaveDialog::kCancelId, SnapshotSaveDialog::kCancel, nullptr},
        {"Soft", 0, SnapshotSaveDialog::kCancel, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        Script script;
        std::string title, shownName;
        script.then([&](ResourceFormDialog& shown) {
            title = titleOf(shown);
            shownName = static_cast<SnapshotSaveDialog&>(shown).name();
            if (c.button == SnapshotSaveDialog::kReplaceId)
                screenshot("snapshot_save_dialog_replace.png");
            if (c.button)
                press(shown, c.button);
            else
                closeByWindow(shown);
        });
        BPath file;
        EXPECT_EQ(askSnapshotName(&resources, nullptr, context("Lib/Piano", c.name), file), c.choice);
        EXPECT_TRUE(script.done());
        EXPECT_EQ(title, "Snapshot Saving");
        EXPECT_EQ(shownName, c.name) << "the suggested name starts the edit";
        EXPECT_EQ(file, c.file ? diskPath(temp / c.file) : BPath());
    }
    EXPECT_FALSE(fs::exists(temp / "Lib/Piano/Soft.zqsn")) << "the dialog writes nothing";
}

// The user's way: a click in the empty field, the name typed character by
// character as the window delivers text, then a click on "Save". The name
// is checked as it is typed: "Save" is usable as soon as the running entry
// holds a new name, and an existing name offers replace before the entry
// ends. The click ends the entry first and then reaches the button.
TEST_F(SnapshotSaveDialogTest, AClickOnSaveWhileTheNameIsStillBeingTypedSavesIt)
{
    Script script;
    std::vector<std::string> seen;
    std::string existing;
    script.then([&](ResourceFormDialog& shown) {
        auto& dialog = static_cast<SnapshotSaveDialog&>(shown);
        auto* edit = dialog.control<QV::QGL::TextEditControl>(SnapshotSaveDialog::kNameId, "TextEdit");
        ASSERT_NE(edit, nullptr);
        press(dialog, SnapshotSaveDialog::kNameId);
        ASSERT_TRUE(edit->isEditing());
        seen.push_back(buttons(dialog));
        for (const char* typed : {"B", "r", "i", "g", "h", "t"}) {
            edit->handleEvent(QV::UIA::kTextEvent, reinterpret_cast<intptr_t>(typed));
            seen.push_back(buttons(dialog));
        }
        ASSERT_TRUE(edit->isEditing()) << "still typing";
        existing = message(dialog);
        // Backspace over the whole name, then "Soft".
        for (int32_t i = 0; i < 6; ++i) {
            QV::UIA::KeyEventData back{QV::UIA::KeyCode::BkSp, -1, true};
            edit->handleEvent(QV::UIA::kKeyDownEvent, reinterpret_cast<intptr_t>(&back));
        }
        seen.push_back(buttons(dialog));
        for (const char* typed : {"S", "o", "f", "t"})
            edit->handleEvent(QV::UIA::kTextEvent, reinterpret_cast<intptr_t>(typed));
        seen.push_back(buttons(dialog));
        press(dialog, SnapshotSaveDialog::kSaveId);
    });
    // Reached only when the click did not end the dialog.
    bool stillOpen = false;
    script.then([&](ResourceFormDialog& shown) {
        stillOpen = true;
        shown.finish(SnapshotSaveDialog::kCancel);
    });
    BPath file;
    EXPECT_EQ(askSnapshotName(&resources, nullptr, context("Lib/Piano"), file), SnapshotSaveDialog::kSave);
    EXPECT_FALSE(stillOpen) << "the click on Save ended the dialog";
    // Empty, then B .. Brigh (new names), Bright (exists: replace only),
    // emptied (replace stays in sight), Soft.
    EXPECT_EQ(seen, (std::vector<std::string>{"srvC", "SrvC", "SrvC", "SrvC", "SrvC", "SrvC", "sRVC", "srVC",
                                              "SrVC"}));
    EXPECT_EQ(existing, "A file with the name 'Bright' already exists.");
    EXPECT_EQ(file, diskPath(temp / "Lib/Piano/Soft.zqsn"));
}

// The name field holds the keyboard as the dialog opens, the proposal
// selected: typed text replaces it without a click in the field.
TEST_F(SnapshotSaveDialogTest, TheNameTakesTheKeyboardAsTheDialogOpens)
{
    Script script;
    bool editing = false;
    std::string typedName;
    script.then([&](ResourceFormDialog& shown) {
        auto& dialog = static_cast<SnapshotSaveDialog&>(shown);
        auto* edit = dialog.control<QV::QGL::TextEditControl>(SnapshotSaveDialog::kNameId, "TextEdit");
        ASSERT_NE(edit, nullptr);
        editing = edit->isEditing();
        for (const char* typed : {"S", "o", "f", "t"})
            edit->handleEvent(QV::UIA::kTextEvent, reinterpret_cast<intptr_t>(typed));
        typedName = edit->editText();
        press(dialog, SnapshotSaveDialog::kSaveId);
    });
    BPath file;
    EXPECT_EQ(askSnapshotName(&resources, nullptr, context("Lib/Piano", "Bright"), file), SnapshotSaveDialog::kSave);
    EXPECT_TRUE(editing);
    EXPECT_EQ(typedName, "Soft");
    EXPECT_EQ(file, diskPath(temp / "Lib/Piano/Soft.zqsn"));
}

// Escape as the dialog opens, while the name it proposes is being typed
// over, cancels it in one press.
TEST_F(SnapshotSaveDialogTest, EscapeWhileTheProposedNameIsTypedCancelsAtOnce)
{
    Script script;
    bool editing = false;
    script.then([&](ResourceFormDialog& shown) {
        auto* edit = shown.control<QV::QGL::TextEditControl>(SnapshotSaveDialog::kNameId, "TextEdit");
        editing = edit && edit->isEditing();
        // The key as the window delivers it: the dialog's loop takes it.
        backend.messages().postMessage(shown.content()->getHandle(), platform::window::WM_KEYDOWN, 0x1B, 0);
    });
    bool stillOpen = false;
    script.then([&](ResourceFormDialog& shown) {
        stillOpen = true;
        shown.finish(SnapshotSaveDialog::kSave);
    });
    BPath file;
    EXPECT_EQ(askSnapshotName(&resources, nullptr, context("Lib/Piano", "Soft"), file), SnapshotSaveDialog::kCancel);
    EXPECT_TRUE(editing);
    EXPECT_FALSE(stillOpen) << "one Escape closed the dialog";
    EXPECT_EQ(file, BPath());
}

// Enter in the name saves a new name as Save does; on a name that exists
// it ends the entry and leaves the dialog open (replacing takes Replace),
// and an empty name, or one of blanks alone, saves nothing.
TEST_F(SnapshotSaveDialogTest, EnterInTheNameSavesANewNameOnly)
{
    struct Case {
        const char* typed;
        int32_t choice;
    };
    for (const Case c : {Case{"Soft", SnapshotSaveDialog::kSave}, Case{"Bright", SnapshotSaveDialog::kCancel},
                         Case{"", SnapshotSaveDialog::kCancel}, Case{"   ", SnapshotSaveDialog::kCancel}}) {
        SCOPED_TRACE(c.typed);
        Script script;
        bool stillOpen = false;
        bool editing = true;
        script.then([&](ResourceFormDialog& shown) {
            auto& dialog = static_cast<SnapshotSaveDialog&>(shown);
            auto* edit = dialog.control<QV::QGL::TextEditControl>(SnapshotSaveDialog::kNameId, "TextEdit");
            ASSERT_NE(edit, nullptr);
            ASSERT_TRUE(edit->isEditing());
            edit->setTextString(c.typed);
            QV::UIA::KeyEventData enter{QV::UIA::KeyCode::Enter, -1, true};
            edit->handleEvent(QV::UIA::kKeyDownEvent, reinterpret_cast<intptr_t>(&enter));
            editing = edit->isEditing();
        });
        script.then([&](ResourceFormDialog& shown) {
            stillOpen = true;
            shown.finish(SnapshotSaveDialog::kCancel);
        });
        BPath file;
        EXPECT_EQ(askSnapshotName(&resources, nullptr, context("Lib/Piano", "Bright"), file), c.choice);
        EXPECT_FALSE(editing) << "Enter ends the entry";
        EXPECT_EQ(stillOpen, c.choice != SnapshotSaveDialog::kSave);
        if (c.choice == SnapshotSaveDialog::kSave)
            EXPECT_EQ(file, diskPath(temp / "Lib/Piano/Soft.zqsn"));
    }
}

TEST_F(SnapshotSaveDialogTest, AMissingFolderIsCreatedWithItsParents)
{
    SnapshotSaveDialog dialog(&resources, context("New Lib/Organ/Snaps", "First"));
    EXPECT_TRUE(fs::is_directory(temp / "New Lib/Organ/Snaps"));
    EXPECT_EQ(dialog.state(), State::fresh);
    EXPECT_EQ(buttons(dialog), "SrvC");
}

// Replace kept in sight after a name that exists gave way to a new one
// takes no click: its caption fades with its plate, as Save's does, where
// it stayed as bright as on the usable button.
TEST_F(SnapshotSaveDialogTest, TheReplaceButtonLooksDisabledWhileItTakesNoClick)
{
    Script script;
    int32_t usable = 0, unusable = 0;
    script.then([&](ResourceFormDialog& shown) {
        auto& dialog = static_cast<SnapshotSaveDialog&>(shown);
        auto* replace = dialog.control<QV::QGL::SwitchControl>(SnapshotSaveDialog::kReplaceId, "Switch");
        ASSERT_NE(replace, nullptr);
        const QV::GP::Rect r = replace->rect();
        // How far the brightest or darkest pixel of the button lies from its
        // plate beside the caption.
        const auto contrast = [&] {
            QV::UIA::Picture picture;
            EXPECT_TRUE(picture.resize(dialog.form().width(), dialog.form().height(), true));
            dialog.form().draw(picture);
            const auto green = [&](int32_t x, int32_t y) { return int32_t((picture.at(x, y) >> 8) & 0xFFu); };
            const int32_t plate = green(r.left + 4, (r.top + r.bottom) / 2);
            int32_t most = 0;
            for (int32_t y = r.top + 3; y < r.bottom - 3; ++y)
                for (int32_t x = r.left + 3; x < r.right - 3; ++x)
                    most = std::max(most, std::abs(green(x, y) - plate));
            return most;
        };
        type(dialog, "Bright");
        ASSERT_EQ(buttons(dialog), "sRVC");
        usable = contrast();
        type(dialog, "Brighter");
        ASSERT_EQ(buttons(dialog), "SrVC");
        unusable = contrast();
        shown.finish(SnapshotSaveDialog::kCancel);
    });
    SnapshotSaveDialog dialog(&resources, context("Lib/Piano"));
    ASSERT_TRUE(dialog.runModal(nullptr, "Snapshot Saving", true));
    EXPECT_TRUE(script.done());
    EXPECT_GT(usable, 100) << "the usable caption stands out";
    EXPECT_LT(unusable, usable / 2) << "the caption fades";
    EXPECT_GT(unusable, 20) << "and can still be read";
}

// Without a folder, or one that cannot be made (a file stands in its
// way), the form keeps the resource's default name, nothing checked; the
// message line says why only Cancel is offered, as a save could write
// nothing.
TEST_F(SnapshotSaveDialogTest, WithoutAUsableFolderOnlyCancelIsOffered)
{
    std::ofstream(temp / "blocker") << "x";
    SnapshotSaveContext none;
    none.suggestedName = "First";
    for (const SnapshotSaveContext& c : {context("blocker/Snaps", "First"), none}) {
        SnapshotSaveDialog dialog(&resources, c);
        EXPECT_EQ(dialog.name(), "Snapshot Name");
        EXPECT_EQ(message(dialog), SnapshotSaveDialog::kNoFolderText);
        EXPECT_EQ(buttons(dialog), "srvC");
        EXPECT_EQ(savePicture(dialog), SnapshotSaveDialog::kSavePicture);
        EXPECT_EQ(dialog.file(), BPath());
    }
    EXPECT_FALSE(fs::is_directory(temp / "blocker"));
}

} // namespace
