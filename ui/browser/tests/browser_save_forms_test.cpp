// The save forms as the program makes them, in the main window on the
// headless window layer over a database scanned from the corpus's files:
// the single item's editor inside its scrolling page (both from their form
// resources, the editor created by class name), and the save page and the
// busy page of the attribute stack, which a host form holds as the
// database tab does. Values are read back from the store.
#include "ui/browser/browser_save_forms.h"

#include "ui/browser/browser_attribute_class_form.h"
#include "ui/browser/browser_attribute_stack.h"
#include "ui/browser/browser_attributes_form.h"
#include "ui/browser/browser_attributes_list.h"
#include "ui/browser/browser_results_actions.h"
#include "ui/browser/browser_search_settings.h"
#include "ui/browser/model/attributes_containers.h"
#include "ui/browser/model/search_layouts.h"

#include "browser_window_support.h"

#include "app/browser_list_style.h"
#include "ui/controls/drawn_popup_menu.h"
#include "ui/controls/multi_line_text_edit.h"
#include "ui/toolkit/label_control.h"
#include "ui/toolkit/sub_form_control.h"
#include "ui/toolkit/switch_control.h"
#include "ui/toolkit/text_edit_control.h"
#include "ui/toolkit/value_edit_control.h"

#include <gtest/gtest.h>

namespace save_forms_test {

using namespace BRWS;
using QV::DB::PropertyValue;

// openStack puts this host in the window and expects its control 1 to be a sub-form that holds the
// attribute stack; renumbering either in the resource makes the setup of every stack test fail.
constexpr int32_t kStackHostForm = 30806;
// Window position given to both the scrolling page and the stack's host. Pixel checks read in
// window co-ordinates, so they add these to positions within the form, or go through toWindow.
constexpr int32_t kFormX = 30;
constexpr int32_t kFormY = 200;
constexpr uint32_t kFieldColour = 0xFF1C1C1Cu;
constexpr uint32_t kShownFieldColour = 0xFF262626u;
constexpr uint32_t kHeaderColour = 0xFF3A4048u;
// Same value as kFieldColour but for another surface: this one is expected right of the save
// column, the other inside an editable text field. A change to one look should not be made by
// editing both.
constexpr uint32_t kFillerColour = 0xFF1C1C1Cu;
const QV::DB::AttributeContext kSoundKind{"Sound", {}, {}};

class Actions : public BrowserResultsActions {
public:
    bool load(const ItemList&) override { return false; }
    bool saveFiles(const ItemList&) override { return false; }
    void drag(const ItemList&) override {}
    void edit() override {}
    bool beginTagging() override { return false; }
};

// ------------------------------------------------------------------ one item

class SingleSaveForm : public browsertest::BrowserWindowTest {
protected:
    void SetUp() override
    {
        BrowserWindowTest::SetUp();
        // An ASSERT that fails in the base's SetUp leaves just that function, so without this
        // check the code below would go on with a window that may not have been made.
        if (HasFatalFailure())
            return;
        page = std::make_unique<SingleEditScrollForm>();
        page->setResourceManager(window.manager->resourceManager());
        ASSERT_TRUE(window.manager->addForm(*page, SingleEditScrollForm::kFormResource, true));
        window.manager->setFormPosition(*page, kFormX, kFormY);
        form = page->editor();
        ASSERT_NE(form, nullptr) << "control 1 makes the program's single save form by class name";
        ASSERT_NE(form->tempoEdit(), nullptr);
        ASSERT_NE(form->clearTempoSwitch(), nullptr);
        // Checked once here because type() and the tests dereference textField() without looking
        // at the result.
        for (const int32_t id : {BrowserSingleSaveForm::kVendorId, BrowserSingleSaveForm::kAuthorId,
                                 BrowserSingleSaveForm::kBankId, BrowserSingleSaveForm::kCommentId,
                                 BrowserSingleSaveForm::kNameId, BrowserSingleSaveForm::kUrlId})
            ASSERT_NE(form->textField(id), nullptr) << id;
    }
    void TearDown() override
    {
        // GoogleTest runs TearDown even after a SetUp that failed fatally, so either pointer may
        // still be null. The page is taken out of the manager before it is destroyed, and both
        // happen before the base takes the window down.
        if (page && window.manager)
            window.manager->removeForm(*page, true);
        page.reset();
        BrowserWindowTest::TearDown();
    }

    PropertyValue stored(int32_t item, const char* keyName)
    {
        // Reads the database, not the form. A negative entry means the item has no value for the
        // key and comes back as an empty PropertyValue, which lets a test tell a missing tempo
        // from a stored 0.
        const int32_t entry = db().itemEntryForKey(item, key(keyName));
        return entry < 0 ? PropertyValue() : db().entryValue(entry);
    }
    void store(int32_t item, const char* keyName, const PropertyValue& value)
    {
        // Goes round the form, straight into the database. Call it before showItem, since the form
        // shows what the store held at that moment.
        db().setItemValue(item, key(keyName), value);
        db().commit();
    }
    // Types into a text field as the user does and commits with Enter.
    void type(int32_t id, const std::string& text)
    {
        QV::QGL::TextEditControl& field = *form->textField(id);
        ASSERT_TRUE(field.beginEdit());
        // Selects the whole old text so that insertText replaces it instead of adding to it. The
        // assertions here return from this helper alone; the calling test carries on after a
        // failure.
        field.setSelection(0, field.editText().size());
        ASSERT_TRUE(field.insertText(text));
        field.endEdit(true);
    }
    // A window point of a control of the editor.
    std::pair<int32_t, int32_t> at(const QV::QGL::Control& control, int32_t dx, int32_t dy)
    {
        // dx and dy count from the control's top left corner. The rect is in the form's
        // co-ordinates, and toWindow converts x and y in place.
        int32_t x = control.rect().left + dx;
        int32_t y = control.rect().top + dy;
        form->toWindow(x, y);
        return {x, y};
    }

