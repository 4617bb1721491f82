// The script password, snapshot save and auto-mapping dialogs over the
// main window on a private Xvfb server, from the program's form resources
// with its classes: xwd reads back the dialog's background, its text
// field, for the snapshot dialog the replace button hidden for a new name
// and a name too long for a file or of blanks alone refused, and for the auto-mapping dialog a
// shown and a hidden role menu, a long token shortened inside its label,
// and Return applying while Escape closes. Keys typed on the server: Tab
// from the password to its retyping, a second Return replacing a snapshot.
// Kept as build/artefacts/x11_password_dialog.png,
// x11_password_dialog_tab.png, x11_snapshot_save_dialog.png,
// x11_snapshot_save_replace.png, x11_snapshot_save_too_long.png,
// x11_snapshot_save_blank_name.png,
// x11_auto_mapping_dialog.png and x11_auto_mapping_long_token.png; the
// undo list of a long history as x11_undo_list_scrolled.png.
#include "ui/mainwindow/tests/x11_dialog_test.h"

#include "app/option_dialogs.h"
#include "app/option_pages.h"
#include "app/tests/dialog_script.h"
#include "engine/files/undo_store.h"
#include "engine/model/engine.h"
#include "ui/toolkit/list_control.h"
#include "ui/mainwindow/auto_mapping_dialog.h"
#include "ui/mainwindow/password_dialog.h"
#include "ui/mainwindow/snapshot_save_dialog.h"
#include "ui/toolkit/label_control.h"

#include "testsupport/path_test_support.h"
#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>

