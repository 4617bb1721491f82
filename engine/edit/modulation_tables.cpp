// A modulation target's value table saved as text and loaded back: the
// group router panel's export and import.

#include "engine/edit/modulation_tables.h"

#include "engine/files/file.h"
#include "engine/files/file_utilities.h"
#include "engine/base/message_box.h"
#include "engine/paths/path.h"
#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/object_class_ids.h"
#include "engine/model/program.h"
#include "engine/modulation/shaping_curve.h"
#include "engine/parameters/slot_occupancy.h"
#include "engine/samples/replacing_file.h"
#include "engine/serialisation/blocks/par_external_mod.h"
#include "engine/serialisation/blocks/par_internal_mod.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace {

constexpr int32_t kTableSteps = BModTable::kSteps;
constexpr size_t kMaxTablePairs = 128;
// Steps written with more digits than this are far outside the table.
constexpr int64_t kStepCeiling = 1'000'000'000;

bool tableDigit(char c) noexcept
{
    return c >= '0' && c <= '9';
}

// A '-' that starts a number: a digit, or a point and a digit, follow.
bool tableSign(std::string_view text, size_t at) noexcept
{
    if (text[at] != '-' || at + 1 >= text.size())
        return false;
    if (tableDigit(text[at + 1]))
        return true;
    return text[at + 1] == '.' && at + 2 < text.size() && tableDigit(text[at + 2]);
}

// Reads the number at `at` (a sign, digits, a point, digits, an exponent
// whose digits follow it) and moves `at` past it.
double readTableValue(std::string_view text, size_t& at)
{
    const size_t start = at;
    bool negative = false;
    if (text[at] == '-') {
        negative = true;
        ++at;
    }
    bool digits = false;
    while (at < text.size() && tableDigit(text[at])) {
        ++at;
        digits = true;
    }
    if (at < text.size() && text[at] == '.') {
        ++at;
        while (at < text.size() && tableDigit(text[at])) {
            ++at;
            digits = true;
        }
    }
    bool negativeExponent = false;
    if (digits && at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        size_t e = at + 1;
        if (e < text.size() && (text[e] == '-' || text[e] == '+')) {
            negativeExponent = text[e] == '-';
            ++e;
        }
        if (e < text.size() && tableDigit(text[e])) {
            while (e < text.size() && tableDigit(text[e]))
                ++e;
            at = e;
        }
    }
    if (!digits)
        return 0.0;
    double value = 0.0;
    const char* first = text.data() + start;
    const char* last = text.data() + at;
    const std::from_chars_result result = std::from_chars(first, last, value, std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range)
        return negativeExponent ? 0.0 : (negative ? -1.0 : 2.0);
    if (result.ec != std::errc())
        return 0.0;
    return value;
}

// The target a table export or import means: `modulator` 0 .. 15 an
// internal modulator, 16 and up external source modulator - 16; it must be
// in use and have the target. Null otherwise.
BModTarget* modulationTableTarget(BEngine& engine, int32_t address, int32_t group, int32_t modulator,
                                  int32_t target) noexcept
{
    BProgram* program = engine.rack().program(address);
    BGroup* g = program ? program->group(group) : nullptr;
    if (!g || modulator < 0 || modulator >= BGroup::kModulators)
        return nullptr;
    // The group is the caller's to change: only the lookup is const.
    auto* block = const_cast<BParModBase*>(modulatorInUse(g->internalModulators, g->externalModulators, modulator));
    if (!block || target < 0 || target >= std::min(block->targetCount, BParModBase::kMaxTargets))
        return nullptr;
    BModTarget& row = block->targets[target];
    if (row.tableMode ? !row.table : !row.curve)
        return nullptr;
    return &row;
}

std::string modulationTablePathText(const BPath& path)
{
    std::string out;
    path.toString(out, BPath::kNativeStyle);
    return out;
}

} // namespace

