#pragma once
// The kinds that hold lists of small records: controller assignments and
// automation entries.

#include "sound/qvsound/item.h"

#include <cstdint>
#include <string>
#include <vector>

namespace QV::SOUND {

// The name that marks an automatically named assignment.
constexpr const char* kAutoNameMarker = "<{[autoname]}>";

// One assignment of a controller to a parameter; kAutoNameMarker as name
// marks an automatically named one.
struct ControllerAssignment {
    std::string name;
    float min = 0.0f;
    float max = 1.0f;
    uint32_t clientIndex = 0;
    uint32_t hostIndex = 0;
};

struct ControllerAssignmentGroup {
    std::string name;
    std::vector<ControllerAssignment> assignments;
};

struct ControllerAssignmentList {
    std::vector<ControllerAssignmentGroup> groups;
};

class ControllerAssignments : public ItemKind<ControllerAssignments, Item> {
public:
    static constexpr uint32_t kType = kTypeControllerAssignments;
    static constexpr const char* kName = "ControllerAssignments";

    ControllerAssignments() = default;
    ControllerAssignments(const ControllerAssignments& other) = default;

    // Frame: u32 version 1, u32 group count; per group u32 version 1, u32
    // assignment count, text name; per assignment u32 version 1, text name,
    // f32 min, f32 max, u32 clientIndex, u32 hostIndex. Reading appends the
    // groups to the list; a group that refuses (a version word other than 1,
    // a count beyond the bytes left, a short stream) is dropped whole, the
    // groups before it stay, and the result is 8.
    Result write(GP::Stream& stream, WriteContext& context) override;
    Result read(GP::Stream& stream, ReadContext& context) override;
    // Per group i and assignment j, "ctrl-i-j" followed by "host-idx",
    // "client-idx", "name" ("(autonaming)" for the automatic-name marker),
    // "min" and "max".
    void describe(DescriptionList& list) const override;

    ControllerAssignmentList& list() { return list_; }
    const ControllerAssignmentList& list() const { return list_; }

private:
    ControllerAssignmentList list_;
};

// Two texts and three values; an entry made empty holds the smallest
// positive normal float, the largest finite float and the smallest again.
struct AutomationEntry {
    std::string text1;
    std::string text2;
    float value1 = 1.17549435e-38f;
    float value2 = 3.40282347e+38f;
    float value3 = 1.17549435e-38f;
};

class AutomationParameters : public ItemKind<AutomationParameters, Item> {
public:
    static constexpr uint32_t kType = kTypeAutomationParameters;
    static constexpr const char* kName = "AutomationParameters";

    AutomationParameters() = default;
    AutomationParameters(const AutomationParameters& other) = default;

    // Frame: u32 entry count; per entry u32 version 1, two texts, three f32.
    // Reading empties the list first; an entry that refuses ends the read
    // with 8, the entries before it kept. A failure of the base frame is 8.
    Result write(GP::Stream& stream, WriteContext& context) override;
    Result read(GP::Stream& stream, ReadContext& context) override;

    std::vector<AutomationEntry>& entries() { return entries_; }
    const std::vector<AutomationEntry>& entries() const { return entries_; }

private:
    std::vector<AutomationEntry> entries_;
};

} // namespace QV::SOUND
