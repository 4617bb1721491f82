/*
 * Tests which trace categories reach stderr and how a printed line looks. A category's first
 * character can be a sign: "+" is on in every mode tried here, while "-" and unsigned names depend
 * on the filter. The filter is global state, so the second test ends by restoring the plusOnly
 * mode, whose rules the first test relies on.
 */
#include "varave/gp/trace.h"

#include <gtest/gtest.h>

TEST(Trace, PrintsOnlyEnabledCategoriesWithTheirPrefix)
{
    // The sign is not printed. A null or empty category, or a bare "+", prints the message without
    // a prefix, and an invalid UTF-8 byte in the message is left out.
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
        // Capturing has to begin before the call. GetCapturedStderr() returns the text and ends
        // the capture, so each case starts a new one.
        testing::internal::CaptureStderr();
        QV::GP::trace(c.category, c.message);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line) << (c.category ? c.category : "(null)");
    }
    EXPECT_TRUE(QV::GP::traceEnabled("+x"));
    EXPECT_FALSE(QV::GP::traceEnabled("DB::Importer"));
}

TEST(Trace, FilterModesEnableNamedCategories)
{
    using QV::GP::TraceFilterMode;
    // A listed name covers a category that equals it or continues it after a dot: "AB" enables
    // "AB.MidiParser", "AB.Midi" does not. A sign in front of the category is ignored for this
    // match.
    const struct {
        TraceFilterMode mode;
        std::vector<std::string> names;
        const char* category;
        bool enabled;
    } cases[] = {
        {TraceFilterMode::listed, {"AB.MidiParser"}, "AB.MidiParser", true},
        {TraceFilterMode::listed, {"AB"}, "AB.MidiParser", true},
        {TraceFilterMode::listed, {"AB.Midi"}, "AB.MidiParser", false}, // not up to a dot
        {TraceFilterMode::listed, {"AB.MidiParser.Extra"}, "AB.MidiParser", false},
        {TraceFilterMode::listed, {"QSA.MIDI"}, "-QSA.MIDI.Clock", true},
        {TraceFilterMode::listed, {}, "AB.MidiParser", false},
        {TraceFilterMode::listed, {}, "+always", true},
        {TraceFilterMode::allButMinus, {}, "DB::Importer", true},
        {TraceFilterMode::allButMinus, {}, "-QSA.MIDI.Clock", false},
        {TraceFilterMode::allButMinus, {"-QSA.MIDI"}, "-QSA.MIDI.Clock", true},
        {TraceFilterMode::plusOnly, {"AB.MidiParser"}, "AB.MidiParser", false},
    };
    for (const auto& c : cases) {
        // Each call replaces the mode and the whole list, so the rows with an empty list see
        // nothing of the names set before them.
        QV::GP::setTraceFilter(c.mode, c.names);
        EXPECT_EQ(QV::GP::traceEnabled(c.category), c.enabled) << c.category << " mode " << int(c.mode);
    }

    QV::GP::setTraceFilter(TraceFilterMode::listed, {"AB.MidiParser"});
    testing::internal::CaptureStderr();
    QV::GP::trace("AB.MidiParser", "Cancelled invalid SysEx message.");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "AB.MidiParser: Cancelled invalid SysEx message.\n");
    QV::GP::setTraceFilter(TraceFilterMode::plusOnly, {});
}
