// The info bar as the program makes it: the help text, the file-info box's
// descriptions, its columns by width with the scroll markers, and the type
// icon.
#include "ui/mainwindow/info_bar.h"

#include "app/program/program_panels.h"
#include "app/tests/app_test_support.h"

#include "database/patch_inspection.h"

#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/parameters/get_engine_parameter.h"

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
        // The browser views reach the box through the form manager's panel.
        panel = manager->infoBar();
        bar = dynamic_cast<InfoBar*>(panel);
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
    InfoBarPanel* panel = nullptr;
    InfoBar* bar = nullptr;
    InfoBarFileInfo* box = nullptr;
};

TEST_F(InfoBarTest, EachRecordStateDescribesItsFileAndUnknownNumbersShowQuestionMarks)
{
    // What the files view sends for a sample: the name, the size, and the
    // header's numbers where it read them (the others left unread).
    QV::DB::PatchInfo sample;
    sample.infoKind = 2;
    sample.title = "kick.wav";
    sample.channels = 2;
    sample.bits = 24;
    sample.frames = 44100;
    sample.totalSampleSize = 3 * 1048576;
    panel->showFileDescription(sample);
    EXPECT_EQ(box->title()->text(), "kick.wav");
    EXPECT_EQ(lines(), (std::vector<std::string>{"Channels: 2", "Sample Rate: ???", "Bit Resolution: 24", "Length: ???",
                                                 "File Size: 3.00 MB", ""}));
    sample.sampleRate = 0;
    EXPECT_EQ(fileDescriptionTexts(sample)[2], "Sample Rate: ???");
    EXPECT_EQ(fileDescriptionTexts(sample)[4], "Length: ???");
    sample.sampleRate = 44100;
    EXPECT_EQ(fileDescriptionTexts(sample)[4], "Length: 1.00s");
    EXPECT_EQ(bar->typeIcon()->pictureId(), 146);

    QV::DB::PatchInfo patch;
    patch.title = "Strings.zqi";
    patch.kind = "Instrument";
    patch.library = "Orchestra";
    patch.creator = "Ada";
    patch.groupCount = 3;
    patch.kindCode = 1040;
    panel->showFileDescription(patch);
    EXPECT_EQ(lines(), (std::vector<std::string>{"Format: Instrument", "Total Sample Size: ???", "Library: Orchestra",
                                                 "Created By: Ada", "Num Groups: 3", "Num Zones: ???"}));
    EXPECT_EQ(bar->typeIcon()->pictureId(), 1003);

    const std::pair<uint32_t, const char*> titles[] = {
        {0, "nothing selected"}, {1, "file access error"}, {4, "no info available"}};
    for (const auto& [kind, title] : titles) {
        QV::DB::PatchInfo record;
        record.infoKind = kind;
        panel->showFileDescription(record);
        EXPECT_EQ(box->title()->text(), title);
        EXPECT_EQ(lines(), std::vector<std::string>(6, ""));
        EXPECT_EQ(bar->typeIcon()->pictureId(), 147);
    }
}

TEST_F(InfoBarTest, AGroupIsDescribedByItsZonesAndItsEngineValues)
{
    BProgram* program = addInstrument(5 * BProgramContainer::kPrograms);
    ASSERT_NE(program, nullptr);
    ASSERT_GE(engine->addGroup(5 * BProgramContainer::kPrograms, 2, false), 0);
    ASSERT_GE(program->groupCount(), 1);
    BGroup& group = *program->group(0);
    group.name = "Legato";
    group.zoneCount = 4;
    const int32_t address = 5 * BProgramContainer::kPrograms;
    // The engine's own texts for the three values, read independently.
    const auto text = [&](int32_t tag) {
        return std::string(GetEngineParameter(*engine, address, tag, BParValueRequest::kText, -1, 0, -1).asText());
    };
    ASSERT_FALSE(text(294).empty());
    panel->showGroupDescription(*engine, address, 0);
    EXPECT_EQ(box->title()->text(), "Legato");
    const std::vector<std::string> shown = lines();
    EXPECT_EQ(shown[0], "This Group includes: ");
    EXPECT_EQ(shown[1], "4 Zones in Total");
    EXPECT_EQ(shown[2].rfind("Volume: " + text(294) + " ", 0), 0u) << shown[2];
    EXPECT_NE(shown[2].find("dB"), std::string::npos) << shown[2];
    EXPECT_EQ(shown[3].rfind("Panning: " + text(295) + " ", 0), 0u) << shown[3];
    EXPECT_EQ(shown[4].rfind("Tune: " + text(296) + " ", 0), 0u) << shown[4];
    EXPECT_EQ(shown[5], "");
    EXPECT_EQ(bar->typeIcon()->pictureId(), 127);

    // A negative address or group, or a group the instrument lacks, leaves
    // the box as it was.
    panel->showDescriptionTexts({"Kept", "", "", "", "", "", ""});
    for (const auto& [at, index] : {std::pair{-1, 0}, {address, -1}, {address, 40}, {address + 1, 0}}) {
        panel->showGroupDescription(*engine, at, index);
        EXPECT_EQ(box->title()->text(), "Kept") << at << " " << index;
    }
}

