// The info bar as the program makes it: the help text, the file-info box's
// descriptions, its columns by width with the scroll markers, and the type
// icon.
#include "ui/mainwindow/info_bar.h"

#include "app/program/program_panels.h"
#include "app/tests/app_test_support.h"

#include "ui/toolkit/label_control.h"
#include "ui/toolkit/switch_control.h"
#include "ui/toolkit/text_edit_control.h"

#include "testsupport/test_support.h"
#include "varave/gp/library.h"
#include "varave/gp/localisation.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace {

class InfoBarTest : public apptest::FormManagerTest {
protected:
    void SetUp() override
    {
        FormManagerTest::SetUp();
        if (HasFatalFailure())
            return;
        make(true, true, makeProgramPanels);
        bar = dynamic_cast<InfoBar*>(manager->infoBar());
        ASSERT_NE(bar, nullptr);
        box = bar->fileInfo();
        ASSERT_NE(box, nullptr);
        ASSERT_NE(bar->helpField(), nullptr);
        ASSERT_NE(bar->typeIcon(), nullptr);
    }
    // The lines 26 .. 31 in the description's order a to f.
    std::vector<std::string> lines() const
    {
        std::vector<std::string> out;
        for (const int32_t id : {26, 29, 27, 30, 28, 31})
            out.push_back(box->line(id - InfoBarFileInfo::kFirstUpperLine)->text());
        return out;
    }
    InfoBar* bar = nullptr;
    InfoBarFileInfo* box = nullptr;
};

TEST_F(InfoBarTest, EachRecordStateDescribesItsFileAndUnknownNumbersShowQuestionMarks)
{
    FileDescription sample;
    sample.state = FileDescription::kSample;
    sample.name = "kick.wav";
    sample.channels = 2;
    sample.bitDepth = 24;
    sample.frames = 44100;
    sample.bytes = 3 * 1048576;
    showFileDescription(*bar, sample);
    EXPECT_EQ(box->title()->text(), "kick.wav");
    EXPECT_EQ(lines(), (std::vector<std::string>{"Channels: 2", "Sample Rate: ???", "Bit Resolution: 24", "Length: ???",
                                                 "File Size: 3.00 MB", ""}));
    sample.sampleRate = 44100;
    EXPECT_EQ(fileDescriptionTexts(sample)[4], "Length: 1.00s");
    EXPECT_EQ(bar->typeIcon()->pictureId(), 146);

    FileDescription patch;
    patch.state = FileDescription::kPatch;
    patch.name = "Strings.zqi";
    patch.format = "Zantrel 5";
    patch.library = "Orchestra";
    patch.creator = "Ada";
    patch.groups = 3;
    patch.typeCode = 1040;
    showFileDescription(*bar, patch);
    EXPECT_EQ(lines(), (std::vector<std::string>{"Format: Zantrel 5", "Total Sample Size: ???", "Library: Orchestra",
                                                 "Created By: Ada", "Num Groups: 3", "Num Zones: ???"}));
    EXPECT_EQ(bar->typeIcon()->pictureId(), 1003);

    const std::pair<int32_t, const char*> titles[] = {{FileDescription::kNothing, "nothing selected"},
                                                      {FileDescription::kAccessError, "file access error"},
                                                      {FileDescription::kNoInfo, "no info available"}};
    for (const auto& [state, title] : titles) {
        FileDescription record;
        record.state = state;
        showFileDescription(*bar, record);
        EXPECT_EQ(box->title()->text(), title);
        EXPECT_EQ(lines(), std::vector<std::string>(6, ""));
        EXPECT_EQ(bar->typeIcon()->pictureId(), 147);
    }
}

TEST_F(InfoBarTest, TypeCodesPickTheirIconAndCodesBetweenLeaveIt)
{
    const std::pair<int32_t, int32_t> icons[] = {{0, 147},       {1, 127},    {2, 146},    {1000, 670},
                                                 {1001, 672},    {1027, 698}, {1028, 762}, {1029, 992},
                                                 {1057, 1020},   {1058, 670}, {3, 670},    {999, 670}};
    for (const auto& [type, picture] : icons) {
        showTypeIcon(*bar, type);
        EXPECT_EQ(bar->typeIcon()->pictureId(), picture) << type;
    }
}

