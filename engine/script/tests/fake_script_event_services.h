/*
 * Lets a test run script code without real voices behind it and then compare what was asked for,
 * line by line. Most calls pass through log() into a table that calls() later copies out as
 * strings, while takeNoteEvent, findLiveNoteEvent and groupCount only answer and leave no line.
 * The counters carry on from call to call, so a test with several phases uses clearCalls() for the
 * log and sets notesTaken itself.
 */
#pragma once
// A recording ScriptEventServices for the script tests: note records come
// from a small fixed array and every call is logged as a line of text into
// fixed storage (so that nothing here allocates); the answers come from
// fields the test sets.

#include "engine/model/engine_records.h"
#include "engine/script/script_event_services.h"

#include <array>
#include <cstdio>
#include <string>
#include <vector>

class FakeScriptEventServices final : public ScriptEventServices {
public:
    static constexpr int32_t kNotes = 8;

    BNoteRecord* takeNoteEvent() noexcept override
    {
        // A test lowers notesAvailable to play a supply that has run out; the second comparison
        // keeps a value above kNotes from running past the array.
        if (notesTaken >= notesAvailable || notesTaken >= kNotes)
            return nullptr;
        BNoteRecord& note = notes[size_t(notesTaken++)];
        // Wipes what an earlier use left in the record, which matters once a test sets notesTaken
        // back to 0 and the same records go out again.
        note.reset();
        return &note;
    }
    void linkNoteEvent(int32_t address, BNoteRecord& note) noexcept override
    {
        log("link %d id %d", address, note.id);
    }
    bool takeNoteOffRecord(BNoteRecord& note, int32_t timeStamp) noexcept override
    {
        log("note-off id %d at %d", note.id, timeStamp);
        return true;
    }
    BNoteRecord* findLiveNoteEvent(int32_t eventId) noexcept override
    {
        // 0 stands for no live note. Without the first comparison a search for event 0 would match
        // the default liveNoteId and return liveNote.
        return eventId != 0 && eventId == liveNoteId ? &liveNote : nullptr;
    }
    int32_t groupCount(int32_t) noexcept override { return groups; }
    bool setEventParameter(int32_t address, int32_t event, int32_t parameter, int32_t value,
                           int32_t index) noexcept override
    {
        log("set %d event %d par %d = %d [%d]", address, event, parameter, value, index);
        return true;
    }
    int32_t getEventParameter(int32_t address, int32_t eventId, int32_t parameter, int32_t index) noexcept override
    {
        // Questions are logged too, so a test that compares the whole log has to expect the reads
        // among the writes.
        log("get %d event %d par %d [%d]", address, eventId, parameter, index);
        return parameterAnswer;
    }
    void ignoreEvent(int32_t address, int32_t event, int32_t slot) noexcept override
    {
        log("ignore %d event %d slot %d", address, event, slot);
    }
    void setEventFlag(int32_t address, int32_t event, int32_t flag) noexcept override
    {
        // The flag is written in hexadecimal, the marks below in decimal: flag 16 reads 0x10,
        // while the marks 2 and 4 together read 6.
        log("flag %d event %d 0x%x", address, event, flag);
    }
    void setEventMark(int32_t address, int32_t event, int32_t marks, bool clear) noexcept override
    {
        log("%s %d event %d marks %d", clear ? "unmark" : "mark", address, event, marks);
    }
    void setKillPriority(int32_t address, int32_t event, int32_t priority) noexcept override
    {
        log("priority %d event %d = %d", address, event, priority);
    }
    void fadeIn(int32_t address, int32_t event, float milliseconds) noexcept override
    {
        // Three decimals give times a fixed spelling that a test can compare as text: 0.5 becomes
        // "0.500 ms".
        log("fade-in %d event %d %.3f ms", address, event, double(milliseconds));
    }
    void fadeOut(int32_t address, int32_t event, int32_t startSample, float milliseconds,
                 bool stop) noexcept override
    {
        log("fade-out %d event %d from %d %.3f ms stop %d", address, event, startSample, double(milliseconds),
            stop ? 1 : 0);
    }
    void noteOff(int32_t address, int32_t event, int32_t targetGroup, int32_t timeStamp, bool fromRelease,
                 int32_t slot, bool noCallback) noexcept override
    {
        log("off %d event %d group %d at %d release %d slot %d quiet %d", address, event, targetGroup, timeStamp,
            fromRelease ? 1 : 0, slot, noCallback ? 1 : 0);
    }
    void getEventIds(int32_t address, int32_t* cells, int32_t count) noexcept override
    {
        log("ids %d into %d", address, count);
        // Writes at most the two ids 100 and 101 and leaves the last cell alone: a count of 3 gets
        // both, 2 gets only 100, and 1 gets nothing.
        for (int32_t i = 0; i + 1 < count && i < 2; ++i)
            cells[i] = 100 + i;
    }
    void setReleaseTriggerTime(int32_t address, int32_t key, float milliseconds) noexcept override
    {
        log("trigger %d key %d %.3f ms", address, key, double(milliseconds));
    }