    // Owns the page and through it the editor; form below points into it and is good just as long
    // as the page lives.
    std::unique_ptr<SingleEditScrollForm> page;
    BrowserSingleSaveForm* form = nullptr;
};

// The store keeps the tempo as an integer in thousandths and the edit shows it as a number of
// whole units: 120000 in the store is 120.0 in the edit, and saving multiplies back.
TEST_F(SingleSaveForm, TheTempoIsShownInThousandthsAndWrittenBackRounded)
{
    const int32_t grand = item("Grand");
    store(grand, "Tempo", PropertyValue(120000));
    form->showItem(grand);
    EXPECT_FLOAT_EQ(form->tempoEdit()->value().toFloat(), 120.0f);
    EXPECT_EQ(form->textField(BrowserSingleSaveForm::kAuthorId)->text(), "Ada");
    EXPECT_EQ(form->textField(BrowserSingleSaveForm::kVendorId)->text(), "Quorvane");
    EXPECT_EQ(form->textField(BrowserSingleSaveForm::kBankId)->text(), "Classic");
    EXPECT_EQ(form->textField(BrowserSingleSaveForm::kCommentId)->text(), "100% natural");
    EXPECT_EQ(form->textField(BrowserSingleSaveForm::kUrlId)->text(), stored(grand, "URL").text());
    EXPECT_EQ(form->textField(BrowserSingleSaveForm::kNameId)->text(), stored(grand, "Name").text());
    EXPECT_FALSE(form->isModified());

    // The typed values separate rounding from truncation: 99.9996 gives 99999.6 and is written as
    // 100000, 0.0015 gives 1.5 and is written as 2, while 98.7654 gives 98765.4 and goes down to
    // 98765.
    struct Case {
        double typed;
        int32_t written;
    };
    for (const Case& c : {Case{120.0, 120000}, Case{99.9996, 100000}, Case{0.0015, 2}, Case{98.7654, 98765}}) {
        form->tempoEdit()->setValue(c.typed);
        form->saveItem(grand);
        db().commit();
        const PropertyValue tempo = stored(grand, "Tempo");
        ASSERT_EQ(tempo.kind(), PropertyValue::kInteger) << c.typed;
        EXPECT_EQ(tempo.integer(), c.written) << c.typed;
    }

    // An item without a tempo shows the edit's lowest value, and saving
    // writes that.
    const int32_t choir = item("Choir");
    // The case rests on the corpus giving this item no tempo. Saving then creates an integer
    // entry, so showing and saving such an item without touching it still changes the store.
    ASSERT_TRUE(stored(choir, "Tempo").isEmpty());
    form->showItem(choir);
    EXPECT_FLOAT_EQ(form->tempoEdit()->value().toFloat(), float(form->tempoEdit()->minimum()));
    form->saveItem(choir);
    db().commit();
    EXPECT_EQ(stored(choir, "Tempo").integer(), int32_t(form->tempoEdit()->minimum() * 1000));
}

// Covers what sets the modified flag (the clear switch, a committed text) and what resets it
// (showItem). Saving leaves it set, so a caller that saves has to deal with the flag itself.
TEST_F(SingleSaveForm, TheClearSwitchZeroesTheTempoAndEveryEditMarksTheFormModified)
{
    const int32_t rhodes = item("Rhodes");
    // Any tempo but zero would do: the click must visibly change it. 96500 is shown as 96.5, which
    // a float holds exactly.
    store(rhodes, "Tempo", PropertyValue(96500));
    form->showItem(rhodes);
    ASSERT_FLOAT_EQ(form->tempoEdit()->value().toFloat(), 96.5f);
    ASSERT_FALSE(form->isModified());
    // Pressed in the window, as the user does.
    const auto [x, y] = at(*form->clearTempoSwitch(), 10, 5);
    window.click(x, y);
    EXPECT_EQ(form->tempoEdit()->value().toFloat(), 0.0f);
    EXPECT_TRUE(form->isModified());
    form->saveItem(rhodes);
    db().commit();
    // The kind is checked before the number because a cleared tempo is kept as an integer 0, not
    // removed and not stored as an empty value.
    ASSERT_EQ(stored(rhodes, "Tempo").kind(), PropertyValue::kInteger);
    EXPECT_EQ(stored(rhodes, "Tempo").integer(), 0);
    EXPECT_TRUE(form->isModified()) << "saving leaves the flag to the caller";

    // Showing clears the flag; a committed text sets it again and saves.
    for (const int32_t id : {BrowserSingleSaveForm::kVendorId, BrowserSingleSaveForm::kAuthorId,
                             BrowserSingleSaveForm::kBankId, BrowserSingleSaveForm::kCommentId}) {
        // Each pass reloads the item from the store and so drops the text typed in the pass
        // before. After the loop just the last field, the comment, still holds an edit, which is
        // why the save below changes Comment and leaves Vendor at its stored text. The order of
        // the ids matters.
        form->showItem(rhodes);
        ASSERT_FALSE(form->isModified());
        type(id, "Edited " + std::to_string(id));
        EXPECT_TRUE(form->isModified()) << id;
    }
    form->saveItem(rhodes);
    db().commit();
    // The typed text was built from the field's id, so this also expects kCommentId to be 30.
    EXPECT_EQ(stored(rhodes, "Comment").text(), "Edited 30");
    EXPECT_EQ(stored(rhodes, "Vendor").text(), "Quorvane") << "a new show dropped the earlier edits";
    EXPECT_EQ(stored(rhodes, "Name").text(), form->textField(BrowserSingleSaveForm::kNameId)->text());

    // The name and the location are shown, not edited.
    EXPECT_FALSE(form->textField(BrowserSingleSaveForm::kNameId)->isEnabled());
    EXPECT_FALSE(form->textField(BrowserSingleSaveForm::kUrlId)->isEnabled());
    // A disabled field refuses to start an edit, so type() would fail on the name and the
    // location.
    EXPECT_FALSE(form->textField(BrowserSingleSaveForm::kUrlId)->beginEdit());
}

TEST_F(SingleSaveForm, AnUnchangedSaveWritesBackTheSameTextsAndColourName)
{
    const int32_t sweep = item("Sweep");
    // Both values are put in before the snapshot below, so that it contains the colour name the
    // save has to reproduce.
    store(sweep, "Color", PropertyValue("Teal"));
    store(sweep, "Tempo", PropertyValue(128000));
    const char* keys[] = {"Author", "Bank", "Vendor", "Comment", "Color", "Name", "URL"};
    // Taken before the form sees the item; afterwards the store alone could not tell whether the
    // save had altered a text.
    std::vector<PropertyValue> before;
    for (const char* k : keys)
        before.push_back(stored(sweep, k));
    form->showItem(sweep);
    EXPECT_EQ(form->colourName(), "Teal");
    form->saveItem(sweep);
    db().commit();
    // Kind and text are both compared: a save that turned a text into an empty value or another
    // kind would be caught even where the texts look alike.
    for (std::size_t i = 0; i < std::size(keys); ++i) {
        EXPECT_EQ(stored(sweep, keys[i]).kind(), PropertyValue::kText) << keys[i];
        EXPECT_EQ(stored(sweep, keys[i]).text(), before[i].text()) << keys[i];
    }
    EXPECT_EQ(stored(sweep, "Tempo").integer(), 128000) << "the tempo as the edit shows it";
    // Another item's fields are its own.
    form->showItem(item("Sub"));
    // The form showed "Teal" a moment ago. An item without a colour must reset the name, or the
    // next save would give it the previous item's colour.
    EXPECT_EQ(form->colourName(), "") << "no colour";
    EXPECT_EQ(form->textField(BrowserSingleSaveForm::kAuthorId)->text(), "Cleo");
}

TEST_F(SingleSaveForm, TheMainWindowShowsTheEditorAcrossItsScrollingPage)
{
    form->showItem(item("Grand"));
    // The vertical bar takes its width from the page at all times, so the editor is expected to be
    // this much narrower than the page in every size tried below.
    const int32_t bar = page->scrollbarThickness();
    ASSERT_EQ(bar, kBrowserScrollbarThickness);
    EXPECT_TRUE(page->verticalBarShown()) << "the vertical bar always shows";
    EXPECT_FALSE(page->horizontalBarShown());
    EXPECT_EQ(page->minimumContentHeight(), 176) << "as authored";
    EXPECT_EQ(page->editorControl()->rect().width(), page->width() - bar);
    EXPECT_EQ(form->width(), page->width() - bar);

    // Pixels: an editable field, a shown-only field and the bar's track.
    const QV::QGL::TextEditControl& author = *form->textField(BrowserSingleSaveForm::kAuthorId);
    // Sampled close to the right edge and near the top, to read the field's background and not its
    // text.
    const auto [ax, ay] = at(author, author.rect().width() - 4, 3);
    EXPECT_EQ(window.shownAt(ax, ay), kFieldColour);
    const QV::QGL::TextEditControl& url = *form->textField(BrowserSingleSaveForm::kUrlId);
    const auto [ux, uy] = at(url, url.rect().width() - 4, 3);
    EXPECT_EQ(window.shownAt(ux, uy), kShownFieldColour);
    // The bar: the skin's thumb over the whole track, its plate's grey in
    // the middle and the track's colour round its rounded end.
    EXPECT_EQ(window.shownAt(kFormX + page->width() - bar / 2, kFormY + page->height() / 2), 0xFF5A6068u)
        << "the thumb";
    EXPECT_EQ(window.shownAt(kFormX + page->width() - 1, kFormY + page->height() - 1), kBrowserListColour)
        << "the track";
    EXPECT_TRUE(window.saveScreenshot("browser_single_save.png", kFormX, kFormY, page->width(), page->height()));

    // Lower than authored: the editor keeps its height and scrolls; higher:
    // it follows the page.
    page->setSize(300, 100);
    // A page 100 high is below the minimum of 176, so the editor keeps 176 and the page scrolls.
    // The width has no such floor here: it follows the page down to 300 less the bar.
    EXPECT_EQ(page->editorControl()->rect().height(), 176);
    EXPECT_EQ(page->editorControl()->rect().width(), 300 - bar);
    EXPECT_EQ(form->width(), 300 - bar);
    // Scroll offsets run from zero downwards: with 176 of content in 100 of page the lowest is
    // -76. Once the page is higher than the content it is 0, as checked at the end.
    EXPECT_EQ(page->lowestOffset().y, 100 - 176);
    // The narrower location field shortens the path: the first part, the
    // alternate text in place of whole folders, the file name.
    const QV::QGL::DETAIL::TextItem& look = url.panel().item();
    // The first two insets are the left and the right one; what they leave of the field's width is
    // what the text may use.
    const int32_t room = url.rect().width() - look.insets[0] - look.insets[1];
    const std::string shown = look.elided(url.text(), url.font(), room);
    // Precondition for the checks below: were the path short enough, elided() would return it as
    // it is and there would be no replaced folders to find.
    ASSERT_GT(url.font()->trueType()->textWidth(url.text()), room) << "the whole path does not fit";
    EXPECT_LE(url.font()->trueType()->textWidth(shown), room);
    // Only the two ends and the marker between them are compared, so the folder names in the
    // middle may vary. The corpus has to lie under /tmp/, and "/Grand.zqi" is ten characters long,
    // hence the 10 below.
    EXPECT_EQ(shown.substr(0, 5), "/tmp/");
    EXPECT_NE(shown.find(".../"), std::string::npos) << shown;
    EXPECT_EQ(shown.substr(shown.size() - 10), "/Grand.zqi") << shown;
    EXPECT_EQ(look.elided("/a/b.zqi", url.font(), room), "/a/b.zqi") << "what fits stays";
    // A path with one folder and a file name wider than the field: dropping folders cannot make it
    // fit, so the name itself loses its end.
    const std::string name(200, 'n');
    const std::string cut = look.elided("/tmp/" + name, url.font(), room);
    EXPECT_EQ(cut.substr(cut.size() - 3), "...") << "a name too long alone is cut at its end";
    EXPECT_LE(url.font()->trueType()->textWidth(cut), room);
    EXPECT_TRUE(window.saveScreenshot("browser_single_save_narrow.png", kFormX, kFormY, 300, 100));
    page->setSize(500, 300);
    EXPECT_EQ(page->editorControl()->rect().height(), 300);
    EXPECT_EQ(form->height(), 300);
    EXPECT_EQ(page->lowestOffset().y, 0);
}

// The info look on a pane of the program (the one-line text edit has
// none): the colour by the look's background mode, the look's insets as
// the content insets.
TEST(InfoListStyle, ThePaneTakesTheColourOfTheBackgroundModeAndTheTextInsets)
{
    // The look's colour is set in all three cases, so the ones with another mode also show that
    // the colour is disregarded unless the mode asks for it.
    struct Case {
        int32_t mode;
        uint32_t expected;
    };
    for (const Case& c : {Case{QV::QGL::DETAIL::TextPanel::kBackgroundNone, 0x00000001u},
                          Case{QV::QGL::DETAIL::TextPanel::kBackgroundColour, 0xFF123456u},
                          Case{QV::QGL::DETAIL::TextPanel::kBackgroundPicture, 0xFF2F2F2Fu}}) {
        MultiLineTextEdit pane;
        // Margins that are not zero, so that the zeros expected afterwards can come from the
        // styling alone.
        pane.setMargins(5, 5, 5, 5);
        pane.setScrollbarTrackInsets(2, 2, 2, 2);
        QV::QGL::DETAIL::TextPanel look;
        look.setBackgroundMode(c.mode);
        look.setBackgroundColour(0xFF123456u);
        // Four different numbers, to catch a mix-up of sides. The look orders them left, right,
        // top, bottom and the pane left, top, right, bottom, so {1, 2, 3, 4} has to arrive as {1,
        // 3, 2, 4}.
        look.item().insets = {1, 2, 3, 4};
        styleInfoListControl(pane, look);
        EXPECT_EQ(pane.paneBackgroundColour(), c.expected) << c.mode;
        EXPECT_EQ(pane.scrollbarTrackColour(), c.expected) << c.mode;
        EXPECT_EQ(pane.margins(), (std::array<int32_t, 4>{0, 0, 0, 0}));
        EXPECT_EQ(pane.contentInsets(), (std::array<int32_t, 4>{1, 3, 2, 4})) << "left, top, right, bottom";
        EXPECT_EQ(pane.scrollbarThickness(), kBrowserScrollbarThickness);
    }
    // A control without a pane keeps its look.
    QV::QGL::TextEditControl edit;
    // Unequal insets that any styling of the text would disturb; they must come back untouched.
    edit.setTextInsets(1, 2, 3, 4);
    styleInfoListControl(edit);
    EXPECT_EQ(edit.panel().item().insets, (std::array<int32_t, 4>{1, 2, 3, 4}));
}

// ------------------------------------------------------------------ the attribute stack

class AttributeStack : public browsertest::BrowserWindowTest {
protected:
    void SetUp() override
    {
        BrowserWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        // The result and its set containers are complete before the stack gets them, and the
        // default layouts are stored before it opens, so layouts written by an earlier stack do
        // not carry over into this test.
        result = std::make_unique<browsertest::RecordingQueryResult>(log);
        result->setContainers().loadSetContainers(kSoundKind);
        result->setContainers().buildInfoSet();
        storeDefaultLayouts();
        openStack();
    }
    void TearDown() override
    {
        // The stack was given a plain pointer to the result, so it goes first, then the result,
        // then the base's window. Closing the stack also writes the search layouts.
        closeStack();
        result.reset();
        BrowserWindowTest::TearDown();
    }
    // Separate from SetUp because a test may close the stack and open another. Its assertions
    // return from this function alone, so callers have to check HasFatalFailure before using the
    // pointers set here.
    void openStack()
    {
        host = std::make_unique<QV::QGL::Form>();
        host->setResourceManager(window.manager->resourceManager());
        ASSERT_TRUE(window.manager->addForm(*host, kStackHostForm, true));
        window.manager->setFormPosition(*host, kFormX, kFormY);
        auto* control = dynamic_cast<QV::QGL::SubFormControl*>(host->findControl(1));
        ASSERT_NE(control, nullptr);
        stack = dynamic_cast<BrowserAttributesStackForm*>(control->embeddedForm());
        ASSERT_NE(stack, nullptr) << "the sub-form makes the program's attribute stack";
        // The stack is sized to the control that holds it before it gets the query result; later
        // width checks compare against this size.
        stack->setSize(control->rect().width(), control->rect().height());
        // Both are passed as plain pointers to members of the fixture, which outlive the stack
        // because TearDown closes it first.
        stack->setQueryResult(result.get(), &actions);
        search = stack->searchForm();
        ASSERT_NE(search, nullptr);
        ASSERT_NE(stack->saveForm(), nullptr);
        attributes = stack->saveForm()->saveAttributesForm();
        ASSERT_NE(attributes, nullptr) << "control 4 of the save page makes the save-attributes form";
    }
    // The preferences hold the first start's layouts.
    static void storeDefaultLayouts()
    {
        SearchLayouts defaults;
        setDefaultLayouts(defaults);
        ASSERT_TRUE(saveSearchSettings(defaults));
        // Whoever fills a local SearchLayouts in these tests empties it with clearLayouts when
        // done; what was saved is unaffected.
        clearLayouts(defaults);
    }
    // Destroys the stack with its host.
    void closeStack()
    {
        // May run twice: a test can close the stack itself and TearDown calls this again, when
        // host is already null. The three pointers lead into the host's forms, so they are cleared
        // along with it.
        if (host && window.manager)
            window.manager->removeForm(*host, true);
        host.reset();
        stack = nullptr;
        search = nullptr;
        attributes = nullptr;
    }