TEST_F(InfoBarTest, TheBoxLaysOutOneToThreeColumnsAndMarksLinesThatDoNotFit)
{
    DescriptionTexts texts{"Title", "a", "b", "c", "d", "e", "f"};
    showDescriptionTexts(*bar, texts);
    box->setSize(540, 50);
    EXPECT_EQ(box->columns(), 3);
    EXPECT_FALSE(box->marker(InfoBarFileInfo::kScrollOn)->isEnabled());
    EXPECT_FALSE(box->marker(InfoBarFileInfo::kScrollBack)->isEnabled());
    box->setSize(359, 50);
    EXPECT_EQ(box->columns(), 1);
    const int32_t lineWidth = box->line(0)->rect().width();
    EXPECT_EQ(box->line(1)->rect().left, lineWidth);
    EXPECT_TRUE(box->marker(InfoBarFileInfo::kScrollOn)->isEnabled());
    EXPECT_FALSE(box->marker(InfoBarFileInfo::kScrollBack)->isEnabled());
    // Without texts beyond the first column nothing needs scrolling.
    showDescriptionTexts(*bar, {"Title", "a", "b", "", "", "", ""});
    EXPECT_FALSE(box->marker(InfoBarFileInfo::kScrollOn)->isEnabled());

    // Scrolling on moves every line by a column's width in steps of 20 px,
    // then the marker back is the one enabled.
    showDescriptionTexts(*bar, texts);
    box->onControlEvent(InfoBarFileInfo::kScrollOn, 100001, 0);
    EXPECT_EQ(box->scrollDirection(), -1);
    int32_t ticks = 0;
    while (box->scrollDirection() != 0 && ticks < 100) {
        manager->tick(40);
        ++ticks;
    }
    EXPECT_EQ(ticks, (lineWidth + 19) / 20);
    EXPECT_EQ(box->line(1)->rect().left, 0);
    EXPECT_TRUE(box->marker(InfoBarFileInfo::kScrollBack)->isEnabled());
}

TEST_F(InfoBarTest, AnEmptyHintKeepsTheLastTextAndSwitchingHintsOffClearsIt)
{
    // The form manager tells a shown info bar only.
    manager->setInfoBarShown(true);
    ASSERT_TRUE(bar->isVisible());
    bar->showHelpText("Loads a multi");
    EXPECT_EQ(bar->helpField()->text(), "Loads a multi");
    bar->showHelpText("");
    EXPECT_EQ(bar->helpField()->text(), "Loads a multi");
    manager->hintsSwitchedOff();
    EXPECT_EQ(bar->helpField()->text(), "");
}

} // namespace

namespace {

// The hint keys the program's forms give their controls.
std::set<std::string> formHintKeys()
{
    std::set<std::string> keys;
    const std::regex hint(R"re(^\s*hint "([^"]+)")re");
    for (const auto& entry : std::filesystem::directory_iterator(zt::sourceDir() / "ui/resources/forms")) {
        std::istringstream lines(zt::readTextFile(entry.path()));
        std::smatch m;
        for (std::string line; std::getline(lines, line);)
            if (std::regex_search(line, m, hint))
                keys.insert(m[1].str());
    }
    return keys;
}

TEST(InfoBarHelpTexts, EveryHintKeyOfTheFormsHasAnEnglishText)
{
    QV::GP::Catalogue english;
    QV::GP::loadCatalogue(english, "HELP_TAGS", "ENG");
    const std::set<std::string> keys = formHintKeys();
    ASSERT_GT(keys.size(), 100u) << "the forms' hint keys were not found";
    for (const std::string& key : keys) {
        const std::string_view text = QV::GP::lookupText(english, key);
        EXPECT_NE(text, key) << key << " has no English text";
        EXPECT_EQ(text.find('_'), std::string_view::npos) << key << ": " << text;
    }
}

TEST_F(InfoBarTest, TheEnglishProgramShowsASentenceForAControlsHintKey)
{
    // The language is chosen once per process, before the first text.
    EXPECT_EXIT(
        {
            QV::GP::setLanguage(nullptr, "ENG");
            manager->showHelpTag("HEADER_SHOWOPTIONS_BUTTON");
            std::exit(bar->helpField()->text() == "Opens the options: audio, MIDI, engine and more." ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