    // Callback entry: `affectedAnswer` groups (0, 2, 4, ...) or slots (the
    // same numbers), as many as fit.
    int32_t computeAffectedGroups(int32_t address, int32_t channel, int32_t note, int32_t velocity,
                                  int32_t targetGroup, int32_t* cells, int32_t capacity) noexcept override
    {
        log("groups %d channel %d note %d velocity %d target %d", address, channel, note, velocity, targetGroup);
        return answerList(cells, capacity);
    }
    int32_t computeAffectedSlots(int32_t channel, int32_t* cells, int32_t capacity) noexcept override
    {
        log("slots channel %d", channel);
        return answerList(cells, capacity);
    }
    void recordListenerTransportState() noexcept override { log("transport state"); }
    int32_t answerList(int32_t* cells, int32_t capacity) const noexcept
    {
        // With affectedAnswer 3 and room for 8 the cells become 0, 2, 4 and the result is 3; with
        // room for 2 they become 0, 2 and the result is 2. The result counts the cells written,
        // not those wanted.
        int32_t n = 0;
        for (; n < affectedAnswer && n < capacity; ++n)
            cells[n] = 2 * n;
        return n;
    }

    // The calls so far, one line each, oldest first.
    std::vector<std::string> calls() const
    {
        // Builds strings and so allocates, unlike the logging itself; call it after the code under
        // test has run, not inside a stretch that must not allocate.
        std::vector<std::string> lines;
        for (int32_t i = 0; i < logged_; ++i)
            lines.emplace_back(log_[i]);
        return lines;
    }
    // Only the count goes back; the old text stays in log_ until overwritten, and calls() does not
    // read past the count.
    void clearCalls() noexcept { logged_ = 0; }

    std::array<BNoteRecord, kNotes> notes{};
    int32_t notesTaken = 0;
    int32_t notesAvailable = kNotes;
    BNoteRecord liveNote{};
    int32_t liveNoteId = 0;
    int32_t groups = 4;
    int32_t parameterAnswer = 0;
    int32_t affectedAnswer = 0;

private:
    // Fixed lines, so that logging a call allocates nothing.
    static constexpr int32_t kLines = 64;
    // Includes the closing NUL, so a longer line is cut to 95 characters.
    static constexpr size_t kLineBytes = 96;

    // The format arrives as a parameter, so the compiler does not check it against the values:
    // each caller must pair %d with int32_t, %f with double and %s with a C string.
    template <class... Values>
    void log(const char* format, Values... values) noexcept
    {
        // A full log keeps its first 64 lines and drops later calls silently, so 64 lines may
        // stand for more calls.
        if (logged_ >= kLines)
            return;
        // The callers' formats are literals; clang cannot see that here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-security"
        std::snprintf(log_[logged_++], kLineBytes, format, values...);
#pragma GCC diagnostic pop
    }

    char log_[kLines][kLineBytes] = {};
    int32_t logged_ = 0;
};