namespace {

class X11SmallDialogsTest : public apptest::X11DialogTest {
protected:
    // Ends the dialog with `result` once `deadline` has passed: reached only
    // while the keys sent before have not ended it.
    static void cancelAt(apptest::DialogScript<ResourceFormDialog>& script,
                         std::chrono::steady_clock::time_point deadline, int32_t result)
    {
        script.then([&script, deadline, result](ResourceFormDialog& dialog) {
            if (std::chrono::steady_clock::now() < deadline)
                cancelAt(script, deadline, result);
            else
                dialog.finish(result);
        });
    }
    // The middle of a form control, in the dialog window's client area.
    static QV::UIA::Point middleOf(ResourceFormDialog& dialog, int32_t id)
    {
        const QV::GP::Rect r = dialog.form().toWindow(dialog.form().findControl(id)->rect());
        return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
};

// The forms' colours: the dialog background and a text field's.
constexpr uint32_t kDialogBackground = 0xFF243635u;
constexpr uint32_t kFieldBackground = 0xFF141E1Du;

TEST_F(X11SmallDialogsTest, ThePasswordDialogShowsItsFieldsOverTheMainWindow)
{
    ASSERT_NO_FATAL_FAILURE(showWindow());
    std::string background, field, retypeField;
    apptest::DialogScript<ResourceFormDialog> script;
    script.then([](ResourceFormDialog&) {}); // the first paint
    script.then([&](ResourceFormDialog& dialog) {
        const std::string id = windowOf(dialog);
        background = screenPixel(id, {5, 70});
        // Right of any text the fields might show.
        QV::UIA::Point inField = middleOf(dialog, PasswordDialog::kPasswordId);
        inField.x += 80;
        field = screenPixel(id, inField);
        QV::UIA::Point inRetype = middleOf(dialog, PasswordDialog::kRetypeId);
        inRetype.x += 80;
        retypeField = screenPixel(id, inRetype);
        keepScreenshot(id, "x11_password_dialog.png");
        dialog.finish(PasswordDialog::kCancel);
    });
    PasswordDialog dialog(&resources, PasswordDialog::Mode::set);
    ASSERT_TRUE(dialog.runModal(frame.get(), "Enter Password", true));
    EXPECT_TRUE(script.done());
    EXPECT_EQ(background, rgb(kDialogBackground));
    EXPECT_EQ(field, rgb(kFieldBackground));
    EXPECT_EQ(retypeField, rgb(kFieldBackground));
}

// A new password typed on the server's keyboard: Tab takes the typing from
// the password field to the retyped one, where Return is OK. The password
// handed on is the one typed twice, not both typings in the first field.
// Kept as build/artefacts/x11_password_dialog_tab.png.
TEST_F(X11SmallDialogsTest, TabInThePasswordDialogGoesOnToTheRetypedPassword)
{
    ASSERT_NO_FATAL_FAILURE(showWindow());
    bool retypeTyping = false;
    apptest::DialogScript<ResourceFormDialog> script;
    script.then([](ResourceFormDialog&) {});
    script.then([&](ResourceFormDialog& dialog) {
        const QV::UIA::Point at = dialog.clientToScreen(middleOf(dialog, PasswordDialog::kPasswordId));
        run("xdotool mousemove " + std::to_string(at.x) + " " + std::to_string(at.y) + " type ab");
        run("xdotool key Tab type ab");
    });
    const auto typed = std::chrono::steady_clock::now();
    std::function<void(ResourceFormDialog&)> wait = [&](ResourceFormDialog& dialog) {
        const auto* retype = dialog.control<QV::QGL::TextEditControl>(PasswordDialog::kRetypeId, "TextEdit");
        const bool retyped = retype && retype->editText() == "ab";
        if (!retyped && std::chrono::steady_clock::now() - typed < std::chrono::seconds(20)) {
            script.then(wait);
            return;
        }
        script.then([&](ResourceFormDialog& shown) {
            const auto* field = shown.control<QV::QGL::TextEditControl>(PasswordDialog::kRetypeId, "TextEdit");
            retypeTyping = field && field->isEditing();
            keepScreenshot(windowOf(shown), "x11_password_dialog_tab.png");
            run("xdotool key Return");
            cancelAt(script, std::chrono::steady_clock::now() + std::chrono::seconds(5), PasswordDialog::kCancel);
        });
    };
    script.then(wait);
    PasswordDialog dialog(&resources, PasswordDialog::Mode::set);
    ASSERT_TRUE(dialog.runModal(frame.get(), "Enter Password", true));
    EXPECT_TRUE(retypeTyping) << "the retyped field takes the typing after Tab";
    EXPECT_EQ(dialog.result(), PasswordDialog::kOk);
    EXPECT_EQ(dialog.password(), "ab");
}

// The undo list of fourteen steps opens scrolled to the most recent one:
// its row shows its text on the list's colour, with no sideways bar over
// it, and a click on it undoes one step.
TEST_F(X11SmallDialogsTest, ALongUndoListShowsItsMostRecentActionWhole)
{
    ASSERT_NO_FATAL_FAILURE(showWindow());
    zt::TempDir temp;
    BUndoStore store(posixPath((temp / "undo").string() + "/"));
    BEngine engine;
    engine.setUndoStore(&store);
    const auto snapshot = [&](int32_t n) {
        zt::writeFile(temp / ("snapshot" + std::to_string(n) + ".zqi"), "snapshot " + std::to_string(n));
        return posixPath((temp / ("snapshot" + std::to_string(n) + ".zqi")).string());
    };
    store.startHistory(3, snapshot(0));
    for (int32_t n = 1; n <= 14; ++n)
        store.recordStep(snapshot(n), 17, n, 0, 3);
    ASSERT_EQ(store.undoStepCount(3), 14);

    int32_t textPixels = -1, listPixels = -1, area = 0;
    apptest::DialogScript<OptionDialog> script;
    script.then([](OptionDialog&) {}); // the first paint
    script.then([&](OptionDialog& dialog) {
        auto& page = static_cast<UndoRedoPage&>(dialog.form());
        QV::QGL::ListControl* list = page.list();
        const std::string id = windowOf(dialog);
        const QV::GP::Rect client = list->clientRect();
        const QV::GP::Rect cell = list->cellRect(13, 0);
        const int32_t top = client.top + list->headerHeight() + list->scrollOffset().y + cell.top;
        const QV::GP::Rect row = page.toWindow({client.left, top, client.left + 120, top + cell.height()});
        area = row.width() * row.height();
        listPixels = pixelsOf(id, 0x2F2F2Fu, row.left, row.top, row.width(), row.height());
        textPixels = area - listPixels;
        keepScreenshot(id, "x11_undo_list_scrolled.png");
        qgl_test::click(dialog.formManager(), client.left + 40, top + cell.height() / 2);
        if (page.result() == 0)
            dialog.form().finish(0);
    });
    OptionDialogArguments arguments;
    arguments.engine = &engine;
    arguments.address = 3;
    const int32_t steps = runOptionDialog(OptionDialogKind::kUndoList, arguments, &resources, frame.get());
    engine.setUndoStore(nullptr);
    EXPECT_TRUE(script.done());
    EXPECT_EQ(steps, -1) << "the click on the most recent action";
    EXPECT_GT(textPixels, 20) << "its text is drawn";
    EXPECT_GT(listPixels, area / 2) << "on the list's colour, not under a bar";
}

TEST_F(X11SmallDialogsTest, TheSnapshotDialogHidesReplaceForANewName)
{
    zt::TempDir temp;
    SnapshotSaveContext context;
    context.hasFolder = true;
    context.folder = diskPath(temp / "Lib/Piano");
    context.suggestedName = "Soft";
    ASSERT_NO_FATAL_FAILURE(showWindow());
    std::string background, field, replaceSpot;
    apptest::DialogScript<ResourceFormDialog> script;
    script.then([](ResourceFormDialog&) {});
    script.then([&](ResourceFormDialog& dialog) {
        const std::string id = windowOf(dialog);
        background = screenPixel(id, {200, 64});
        QV::UIA::Point inField = middleOf(dialog, SnapshotSaveDialog::kNameId);
        inField.x += 150;
        field = screenPixel(id, inField);
        replaceSpot = screenPixel(id, middleOf(dialog, SnapshotSaveDialog::kReplaceId));
        keepScreenshot(id, "x11_snapshot_save_dialog.png");
        // Enter, typed on the server's keyboard over the dialog, saves the
        // new name proposed.
        const QV::UIA::Point at = dialog.clientToScreen(middleOf(dialog, SnapshotSaveDialog::kNameId));
        run("xdotool mousemove " + std::to_string(at.x) + " " + std::to_string(at.y) + " key Return");
    });
    // Reached only while Enter has not ended the dialog.
    const auto pressed = std::chrono::steady_clock::now();
    bool stillOpen = false;
    std::function<void(ResourceFormDialog&)> wait = [&](ResourceFormDialog& dialog) {
        if (std::chrono::steady_clock::now() - pressed < std::chrono::seconds(20)) {
            script.then(wait);
            return;
        }
        stillOpen = true;
        dialog.finish(SnapshotSaveDialog::kCancel);
    };
    script.then(wait);
    SnapshotSaveDialog dialog(&resources, context);
    ASSERT_TRUE(dialog.runModal(frame.get(), "Snapshot Saving", true));
    EXPECT_EQ(background, rgb(kDialogBackground));
    EXPECT_EQ(field, rgb(kFieldBackground));
    EXPECT_EQ(replaceSpot, rgb(kDialogBackground)) << "replace is hidden before an existing name was typed";
    EXPECT_FALSE(stillOpen) << "Enter did not save";
    EXPECT_EQ(dialog.choice(), SnapshotSaveDialog::kSave);
    EXPECT_EQ(dialog.file(), diskPath(temp / "Lib/Piano/Soft.zqsn"));
}

// A name that exists, on the server's keyboard: the first Return only ends
// the name's entry, the second replaces the file, as the Replace button
// does. Kept as build/artefacts/x11_snapshot_save_replace.png.
TEST_F(X11SmallDialogsTest, TheSnapshotDialogReplacesAnExistingNameOnASecondReturn)
{
    zt::TempDir temp;
    std::filesystem::create_directories(temp / "Lib/Piano");
    zt::writeFile(temp / "Lib/Piano/Soft.zqsn", std::string("snapshot"));
    SnapshotSaveContext context;
    context.hasFolder = true;
    context.folder = diskPath(temp / "Lib/Piano");
    context.suggestedName = "Soft";
    ASSERT_NO_FATAL_FAILURE(showWindow());
    bool openAfterFirst = false;
    apptest::DialogScript<ResourceFormDialog> script;
    script.then([](ResourceFormDialog&) {});
    script.then([&](ResourceFormDialog& dialog) {
        keepScreenshot(windowOf(dialog), "x11_snapshot_save_replace.png");
        const QV::UIA::Point at = dialog.clientToScreen(middleOf(dialog, SnapshotSaveDialog::kNameId));
        run("xdotool mousemove " + std::to_string(at.x) + " " + std::to_string(at.y) + " key Return");
    });
    const auto pressed = std::chrono::steady_clock::now();
    std::function<void(ResourceFormDialog&)> wait = [&](ResourceFormDialog& dialog) {
        const auto* name = dialog.control<QV::QGL::TextEditControl>(SnapshotSaveDialog::kNameId, "TextEdit");
        if (name && name->isEditing() && std::chrono::steady_clock::now() - pressed < std::chrono::seconds(20)) {
            script.then(wait);
            return;
        }
        openAfterFirst = true;
        run("xdotool key Return");
        cancelAt(script, std::chrono::steady_clock::now() + std::chrono::seconds(5), SnapshotSaveDialog::kCancel);
    };
    script.then(wait);
    SnapshotSaveDialog dialog(&resources, context);
    ASSERT_TRUE(dialog.runModal(frame.get(), "Snapshot Saving", true));
    EXPECT_EQ(dialog.state(), SnapshotSaveDialog::NameState::exists);
    EXPECT_TRUE(openAfterFirst) << "the first Return ends the entry and leaves the dialog open";
    EXPECT_EQ(dialog.choice(), SnapshotSaveDialog::kReplace);
    EXPECT_EQ(dialog.file(), diskPath(temp / "Lib/Piano/Soft.zqsn"));
}

// A proposed name too long for a file name says so under the field and
// leaves Save disabled; typing a short name over it on the server's
// keyboard offers Save again.
TEST_F(X11SmallDialogsTest, TheSnapshotDialogSaysANameIsTooLongForAFile)
{
    zt::TempDir temp;
    SnapshotSaveContext context;
    context.hasFolder = true;
    context.folder = diskPath(temp / "Lib/Piano");
    context.suggestedName = std::string(251, 'a');
    ASSERT_NO_FATAL_FAILURE(showWindow());
    // The message line's light letters, and the Save button's middle.
    QV::GP::Rect line;
    std::string saveLong, saveShort;
    int32_t inkLong = -1, inkShort = -1;
    std::string messageLong, typedName;
    apptest::DialogScript<ResourceFormDialog> script;
    script.then([](ResourceFormDialog&) {});
    script.then([&](ResourceFormDialog& dialog) {
        const std::string id = windowOf(dialog);
        line = dialog.form().toWindow(dialog.form().findControl(SnapshotSaveDialog::kMessageId)->rect());
        inkLong = line.width() * line.height() -
                  pixelsOf(id, kDialogBackground & 0xFFFFFFu, line.left, line.top, line.width(), line.height());
        saveLong = screenPixel(id, middleOf(dialog, SnapshotSaveDialog::kSaveId));
        messageLong = static_cast<SnapshotSaveDialog&>(dialog).file().isEmpty() ? "no file" : "a file";
        keepScreenshot(id, "x11_snapshot_save_too_long.png");
        // The proposal is selected: typing over the dialog replaces it.
        const QV::UIA::Point at = dialog.clientToScreen(middleOf(dialog, SnapshotSaveDialog::kNameId));
        run("xdotool mousemove " + std::to_string(at.x) + " " + std::to_string(at.y) + " type Soft");
    });
    const auto typed = std::chrono::steady_clock::now();
    std::function<void(ResourceFormDialog&)> wait = [&](ResourceFormDialog& dialog) {
        if (static_cast<SnapshotSaveDialog&>(dialog).name() != "Soft" &&
            std::chrono::steady_clock::now() - typed < std::chrono::seconds(20)) {
            script.then(wait);
            return;
        }
        // One more paint after the text changed.
        script.then([&](ResourceFormDialog& shown) {
            const std::string id = windowOf(shown);
            inkShort = line.width() * line.height() -
                       pixelsOf(id, kDialogBackground & 0xFFFFFFu, line.left, line.top, line.width(), line.height());
            saveShort = screenPixel(id, middleOf(shown, SnapshotSaveDialog::kSaveId));
            typedName = static_cast<SnapshotSaveDialog&>(shown).name();
            shown.finish(SnapshotSaveDialog::kCancel);
        });
    };
    script.then(wait);
    SnapshotSaveDialog dialog(&resources, context);
    ASSERT_TRUE(dialog.runModal(frame.get(), "Snapshot Saving", true));
    EXPECT_TRUE(script.done());
    EXPECT_EQ(messageLong, "no file");
    EXPECT_EQ(typedName, "Soft");
    EXPECT_NE(saveLong, saveShort) << "Save is drawn disabled for the long name only";
    EXPECT_GT(inkLong, inkShort + 20) << "the longer message on the line";
    EXPECT_GT(inkShort, 20) << "the message is drawn";
}

// The name of a snapshot that exists, as long as a file name may be: the
// message line says it exists, whole.
TEST_F(X11SmallDialogsTest, TheSnapshotDialogShowsTheWholeLongNameThatExists)
{
    zt::TempDir temp;
    SnapshotSaveContext context;
    context.hasFolder = true;
    context.folder = diskPath(temp / "Lib/Piano");
    context.suggestedName = std::string(200, 'n');
    std::filesystem::create_directories(temp / "Lib/Piano");
    zt::writeFile(temp / "Lib/Piano" / (context.suggestedName + ".zqsn"), std::string("snapshot"));
    ASSERT_NO_FATAL_FAILURE(showWindow());
    std::string message;
    int32_t drawnWidth = 0, room = 0;
    apptest::DialogScript<ResourceFormDialog> script;
    script.then([](ResourceFormDialog&) {});
    script.then([&](ResourceFormDialog& dialog) {
        const auto* line =
            static_cast<const QV::QGL::LabelControl*>(dialog.form().findControl(SnapshotSaveDialog::kMessageId));
        message = line->text();
        drawnWidth = line->textWidth(message);
        room = line->rect().width();
        keepScreenshot(windowOf(dialog), "x11_snapshot_save_long_name_exists.png");
        dialog.finish(SnapshotSaveDialog::kCancel);
    });
    SnapshotSaveDialog dialog(&resources, context);
    ASSERT_TRUE(dialog.runModal(frame.get(), "Snapshot Saving", true));
    EXPECT_TRUE(script.done());
    EXPECT_EQ(message.rfind("A file with the name 'nnn", 0), 0u) << message;
    EXPECT_TRUE(message.ends_with("nnn' already exists.")) << message;
    EXPECT_GT(drawnWidth, 0);
    EXPECT_LE(drawnWidth, room) << "the line shows the whole message, the name shortened in its middle";
}

// Blanks typed over the proposed name on the server's keyboard name no
// snapshot: Save is drawn disabled and Enter saves nothing.
TEST_F(X11SmallDialogsTest, TheSnapshotDialogRefusesANameOfBlanksAlone)
{
    zt::TempDir temp;
    SnapshotSaveContext context;
    context.hasFolder = true;
    context.folder = diskPath(temp / "Lib/Piano");
    context.suggestedName = "Soft";
    ASSERT_NO_FATAL_FAILURE(showWindow());
    std::string saveNamed, saveBlank, typedName;
    apptest::DialogScript<ResourceFormDialog> script;
    script.then([](ResourceFormDialog&) {});
    script.then([&](ResourceFormDialog& dialog) {
        saveNamed = screenPixel(windowOf(dialog), middleOf(dialog, SnapshotSaveDialog::kSaveId));
        const QV::UIA::Point at = dialog.clientToScreen(middleOf(dialog, SnapshotSaveDialog::kNameId));
        run("xdotool mousemove " + std::to_string(at.x) + " " + std::to_string(at.y) + " type '   '");
        run("xdotool key Return");
    });
    const auto typed = std::chrono::steady_clock::now();
    std::function<void(ResourceFormDialog&)> wait = [&](ResourceFormDialog& dialog) {
        if (static_cast<SnapshotSaveDialog&>(dialog).name() != "   " &&
            std::chrono::steady_clock::now() - typed < std::chrono::seconds(20)) {
            script.then(wait);
            return;
        }
        script.then([&](ResourceFormDialog& shown) {
            const std::string id = windowOf(shown);
            saveBlank = screenPixel(id, middleOf(shown, SnapshotSaveDialog::kSaveId));
            typedName = static_cast<SnapshotSaveDialog&>(shown).name();
            keepScreenshot(id, "x11_snapshot_save_blank_name.png");
            shown.finish(SnapshotSaveDialog::kCancel);
        });
    };
    script.then(wait);
    SnapshotSaveDialog dialog(&resources, context);
    ASSERT_TRUE(dialog.runModal(frame.get(), "Snapshot Saving", true));
    EXPECT_TRUE(script.done()) << "Enter on blanks ended the dialog";
    EXPECT_EQ(typedName, "   ");
    EXPECT_NE(saveNamed, saveBlank) << "Save is drawn disabled for the blanks";
    EXPECT_EQ(dialog.choice(), SnapshotSaveDialog::kCancel);
    EXPECT_TRUE(dialog.file().isEmpty());
}

// A snapshot folder that cannot be made (a file stands where a folder of
// its path would go): Save and Replace are drawn as the dialog draws them
// while only Cancel is usable, and the message line says why.
TEST_F(X11SmallDialogsTest, TheSnapshotDialogWithoutAFolderOffersOnlyCancel)
{
    zt::TempDir temp;
    std::ofstream(temp / "blocker") << "x";
    SnapshotSaveContext blocked;
    blocked.hasFolder = true;
    blocked.folder = diskPath(temp / "blocker/Piano");
    blocked.suggestedName = "Soft";
    SnapshotSaveContext usable = blocked;
    usable.folder = diskPath(temp / "Lib/Piano");
    usable.suggestedName = "";
    ASSERT_NO_FATAL_FAILURE(showWindow());
    // The Save button's middle and the Replace button's, in each dialog.
    std::string saveBlocked, replaceBlocked, saveEmpty, replaceEmpty;
    int32_t ink = -1;
    const auto look = [&](const SnapshotSaveContext& context, std::string& save, std::string& replace,
                          const char* shot) {
        apptest::DialogScript<ResourceFormDialog> script;
        script.then([](ResourceFormDialog&) {});
        script.then([&, shot](ResourceFormDialog& dialog) {
            const std::string id = windowOf(dialog);
            save = screenPixel(id, middleOf(dialog, SnapshotSaveDialog::kSaveId));
            replace = screenPixel(id, middleOf(dialog, SnapshotSaveDialog::kReplaceId));
            const QV::GP::Rect line =
                dialog.form().toWindow(dialog.form().findControl(SnapshotSaveDialog::kMessageId)->rect());
            ink = line.width() * line.height() -
                  pixelsOf(id, kDialogBackground & 0xFFFFFFu, line.left, line.top, line.width(), line.height());
            if (shot)
                keepScreenshot(id, shot);
            dialog.finish(SnapshotSaveDialog::kCancel);
        });
        SnapshotSaveDialog dialog(&resources, context);
        ASSERT_TRUE(dialog.runModal(frame.get(), "Snapshot Saving", true));
        EXPECT_TRUE(script.done());
    };
    ASSERT_NO_FATAL_FAILURE(look(blocked, saveBlocked, replaceBlocked, "x11_snapshot_save_no_folder.png"));
    EXPECT_GT(ink, 20) << "the message is drawn";
    // An empty name in a usable folder: the dialog's own look of a disabled
    // Save with Replace hidden.
    ASSERT_NO_FATAL_FAILURE(look(usable, saveEmpty, replaceEmpty, nullptr));
    EXPECT_EQ(saveBlocked, saveEmpty) << "Save drawn disabled";
    EXPECT_EQ(replaceBlocked, replaceEmpty) << "Replace hidden";
    EXPECT_EQ(replaceBlocked, rgb(kDialogBackground));
}

TEST_F(X11SmallDialogsTest, TheAutoMappingDialogShowsAMenuPerToken)
{
    Preferences saved = gPreferences;
    gPreferences.automapToken = {};
    AutoMapTokens tokens;
    tokens.setTokens({"Piano", "C3"});
    ASSERT_NO_FATAL_FAILURE(showWindow());
    std::string shownMenu, hiddenMenu, background;
    apptest::DialogScript<ResourceFormDialog> script;
    script.then([](ResourceFormDialog&) {});
    script.then([&](ResourceFormDialog& dialog) {
        const std::string id = windowOf(dialog);
        // Right of the menu's caption, "Ignore me".
        QV::UIA::Point inMenu = middleOf(dialog, AutoMappingDialog::kRoleMenuIds[0]);
        inMenu.x += 50;
        shownMenu = screenPixel(id, inMenu);
        hiddenMenu = screenPixel(id, middleOf(dialog, AutoMappingDialog::kRoleMenuIds[2]));
        background = screenPixel(id, {8, 120});
        keepScreenshot(id, "x11_auto_mapping_dialog.png");
        dialog.finish(0);
    });
    runAutoMapping(&resources, frame.get(), tokens);
    gPreferences = saved;
    EXPECT_TRUE(script.done());
    EXPECT_EQ(shownMenu, rgb(0xFFD8D4C8u));
    EXPECT_EQ(hiddenMenu, rgb(kDialogBackground)) << "a third token position is hidden for two tokens";
    EXPECT_EQ(background, rgb(kDialogBackground));
}

// Return from the X server maps the zones as Apply does and leaves the
// dialog open; Escape then closes it.
TEST_F(X11SmallDialogsTest, ReturnInTheAutoMappingDialogAppliesAndEscapeCloses)
{
    Preferences saved = gPreferences;
    gPreferences.automapToken = {};
    AutoMapTokens tokens;
    tokens.setTokens({"Piano", "C3"});
    int32_t applied = 0;
    tokens.apply = [&] { ++applied; };
    ASSERT_NO_FATAL_FAILURE(showWindow());
    auto press = [&](const char* key) {
        ASSERT_TRUE(backend.synthesizeKey(key, true) && backend.synthesizeKey(key, false));
    };
    int32_t appliedBeforeEscape = -1;
    apptest::DialogScript<ResourceFormDialog> script;
    script.then([](ResourceFormDialog&) {}); // the first paint
    script.then([&](ResourceFormDialog&) { press("Return"); });
    script.then([](ResourceFormDialog&) {}); // the key's way through the server
    script.then([&](ResourceFormDialog&) {
        appliedBeforeEscape = applied;
        press("Escape");
    });
    script.then([](ResourceFormDialog&) {});
    script.then([&](ResourceFormDialog& shown) {
        ADD_FAILURE() << "Escape did not close the dialog";
        shown.finish(0);
    });
    runAutoMapping(&resources, frame.get(), tokens);
    gPreferences = saved;
    EXPECT_EQ(appliedBeforeEscape, 1) << "Return applied once, and the dialog stayed open";
    EXPECT_FALSE(script.done());
}

// A token wider than its label is shortened with "..." inside it: cut at the
// label's edge instead, its letters ran up to the next token's and read as
// one with it. Kept as build/artefacts/x11_auto_mapping_long_token.png.
TEST_F(X11SmallDialogsTest, TheAutoMappingDialogShortensATokenWiderThanItsLabel)
{
    Preferences saved = gPreferences;
    gPreferences.automapToken = {};
    AutoMapTokens tokens;
    tokens.setTokens({"Wonderfulsecondtoken", "C5", "v127"});
    ASSERT_NO_FATAL_FAILURE(showWindow());
    std::string shown;
    int32_t edgeArea = 0, edgePlain = -1, textInk = 0;
    apptest::DialogScript<ResourceFormDialog> script;
    script.then([](ResourceFormDialog&) {});
    script.then([&](ResourceFormDialog& dialog) {
        const std::string id = windowOf(dialog);
        auto* label = dynamic_cast<QV::QGL::LabelControl*>(
            dialog.form().findControl(AutoMappingDialog::kTokenLabelIds[2]));
        if (label) {
            shown = label->text();
            const QV::GP::Rect r = dialog.form().toWindow(label->rect());
            const uint32_t ground = uint32_t(std::stoul(screenPixel(id, {r.right - 1, r.top + 1})));
            // The label's last four columns stay clear of its text.
            edgeArea = 4 * r.height();
            edgePlain = pixelsOf(id, ground, r.right - 4, r.top, 4, r.height());
            textInk = r.width() * r.height() - pixelsOf(id, ground, r.left, r.top, r.width(), r.height());
        }
        keepScreenshot(id, "x11_auto_mapping_long_token.png");
        dialog.finish(0);
    });
    runAutoMapping(&resources, frame.get(), tokens);
    gPreferences = saved;
    EXPECT_TRUE(script.done());
    ASSERT_GE(shown.size(), 4u);
    EXPECT_EQ(shown.substr(shown.size() - 3), "...") << shown;
    EXPECT_EQ(shown.rfind("Wonderful", 0), 0u) << shown;
    EXPECT_GT(textInk, 40) << "the token is drawn";
    EXPECT_EQ(edgePlain, edgeArea) << "the text ends inside its label";
}

} // namespace
