/*
 * Copies compiled-in constants into tables that are read by symbol id, and translates numbers
 * between the script's and the engine's numbering. initBuiltInConstantTables has to run first:
 * until then the constant lookups answer 0 and engineParameterTag finds nothing. The constant
 * lookups check their index, so an id out of range never reads past a table. The two type
 * translations at the end rest on fixed data and work without the filling step.
 */
#include "engine/script/builtin_constants.h"

#include "engine/script/script_builtin_values.h"

#include <algorithm>
#include <iterator>
#include <map>

namespace {

// The array has a fixed size: too many values in the included list stop the build, but too few
// pass silently and leave zeros at the end.
constexpr int32_t kValues[kBuiltInConstantCount] = {
#include "engine/script/builtin_constant_values.inc"
};

// The engine-parameter translation as runs of consecutive keys onto
// consecutive tags: key first .. last maps to tag firstTag .. .
struct ParameterRun {
    int32_t first;
    int32_t last;
    int32_t firstTag;
};

// Keys ascend, tags need not: key 181 gives 355 but key 182 gives 347. If two runs shared a key,
// the later one would win, because the map is filled by plain assignment.
constexpr ParameterRun kParameterRuns[] = {
    {2, 8, 2},       {12, 12, 16},    {15, 16, 20},    {18, 28, 24},    {31, 39, 45},    {43, 44, 65},
    {47, 50, 133},   {53, 54, 139},   {57, 57, 143},   {60, 63, 146},   {66, 67, 191},   {70, 76, 195},
    {79, 86, 213},   {91, 91, 244},   {92, 92, 246},   {95, 97, 250},   {100, 104, 255}, {107, 110, 262},
    {113, 113, 268}, {116, 120, 272}, {123, 126, 279}, {129, 135, 285}, {138, 140, 294}, {144, 147, 308},
    {151, 156, 316}, {159, 161, 324}, {164, 164, 329}, {167, 167, 332}, {168, 172, 334}, {175, 178, 341},
    {181, 181, 355}, {182, 183, 347}, {187, 187, 356}, {197, 197, 368}, {204, 204, 375}, {233, 243, 416},
    {246, 248, 429}, {275, 276, 486}, {277, 277, 508}, {293, 294, 506}, {295, 299, 69},  {300, 305, 76},
    {306, 309, 84},  {310, 313, 127}, {314, 314, 462}, {315, 315, 537}, {316, 316, 352}, {317, 324, 204},
    {325, 326, 61},  {327, 327, 367}, {328, 330, 152}, {331, 331, 159}, {332, 334, 157}, {335, 336, 171},
    {337, 337, 441}, {338, 345, 173}, {346, 346, 442}, {347, 352, 183}, {353, 353, 443}, {354, 354, 22},
    {355, 355, 37},  {356, 358, 40},  {359, 360, 9},   {361, 361, 298}, {362, 367, 162}, {368, 370, 90},
    {371, 371, 95},  {372, 372, 94},  {373, 373, 93},  {374, 374, 452}, {375, 375, 451}, {376, 377, 56},
    {378, 378, 407}, {379, 379, 492}, {380, 380, 491}, {381, 381, 490}, {382, 382, 489}, {383, 383, 514},
    {384, 384, 516}, {385, 385, 515}, {386, 388, 517}, {389, 389, 509}, {390, 390, 512}, {391, 391, 528},
    {392, 399, 98},  {400, 404, 453}, {405, 411, 108}, {412, 412, 459}, {413, 417, 117}, {418, 418, 124},
    {419, 419, 123}, {420, 420, 122}, {421, 421, 461}, {422, 422, 460},
};

int32_t gValues[kBuiltInConstantCount] = {};
double gRealValues[kBuiltInRealConstantCount] = {};
std::map<int32_t, int32_t> gParameterTags;

} // namespace

void initBuiltInConstantTables()
{
    std::copy(std::begin(kValues), std::end(kValues), gValues);
    gRealValues[0] = 3.141592653589793;
    gRealValues[1] = 2.718281828459045;
    gParameterTags.clear();
    // Both ends of a run count: {47, 50, 133} makes four entries, from 47 to 133 up to 50 to 136.
    for (const ParameterRun& run : kParameterRuns)
        for (int32_t key = run.first; key <= run.last; ++key)
            gParameterTags[key] = run.firstTag + (key - run.first);
    setScriptBuiltInValues(&scriptBuiltInLibrary());
}

int32_t builtInConstantValue(int32_t symbolId) noexcept
{
    // The 0 for an id out of range cannot be told from a constant whose value is 0.
    return symbolId >= 0 && symbolId < kBuiltInConstantCount ? gValues[symbolId] : 0;
}

double builtInRealConstantValue(int32_t symbolId) noexcept
{
    return symbolId >= 0 && symbolId < kBuiltInRealConstantCount ? gRealValues[symbolId] : 0.0;
}

bool engineParameterTag(int32_t number, int32_t& tag) noexcept
{
    // find rather than operator[], which would insert a missing key and so change a map that other
    // threads may be reading.
    const auto found = gParameterTags.find(number);
    if (found == gParameterTags.end())
        return false;
    tag = found->second;
    return true;
}

int32_t engineParameterMapSize() noexcept
{
    return int32_t(gParameterTags.size());
}

// Codes 0, 1, 26 and 27 lie inside the table but give 0 as well. Code 5 gives 25, and the last
// code, 34, gives 20.
int32_t effectTypeToScript(int32_t engineType) noexcept
{
    // Indexed by the engine's class code 0 .. 34.
    static constexpr int32_t kScriptTypes[] = {0,  0,  2,  3,  4,  25, 5,  6,  7,  8,  9,  10,
                                               11, 21, 22, 23, 31, 32, 33, 34, 24, 26, 27, 30,
                                               28, 29, 0,  0,  14, 15, 16, 17, 18, 19, 20};
    constexpr int32_t count = int32_t(std::size(kScriptTypes));
    return engineType >= 0 && engineType < count ? kScriptTypes[engineType] : 0;
}

// The tested ranges do not overlap, so their order does not matter, and no two codes share a
// nonzero result; a new range should keep both properties. Codes in no range, such as 5 or 18,
// fall through to 0.
int32_t filterTypeToScript(int32_t t) noexcept
{
    if ((t >= 2 && t <= 4) || (t >= 6 && t <= 17) || t == 19)
        return t;
    if ((t >= 22 && t <= 33) || (t >= 51 && t <= 54) || t == 62 || t == 63)
        return t + 8;
    if (t == 36 || t == 37)
        return t + 14;
    if (t >= 40 && t <= 42)
        return t + 12;
    if (t >= 45 && t <= 48)
        return t + 10;
    if (t >= 57 && t <= 59)
        return t + 6;
    if (t == 66 || t == 67)
        return t + 24;
    if (t >= 70 && t <= 78)
        return t + 30;
    if (t == 82)
        return 120;
    // The one downward shift: 86 to 88 give 22 to 24, numbers left free because codes 22 to 24
    // themselves move up to 30 to 32.
    if (t >= 86 && t <= 88)
        return t - 64;
    return 0;
}
