#pragma once
// The kinds that hold lists of small records: controller assignments and
// automation entries.

#include "sound/qvsound/item.h"

#include <cstdint>
#include <string>
#include <vector>

namespace QV::SOUND {

// One assignment of a controller to a parameter; the text "<{[autoname]}>"
// as name marks an automatically named one.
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

    // The stored form of the groups is not built yet: both answer 8.
    Result write(GP::Stream& stream, WriteContext& context) override;
    Result read(GP::Stream& stream, ReadContext& context) override;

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

    // The stored form of the entries is not built yet: both answer 8.
    Result write(GP::Stream& stream, WriteContext& context) override;
    Result read(GP::Stream& stream, ReadContext& context) override;

    std::vector<AutomationEntry>& entries() { return entries_; }
    const std::vector<AutomationEntry>& entries() const { return entries_; }

private:
    std::vector<AutomationEntry> entries_;
};

} // namespace QV::SOUND