    // The user flag is part of a set's identity: 0 finds the program's own sets, while a set made
    // by createUserSet carries 1.
    int32_t idOf(const std::string& name, int32_t kind, uint8_t user = 0)
    {
        return result->setContainers().findId(AttributesContainerIdentifier(name, kind, user, 0));
    }
    // One entry for each column in column order. A column that stays but has no container gives an
    // empty string, so the result also tells how many columns there are.
    std::vector<std::string> headers(const BrowserAttributesFormBase& form)
    {
        std::vector<std::string> out;
        for (int32_t i = 0; i < form.columnCount(); ++i)
            out.push_back(form.columnForm(i)->headerSwitch()->text());
        return out;
    }
    // Text of the first cell of each row, top to bottom, so an index in the result is also the row
    // number in the list.
    static std::vector<std::string> captions(const BrowserAttributeClassList& list)
    {
        std::vector<std::string> out;
        for (int32_t row = 0; row < list.rowCount(); ++row)
            out.push_back(list.cellText(row, 0));
        return out;
    }
    std::vector<std::string> names(const SearchLayout& layout)
    {
        std::vector<std::string> out;
        for (const auto& setting : layout)
            out.push_back(setting->identity.name);
        return out;
    }
    // The search form's first layout: the default's three columns.
    void showDefaultLayout()
    {
        // Two headers come up, although the stored layout names three sets (Type, Bank, Timbre).
        // Tests rely on the order and take column 1 as the Timbre column.
        search->selectLayout(0);
        ASSERT_EQ(headers(*search), (std::vector<std::string>{"Banks", "Timbre"}));
    }

