#include "varave/gp/trace.h"

#include <gtest/gtest.h>

TEST(Trace, PrintsOnlyEnabledCategoriesWithTheirPrefix)
{
    const struct {
        const char* category;
        std::string message;
        std::string line;
    } cases[] = {
        {"+GP.VolumeInfo.rescanInternal", "unknown DriveType: 7", "GP.VolumeInfo.rescanInternal: unknown DriveType: 7\n"},
        {"+", "x", "x\n"},
        {nullptr, "plain", "plain\n"},
        {"", "empty", "empty\n"},
        {"-QSA.MIDI.Clock", "tick", ""},
        {"AB.MidiParser", "byte", ""},
        {"+Bad", std::string("a\xFF" "b", 3), "Bad: ab\n"},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStderr();
        QV::GP::trace(c.category, c.message);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line) << (c.category ? c.category : "(null)");
    }
    EXPECT_TRUE(QV::GP::traceEnabled("+x"));
    EXPECT_FALSE(QV::GP::traceEnabled("DB::Importer"));
}