std::string formatModulationTable(const float (&values)[128])
{
    std::string out;
    out.reserve(size_t(kTableSteps) * 20);
    char line[64];
    for (int32_t step = 0; step < kTableSteps; ++step) {
        const int n = std::snprintf(line, sizeof line, "%03d -> %.9g\n", step, double(values[step]));
        out.append(line, size_t(std::clamp(n, 0, int(sizeof line) - 1)));
    }
    return out;
}

std::vector<ModulationTablePair> parseModulationTable(std::string_view text)
{
    std::vector<ModulationTablePair> pairs;
    size_t at = 0;
    while (pairs.size() < kMaxTablePairs) {
        while (at < text.size() && !tableDigit(text[at]))
            ++at;
        if (at >= text.size())
            break;
        int64_t step = 0;
        while (at < text.size() && tableDigit(text[at])) {
            step = std::min(step * 10 + (text[at] - '0'), kStepCeiling);
            ++at;
        }
        while (at < text.size() && !tableDigit(text[at]) && text[at] != '.' && !tableSign(text, at))
            ++at;
        if (at >= text.size())
            break;
        const double value = readTableValue(text, at);
        while (at < text.size() && (tableDigit(text[at]) || text[at] == '.'))
            ++at;
        pairs.push_back({step, value});
    }
    return pairs;
}

bool BEngine::exportModulationTable(int32_t address, int32_t group, int32_t modulator, int32_t target,
                                    const BPath& path)
{
    const BModTarget* row = modulationTableTarget(*this, address, group, modulator, target);
    if (!row)
        return false;
    float values[kTableSteps];
    for (int32_t step = 0; step < kTableSteps; ++step)
        values[step] = row->tableActive() ? row->table->values[step]
                       : row->curve      ? evaluateCurvedSegmentCurve(*row->curve, float(step) / 127.0f)
                                         : 0.0f;
    const std::string text = formatModulationTable(values);

    // Written beside the target and renamed over it: a file that exists is
    // complete.
    const std::string finalName = modulationTablePathText(path);
    // A file marked read-only cannot be opened for writing; the rename below
    // would replace it all the same.
    if (finalName.empty() || isReadOnlyFile(path))
        return false;
    const std::string partName = finalName + uniqueTemporarySuffix();
    BFile file;
    if (file.openFile(BPath(partName.c_str()), true, true) != BFile::kOk)
        return false;
    const bool written = file.write(text.data(), uint32_t(text.size())) == text.size();
    file.close();
    std::error_code error;
    if (written)
        std::filesystem::rename(partName, finalName, error);
    if (!written || error) {
        std::filesystem::remove(partName, error);
        return false;
    }
    return true;
}

bool BEngine::importModulationTable(int32_t address, int32_t group, int32_t modulator, int32_t target,
                                    const BPath& path)
{
    BModTarget* row = modulationTableTarget(*this, address, group, modulator, target);
    if (!row || !row->tableActive())
        return false;
    if (path.isEmpty())
        return true;
    BFile file;
    uint32_t size = 0;
    if (file.open(path, false, false, 0, &size) != BFile::kOk)
        return false;
    size = file.size();
    if (size < 1 || size > kModulationTableFileLimit) {
        file.close();
        return false;
    }
    std::string text(size, '\0');
    const bool read = file.read(text.data(), size) == size;
    file.close();
    if (!read)
        return false;

    const std::vector<ModulationTablePair> pairs = parseModulationTable(text);
    // Single entries marked in the change set: the audio side takes them
    // over from there, so no lock is needed.
    BModTable& table = *row->table;
    for (const ModulationTablePair& pair : pairs) {
        if (pair.step < 0 || pair.step >= kTableSteps)
            continue;
        const int32_t step = int32_t(pair.step);
        table.values[step] = float(std::clamp(pair.value, 0.0, 1.0));
        table.markStep(step, true);
        if (step > 0)
            table.markStep(step - 1, true);
        if (step < kTableSteps - 1)
            table.markStep(step + 1, true);
    }
    char message[64];
    std::snprintf(message, sizeof message, "%d values imported", int(pairs.size()));
    BMessageBox().show(BString(message), 4, 0, 0);
    return true;
}