TEST_F(InfoBarTest, TypeCodesPickTheirIconAndCodesBetweenLeaveIt)
{
    const std::pair<int32_t, int32_t> icons[] = {{0, 147},       {1, 127},    {2, 146},    {1000, 670},
                                                 {1001, 672},    {1027, 698}, {1028, 762}, {1029, 992},
                                                 {1057, 1020},   {1058, 670}, {3, 670},    {999, 670}};
    for (const auto& [type, picture] : icons) {
        panel->showTypeIcon(type);
        EXPECT_EQ(bar->typeIcon()->pictureId(), picture) << type;
    }
}

TEST_F(InfoBarTest, TheBoxLaysOutOneToThreeColumnsAndMarksLinesThatDoNotFit)
{
    DescriptionTexts texts{"Title", "a", "b", "c", "d", "e", "f"};
    panel->showDescriptionTexts(texts);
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
    panel->showDescriptionTexts({"Title", "a", "b", "", "", "", ""});
    EXPECT_FALSE(box->marker(InfoBarFileInfo::kScrollOn)->isEnabled());

    // Scrolling on moves every line by a column's width in steps of 20 px,
    // then the marker back is the one enabled.
    panel->showDescriptionTexts(texts);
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

// A converted instrument's creator is longer than its column: the line
// shows its start and "..." inside the column, shorter lines stay whole.
TEST_F(InfoBarTest, AValueLongerThanItsColumnEndsInDotsInsideIt)
{
    QV::DB::PatchInfo converted;
    converted.infoKind = 3;
    converted.title = "Piano 1.zqi";
    converted.kind = "Instrument";
    converted.library = "none";
    converted.creator = "3rd Party Conversion Tool (supported)";
    panel->showFileDescription(converted);
    box->setSize(560, 50);
    ASSERT_EQ(box->columns(), 3);
    const auto shown = [&](int32_t index) {
        const QV::QGL::TextEditControl& line = *box->line(index);
        const QV::QGL::DETAIL::TextItem& look = line.panel().item();
        const int32_t room = line.rect().width() - look.insets[0] - look.insets[1];
        const std::string text = look.elided(line.text(), line.font(), room);
        EXPECT_LE(line.font()->trueType()->textWidth(text), room) << line.text();
        return text;
    };
    // Line d ("Created By") is the lower line of the second column.
    const int32_t creator = 30 - InfoBarFileInfo::kFirstUpperLine;
    ASSERT_EQ(box->line(creator)->text(), "Created By: 3rd Party Conversion Tool (supported)");
    const std::string cut = shown(creator);
    EXPECT_EQ(cut.substr(0, 15), "Created By: 3rd");
    EXPECT_EQ(cut.substr(cut.size() - 3), "...");
    EXPECT_EQ(shown(26 - InfoBarFileInfo::kFirstUpperLine), "Format: Instrument") << "what fits stays whole";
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

TEST(InfoBarHelpTexts, AHintSpeaksOfWhatItsControlShows)
{
    QV::GP::Catalogue english;
    QV::GP::loadCatalogue(english, "HELP_TAGS", "ENG");
    // Labels whose hint once described something else than what they show.
    const struct { const char* key; const char* word; } cases[] = {
        { "RACK_BANK_SLOT#_LABEL", "program" },
        { "RACK_BANK_NAME_LABEL", "program" },
        // The group's amplifier and an instrument bus's share these keys.
        { "AMP_VOLUME_KNOB", "bus" },
        { "AMP_PAN_KNOB", "bus" },
        { "AMP_OUTPUT_LIST", "bus" },
    };
    for (const auto& c : cases)
        EXPECT_NE(QV::GP::lookupText(english, c.key).find(c.word), std::string_view::npos)
            << c.key << ": " << QV::GP::lookupText(english, c.key);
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