    // The recording result is constructed with this log, so it is declared first and destroyed
    // after it.
    std::vector<std::vector<int32_t>> log;
    std::unique_ptr<browsertest::RecordingQueryResult> result;
    std::unique_ptr<QV::QGL::Form> host;
    // These three belong to the host's forms: openStack sets them and closeStack makes them null.
    BrowserAttributesStackForm* stack = nullptr;
    BrowserAttributesForm* search = nullptr;
    BrowserSaveAttributesForm* attributes = nullptr;
    Actions actions;
};

// Follows the search columns through the page changes. The busy page leaves them connected; the
// save page makes them let go of their containers, and coming back leaves empty columns until a
// layout is selected again.
TEST_F(AttributeStack, BusyThenSearchKeepsTheColumnsAndSaveThenSearchReconnectsThem)
{
    ASSERT_EQ(stack->state(), BrowserAttributesStackForm::kSearchShown) << "opened on the search page";
    EXPECT_EQ(stack->shownFormId(), BrowserAttributesStackForm::kSearchPage);
    showDefaultLayout();
    // The same list is looked at on each page: the column stays in place when its container goes,
    // so the reference holds and just the row count changes.
    BrowserAttributesListControl& timbre = *search->columnForm(1)->scrollForm()->list(0);
    ASSERT_GT(timbre.rowCount(), 0);
    EXPECT_TRUE(stack->hasBottomScrollbar());
    EXPECT_FALSE(stack->hasSideScrollbar());

    stack->showBusy();
    EXPECT_EQ(stack->state(), BrowserAttributesStackForm::kBusyShown);
    EXPECT_EQ(stack->shownFormId(), BrowserAttributesStackForm::kBusyPage);
    EXPECT_FALSE(stack->hasBottomScrollbar());
    stack->showSearch();
    EXPECT_EQ(stack->state(), BrowserAttributesStackForm::kSearchShown);
    EXPECT_EQ(headers(*search), (std::vector<std::string>{"Banks", "Timbre"})) << "never disconnected";
    EXPECT_NE(search->columnForm(1)->container(), nullptr);
    EXPECT_GT(timbre.rowCount(), 0);

    BrowserAttributeClassForm& classes = *stack->saveForm()->classForm();
    EXPECT_FALSE(classes.listensToSelection()) << "the class form is silent on the search page";
    // The argument says whether several items are being saved, and it decides the classes offered:
    // "Info" and "Standard" for several, "Standard" alone for one.
    stack->showSave(true);
    EXPECT_EQ(stack->state(), BrowserAttributesStackForm::kSaveSeveralShown);
    EXPECT_EQ(stack->shownFormId(), BrowserAttributesStackForm::kSavePage);
    EXPECT_EQ(captions(*classes.classList()), (std::vector<std::string>{"Info", "Standard"})) << "several items";
    EXPECT_TRUE(classes.listensToSelection());
    EXPECT_TRUE(stack->hasBottomScrollbar());
    EXPECT_EQ(search->columnForm(1)->container(), nullptr) << "the search columns let go on the save page";
    EXPECT_EQ(timbre.rowCount(), 0);
    // Asking again while the save page is up has no effect, even with the other argument: the
    // state stays at several items.
    stack->showSave(false);
    EXPECT_EQ(stack->state(), BrowserAttributesStackForm::kSaveSeveralShown) << "the save page shows already";
    stack->showSearch();
    EXPECT_EQ(stack->state(), BrowserAttributesStackForm::kSearchShown);
    EXPECT_EQ(headers(*search), (std::vector<std::string>{"", ""})) << "reconnected without containers";
    EXPECT_FALSE(classes.listensToSelection()) << "leaving the save page silences the class form";
    EXPECT_FALSE(classes.listensToContainer());
    // The tab reloads the layout next.
    search->selectLayout(0);
    EXPECT_EQ(headers(*search), (std::vector<std::string>{"Banks", "Timbre"}));
}

// Closing writes the layouts to the preferences, and the columns on show become part of the
// current layout only if the save page is not up. There the search columns have let go of their
// containers, so the layout stays as last stored.
TEST_F(AttributeStack, DestroyingTheStackSavesTheFourLayoutsAndTheCurrentColumnsOnlyOffTheSavePage)
{
    // An added Category column tells the cases apart: it is in the stored layout when closed on
    // the search page and missing when closed on the save page.
    struct Case {
        bool onSavePage;
        std::vector<std::string> stored;
    };
    for (const Case& c : {Case{false, {"Type", "Bank", "Timbre", "Category"}}, Case{true, {"Type", "Bank", "Timbre"}}}) {
        showDefaultLayout();
        // Fills the menu for no particular column. Entry 1 is expected to be Category, and the
        // label is checked so that a reordered menu fails here and not further down.
        search->fillPopupMenu(nullptr);
        const auto* category = dynamic_cast<const BrowserAttributesFormBase::MenuChoice*>(
            search->popupMenu().entryAt({1}));
        ASSERT_NE(category, nullptr);
        ASSERT_EQ(category->label, "Category");
        ASSERT_TRUE(search->applyMenuChoice(*category));
        ASSERT_EQ(search->columnCount(), 3);
        // Emptied in memory alone. Reading it back empty proves that closing writes layouts other
        // than the current one; layout 1 is left alone and must still hold the defaults.
        search->layouts()[2].clear();
        if (c.onSavePage)
            stack->showSave(false);
        // Destruction is what triggers the write, so the settings can be read back just after
        // this.
        closeStack();
        SearchLayouts read;
        ASSERT_TRUE(loadSearchSettings(read));
        EXPECT_EQ(names(read[0]), c.stored) << c.onSavePage;
        EXPECT_TRUE(read[2].empty()) << "every layout was written";
        EXPECT_EQ(names(read[1]), (std::vector<std::string>{"Type", "Bank", "Timbre"}));
        clearLayouts(read);
        // Undoes what the closing wrote, so that the next pass starts from the same layouts; the
        // stack is opened again because closeStack cleared the pointers.
        storeDefaultLayouts();
        openStack();
        // A failed assertion in openStack does not end this test, and the next pass would use null
        // pointers.
        if (HasFatalFailure())
            return;
    }
}

TEST_F(AttributeStack, TheSavePageShowsTheChosenSetInOneEditColumnBesideTheChooser)
{
    stack->showSave(false);
    ASSERT_EQ(stack->state(), BrowserAttributesStackForm::kSaveOneShown);
    // The control keeps its authored left edge of 4 and runs to the right edge of the page, so its
    // width is the stack's less 4.
    QV::QGL::SubFormControl& control = *stack->saveForm()->attributesControl();
    EXPECT_EQ(control.rect().left, 4);
    EXPECT_EQ(control.rect().width(), stack->width() - 4) << "the page's width from the authored left edge";
    EXPECT_EQ(attributes->width(), stack->width() - 4);
    // The class form beside the column was reset for one item: "Standard"
    // alone, and its first set shown in the column.
    BrowserAttributeClassForm* classes = stack->saveForm()->classForm();
    ASSERT_NE(classes, nullptr) << "control 5 of the save-attributes form makes the attribute class form";
    EXPECT_EQ(classes->saveAttributesForm(), attributes);
    EXPECT_EQ(captions(*classes->classList()), std::vector<std::string>{"Standard"});
    ASSERT_GT(classes->setList()->rowCount(), 0);
    ASSERT_EQ(attributes->columnCount(), 1);
    EXPECT_EQ(attributes->columnForm(0)->headerSwitch()->text(), classes->setList()->cellText(0, 0));
    EXPECT_TRUE(classes->listensToSelection());

    // The user picks "Timbre" in the class form's set list.
    const std::vector<std::string> sets = captions(*classes->setList());
    // The position in the vector is the row in the list, which cellRect needs below.
    const auto timbreRow = std::find(sets.begin(), sets.end(), "Timbre");
    ASSERT_NE(timbreRow, sets.end());
    const BrowserAttributeClassList& setList = *classes->setList();
    const QV::GP::Rect cell = setList.cellRect(int32_t(timbreRow - sets.begin()), 0);
    // Content co-ordinates of the list's corner, to go from the cell to the form.
    const QV::QGL::PanePoint corner = setList.toContent(setList.rect().left, setList.rect().top);
    // The cell's rect is in scrolled content co-ordinates. Taking off the content point at the
    // list's corner undoes the scrolling, and adding the list's own position gives a point of the
    // form. For instance, with the list at top 40 scrolled by 30, a row at 60 that is 20 high is
    // clicked at 40 + 60 - 30 + 10 = 80.
    int32_t cx = setList.rect().left + cell.left - corner.x + 10;
    int32_t cy = setList.rect().top + cell.top - corner.y + cell.height() / 2;
    classes->toWindow(cx, cy);
    window.click(cx, cy);
    ASSERT_EQ(attributes->columnCount(), 1);
    // The reference is used to the tests on the tree further down: showing another container
    // refills this column instead of making a new one.
    BrowserMultilistForm& column = *attributes->columnForm(0);
    EXPECT_EQ(column.container()->id(), idOf("Timbre", kSetContainerKind)) << "the picked set";
    EXPECT_EQ(column.slotId(), BrowserSaveAttributesForm::kColumnSlot);
    EXPECT_TRUE(column.editMode());
    EXPECT_EQ(column.headerSwitch()->text(), "Timbre");
    EXPECT_EQ(attributes->columnControl(0)->rect().left, 240) << "beside the chooser";
    EXPECT_TRUE(result->slotIds().slots().empty()) << "the save column is no search slot";
    // The chooser's control (5) is one of the form's own and takes its
    // full height, as the filler does.
    QV::QGL::Control* chooser = attributes->findControl(BrowserSaveAttributesBGForm::kClassFormId);
    ASSERT_NE(chooser, nullptr);
    // The form's height without the strip of its bottom scrollbar; chooser and filler both end
    // above it.
    const int32_t full = attributes->height() - attributes->scrollbarThickness();
    EXPECT_EQ(chooser->rect().height(), full);
    EXPECT_EQ(attributes->filler()->rect().height(), full);
    // The cast is to a reference, so a control of another type throws and fails the test instead
    // of giving a null pointer.
    EXPECT_EQ(dynamic_cast<QV::QGL::SubFormControl&>(*chooser).embeddedForm(), classes);

    // A tree shows all its lists; another set brings the column back to one.
    attributes->showContainer(idOf("Category", kTreeContainerKind));
    ASSERT_EQ(attributes->columnCount(), 1);
    // The Category tree needs two lists of 150 each plus one pixel, 301 in all; the set needs one
    // list, and the column shrinks back.
    EXPECT_EQ(column.shownLists(), 2);
    EXPECT_EQ(attributes->columnControl(0)->rect().width(), 2 * 150 + 1);
    attributes->showContainer(idOf("Timbre", kSetContainerKind));
    EXPECT_EQ(column.shownLists(), 1);

    // Pixels: the column's header at its laid-out place, the filler right
    // of it; the page on the stack's area in the main window.
    int32_t x0 = 0;
    int32_t y0 = 0;
    attributes->toWindow(x0, y0);
    EXPECT_EQ(x0, kFormX + 4);
    EXPECT_EQ(window.shownAt(x0 + 240 + 5, y0 + 1 + 5), kHeaderColour);
    // This point is 20 right of a column 150 wide that starts at 240. It is filler just because
    // the column is back to one list: at the tree's width of 301 the column would reach 541 and
    // cover it.
    EXPECT_EQ(window.shownAt(x0 + 240 + 150 + 20, y0 + 60), kFillerColour);
    EXPECT_TRUE(window.saveScreenshot("browser_save_attributes.png", kFormX, kFormY, stack->width(), stack->height()));

    // The chooser clears the column through removeColumn, whatever slot it names.
    attributes->removeColumn(7);
    EXPECT_EQ(attributes->columnCount(), 0);
    // A second removal finds no column left and must leave the form as it is.
    attributes->removeColumn(1);
    EXPECT_EQ(attributes->columnCount(), 0);
}

// The save column refuses the context menu for the program's own sets and allows it for a set of
// the user's, whether asked directly or by a right click on the header.
TEST_F(AttributeStack, TheSaveColumnOffersItsMenuOnlyForAUserSet)
{
    stack->showSave(false);
    attributes->showContainer(idOf("Timbre", kSetContainerKind));
    BrowserMultilistForm& column = *attributes->columnForm(0);
    EXPECT_FALSE(attributes->requestPopup(&column, 10, 10));
    EXPECT_FALSE(attributes->requestPopup(nullptr, 10, 10)) << "nor for the form itself";
    // A right click on the header, through the window: refused.
    int32_t x = 20;
    int32_t y = 5;
    // Turns a point inside the column's header into a window point. It is used again for the user
    // set, as the column stays where it is when its container changes.
    column.toWindow(x, y);
    window.mouse(x, y, QV::UIA::kMousePress, 0, QV::UIA::MouseButton::Right);
    window.mouse(x, y, QV::UIA::kMouseRelease, 0, QV::UIA::MouseButton::Right);
    EXPECT_FALSE(attributes->popupPending());
    EXPECT_FALSE(attributes->popupMenu().isOpen());

    AttributeSetContainer* texture = result->setContainers().createUserSet(kSetContainerKind, "Texture");
    ASSERT_NE(texture, nullptr) << "a set of the user's";
    // This flag is what sets the new container apart from "Timbre", whose menu was refused above.
    ASSERT_EQ(texture->user, 1);
    attributes->showContainer(texture->id());
    ASSERT_EQ(column.headerSwitch()->text(), "Texture");
    // The press raises the request and the release settles it, so the pending flag has to be read
    // between the two.
    window.mouse(x, y, QV::UIA::kMousePress, 0, QV::UIA::MouseButton::Right);
    EXPECT_TRUE(attributes->popupPending()) << "a user set's column asks for the menu";
    window.mouse(x, y, QV::UIA::kMouseRelease, 0, QV::UIA::MouseButton::Right);
    EXPECT_FALSE(attributes->popupPending());
    EXPECT_EQ(attributes->popupMenu().childCount({}), 0) << "the form adds no entries of its own";
    // Leaves no popup open when the fixture takes the stack down.
    attributes->popupMenu().close();
}

// Disconnecting does two things: the column lets go of its container, and all the Info properties
// lose their shown values, including those that were not in the column.
TEST_F(AttributeStack, DisconnectingTheSaveColumnsEmptiesTheInfoPropertiesShownValues)
{
    auto* info = dynamic_cast<InfoSetContainer*>(result->setContainers().findContainer(SetContainersBase::kInfoContainerId));
    ASSERT_NE(info, nullptr);
    ASSERT_EQ(info->allValues().size(), 3u);
    for (PropertyVariantContainer* property : info->allValues()) {
        // Loading fills the shown values; without it they could be empty from the start and the
        // checks at the end would prove nothing.
        property->loadValues();
        ASSERT_FALSE(property->shownValues().empty()) << property->name;
    }
    // Opened for several items, the case in which the class list offers "Info".
    stack->showSave(true);
    // One property of the three is put in the column, so the loop at the end also covers two that
    // were not shown.
    attributes->showContainer(info->allValues()[0]->id());
    ASSERT_EQ(attributes->columnCount(), 1);
    attributes->disconnectColumns();
    EXPECT_EQ(attributes->columnForm(0)->container(), nullptr) << "the base's disconnection ran";
    for (PropertyVariantContainer* property : info->allValues()) {
        EXPECT_TRUE(property->shownValues().empty()) << property->name;
        EXPECT_FALSE(property->allValues().empty()) << "all values stay";
    }
}

TEST_F(AttributeStack, TheBusyPageStepsItsIndicatorBackEverySecondTickWhileShown)
{
    // The busy form exists from the start, also while the search page hides it, so events can be
    // sent to it before it shows.
    BrowserAttributesBusyForm& busy = *stack->busyForm();
    QV::QGL::LabelControl* label = busy.busyLabel();
    ASSERT_NE(label, nullptr) << "control 1 of form 10";
    ASSERT_EQ(label->frame(), 0);
    // Hidden behind the search page it waits.
    for (int i = 0; i < 4; ++i)
        busy.handleEvent(QV::QGL::kTimerTickEvent, 0);
    // Four ticks would have moved a visible indicator; a hidden page leaves its picture alone.
    EXPECT_EQ(label->frame(), 0);
    stack->showBusy();
    // Every second tick steps back one frame: the first leaves 0, the second wraps to 7, the third
    // keeps 7, the fourth gives 6, and the sixth gives 5.
    std::vector<int32_t> frames;
    for (int i = 0; i < 6; ++i) {
        busy.handleEvent(QV::QGL::kTimerTickEvent, 0);
        frames.push_back(label->frame());
    }
    EXPECT_EQ(frames, (std::vector<int32_t>{0, 7, 7, 6, 6, 5})) << "eight frames, backwards from the first";
    // The page's own timer drives it in the window.
    for (int i = 0; i < 8; ++i) {
        // The test clock counts in microseconds. Each pass advances it by one tick; the colour
        // read next is not used, the call is there to let the window catch up.
        window.clock.advance(BrowserAttributesBusyForm::kTickMilliseconds * 1000);
        window.shownAt(0, 0);
    }
    // Eight more ticks are four steps back, from 5 to 1. A full round of eight frames takes
    // sixteen ticks, so a loop of that length would land on 5 again and this check would fail.
    EXPECT_NE(label->frame(), 5) << "the window's ticks reach the busy page";

    // The page in the window: the indicator's picture in the middle on the
    // page's colour.
    int32_t x0 = 0;
    int32_t y0 = 0;
    busy.toWindow(x0, y0);
    // A point near the corner, away from the indicator in the middle, for the plain page colour.
    EXPECT_EQ(window.shownAt(x0 + 20, y0 + 20), 0xFF2F2F2Fu);
    const QV::GP::Rect r = label->rect();
    EXPECT_EQ(r.left + r.width() / 2, busy.width() / 2);
    // One pixel that differs from the page's colour is enough. The scan covers the whole label
    // because the picture has gaps that change with the frame, so a fixed point could miss it.
    bool drawn = false;
    for (int32_t y = r.top; y < r.bottom && !drawn; ++y)
        for (int32_t x = r.left; x < r.right && !drawn; ++x)
            drawn = window.shownAt(x0 + x, y0 + y) != 0xFF2F2F2Fu;
    EXPECT_TRUE(drawn) << "the indicator's picture shows";
    EXPECT_TRUE(window.saveScreenshot("browser_attributes_busy.png", kFormX, kFormY, stack->width(), stack->height()));
}

} // namespace save_forms_test
