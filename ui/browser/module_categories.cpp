/*
 * Turns the tab's category and group choice into one code, and that code into the class ids and
 * names of the rows. moduleCategoryCode clamps its inputs first, so it yields only 1 to 7, 9, or
 * 10 to 13. The same code must then go to moduleCategoryClassIds and moduleRowName, since it picks
 * both the id formula and the name lookup.
 */
#include "ui/browser/module_categories.h"

#include "app/ui_class_registry.h"

#include "engine/modulation/module_naming.h"
#include "engine/text/bstring.h"

#include <algorithm>
#include <array>
#include <span>

namespace {

constexpr int32_t kModuleDropFormat = 1;
constexpr int32_t kEffectsCode = 9;
constexpr int32_t kOtherModulatorsCode = 12;
constexpr int32_t kFirstModulatorCode = 10;

// The entries of these tables are turned into ids in the order written, so sorting a table
// reorders the rows.
constexpr int32_t kFilterGroup0[] = {36, 40, 45, 22, 23, 24, 25, 70, 73, 76, 62, 16, 2, 6, 8, 12, 17};
constexpr int32_t kFilterGroup1[] = {37, 42, 47, 26, 27, 28, 29, 72, 75, 78, 63, 3, 7, 9};
constexpr int32_t kFilterGroup2[] = {41, 46, 30, 31, 71, 74, 77, 4, 10};
constexpr int32_t kFilterGroup3[] = {48, 32, 33, 11};
constexpr int32_t kFilterGroup4[] = {57, 58, 59, 19, 82};
constexpr int32_t kFilterGroup5[] = {66, 67, 13, 14, 15};
constexpr int32_t kFilterGroup6[] = {91, 86, 87, 88};
constexpr int32_t kEffects[] = {20, 30, 2,  21, 22, 23, 25, 32, 11, 29, 34, 4,  33, 3, 9,
                                28, 31, 14, 12, 7,  13, 10, 6,  15, 5,  16, 17, 18, 19};
constexpr int32_t kEnvelopes[] = {0, 2, 1};
constexpr int32_t kLfos[] = {0, 2, 1, 3, 4, 5};
constexpr int32_t kOtherModulators[] = {3, 4, 5};
constexpr int32_t kExternalSources[] = {1, 2, 3, 4, 6, 7, 8, 9, 10, 11, 12};

struct Category {
    std::span<const int32_t> entries;
    // The class id of entry e: base + e × step.
    int32_t base;
    // Filter entry 36 gives 0x40800 + 36 = 0x40824. Effects step by 256, so effect entry 20 gives
    // 0x40000 + 0x1400 = 0x41400.
    int32_t step;
};

Category categoryOf(int32_t code) noexcept
{
    switch (code) {
    case 2: return {kFilterGroup1, 0x40800, 1};
    case 3: return {kFilterGroup2, 0x40800, 1};
    case 4: return {kFilterGroup3, 0x40800, 1};
    case 5: return {kFilterGroup4, 0x40800, 1};
    case 6: return {kFilterGroup5, 0x40800, 1};
    case 7: return {kFilterGroup6, 0x40800, 1};
    case kEffectsCode: return {kEffects, 0x400 * 256, 256};
    case 10: return {kEnvelopes, 0x10200, 1};
    case 11: return {kLfos, 0x10100, 1};
    case kOtherModulatorsCode: return {kOtherModulators, 0x100 * 256, 256};
    case 13: return {kExternalSources, 0x20100, 1};
    // Code 1 has no case of its own and lands here with the unknown codes.
    default: return {kFilterGroup0, 0x40800, 1};
    }
}

} // namespace

int32_t clampModuleCategory(int32_t category) noexcept
{
    return std::clamp(category, kModuleCategoryEffects, kModuleCategoryModulators);
}

int32_t clampFilterGroup(int32_t group) noexcept { return std::clamp(group, 0, kFilterGroupCount - 1); }

int32_t clampModulatorGroup(int32_t group) noexcept { return std::clamp(group, 0, kModulatorGroupCount - 1); }

// Only the group that belongs to the chosen category counts: category 2 with modulator group 5
// clamps to group 3 and gives 13, whatever the filter group.
int32_t moduleCategoryCode(int32_t category, int32_t filterGroup, int32_t modulatorGroup) noexcept
{
    switch (clampModuleCategory(category)) {
    case kModuleCategoryEffects: return kEffectsCode;
    case kModuleCategoryFilters: return clampFilterGroup(filterGroup) + 1;
    default: return kFirstModulatorCode + clampModulatorGroup(modulatorGroup);
    }
}

std::vector<int32_t> moduleCategoryClassIds(int32_t code)
{
    const Category category = categoryOf(code);
    std::vector<int32_t> ids;
    ids.reserve(category.entries.size());
    for (int32_t e : category.entries)
        ids.push_back(category.base + e * category.step);
    return ids;
}

std::string moduleRowName(int32_t code, int32_t classId)
{
    // These are the two codes whose ids step by 256; the other codes are named by subtype.
    const bool byClass = code == kEffectsCode || code == kOtherModulatorsCode;
    const char* name = byClass ? objectClassName(classId, 0) : modulationSubtypeName(classId, 0);
    std::string text;
    ansiToUtf8(text, name ? name : "");
    return text;
}

DragDropDataModule::DragDropDataModule(int32_t classId)
    : BrowserDropPayload(gDropFormatIds[kModuleDropFormat], {classId}), classId_(classId)
{
}
