/*
 * Checks how program arguments become a command number, a file name and up to three further
 * arguments. The first test sets the process arguments and lets the application parse them; the
 * second feeds parseParam directly, because its return value is lost on the first path.
 */
#include "window_test_support.h"

#include "ui/window/command_line.h"

namespace uia_test {
namespace {

using QV::UIA::CommandLineInfo;

class CommandLineTest : public WindowLayerTest {
protected:
    CommandLineInfo parse(std::vector<std::string> arguments)
    {
        QV::UIA::setProcessArguments(std::move(arguments));
        CommandLineInfo info;
        application->parseCommandLine(info);
        return info;
    }
};

TEST_F(CommandLineTest, SwitchesAndArgumentsGiveTheCommand)
{
    struct Case {
        std::vector<std::string> arguments;
        int32_t command;
        std::string file;
        std::array<std::string, 3> further;
    };
    // Switch names are case-sensitive: -register gives 5 and drops the path after it, while
    // -Register is an unknown switch, so the path decides and gives 8. Of two plain files the
    // later one stays.
    const Case cases[] = {
        {{"zantrel"}, 4, "", {}},
        {{"zantrel", "/home/u/Piano.zqi"}, 8, "/home/u/Piano.zqi", {}},
        {{"zantrel", "-register", "/home/u/Piano.zqi"}, 5, "", {}},
        {{"zantrel", "-pt", "a", "b", "c", "d"}, 36, "", {"a", "b", "c"}},
        {{"zantrel", "-Register", "/home/u/Piano.zqi"}, 8, "/home/u/Piano.zqi", {}},
        {{"zantrel", "-unregserver"}, 6, "", {}},
        {{"zantrel", "-p", "x.zqi"}, 20, "x.zqi", {}},
        {{"zantrel", "a.zqi", "b.zqi"}, 8, "b.zqi", {}},
        {{"zantrel", "-regserver"}, 5, "", {}},
        {{"zantrel", "-other"}, 0, "", {}},
    };
    for (const Case& c : cases) {
        const CommandLineInfo info = parse(c.arguments);
        const std::string line = c.arguments.size() > 1 ? c.arguments[1] : "(none)";
        EXPECT_EQ(info.command, c.command) << line;
        EXPECT_EQ(info.fileName, c.file) << line;
        EXPECT_EQ(info.arguments, c.further) << line;
    }
    // The arguments are set outside the fixture, so the last row's would otherwise still be there
    // for later tests.
    QV::UIA::setProcessArguments({});
}

TEST_F(CommandLineTest, AnArgumentWithNowhereToGoIsRefused)
{
    CommandLineInfo info;
    EXPECT_TRUE(info.parseParam("pt", true, false));
    for (const char* text : {"a", "b", "c"})
        EXPECT_TRUE(info.parseParam(text, false, false));
    // The three slots are taken, so d is refused, yet the command stays 36.
    EXPECT_FALSE(info.parseParam("d", false, true));
    EXPECT_EQ(info.command, 36);

    CommandLineInfo registering;
    EXPECT_TRUE(registering.parseParam("register", true, false));
    EXPECT_FALSE(registering.parseParam("file", false, true));
    EXPECT_EQ(registering.command, 5);
}

} // namespace
} // namespace uia_test
