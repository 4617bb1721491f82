#pragma once
// What the modules tab lists: the module class ids of each category code
// (1 .. 7 the seven filter groups, 9 the effects, 10 .. 13 the modulator
// groups: envelopes, LFOs, other modulators, external sources), the names
// its rows show, and the payload a row's drag carries.
//
// Threads: GUI thread.

#include "ui/controls/drop_payloads.h"

#include <cstdint>
#include <string>
#include <vector>

// The tab's categories and their groups.
inline constexpr int32_t kModuleCategoryEffects = 0;
inline constexpr int32_t kModuleCategoryFilters = 1;
inline constexpr int32_t kModuleCategoryModulators = 2;
inline constexpr int32_t kFilterGroupCount = 7;
inline constexpr int32_t kModulatorGroupCount = 4;

// A stored category, filter group or modulator group brought into its
// range (a category above Modulators is Modulators, below Effects Effects).
int32_t clampModuleCategory(int32_t category) noexcept;
int32_t clampFilterGroup(int32_t group) noexcept;
int32_t clampModulatorGroup(int32_t group) noexcept;
// The list's category code: Effects 9, filter group g g + 1, modulator
// group g 10 + g (groups clamped as above).
int32_t moduleCategoryCode(int32_t category, int32_t filterGroup, int32_t modulatorGroup) noexcept;

// The class ids of a code's rows, in the list's order; an unknown code
// lists the first filter group.
std::vector<int32_t> moduleCategoryClassIds(int32_t code);
// A row's name: the long subtype name of filters, envelopes, LFOs and
// external sources, the long class name of effects and other modulators;
// empty when the module has none.
std::string moduleRowName(int32_t code, int32_t classId);

// A row's drag: a module payload whose second word is the row's class id,
// as readModuleDrop reads it.
class DragDropDataModule : public BrowserDropPayload {
public:
    explicit DragDropDataModule(int32_t classId);
    int32_t classId() const noexcept { return classId_; }

private:
    int32_t classId_;
};
