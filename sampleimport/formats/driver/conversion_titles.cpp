/*
 * Turns a source's type code into a conversion title by walking one ordered table of rules.
 * ConversionTitle tries the rules in turn and stops at the first match, so the order of kRules
 * decides any code that several rules accept. A rule without a title passes the source path to
 * bulkTitle, which works out the drive's device type from the path's root. Codes and device types
 * with no title of their own are reported through AssertFailed and still get a general title.
 */
#include "sampleimport/formats/driver/conversion_titles.h"

#include "sampleimport/support/assert_failed.h"
#include "sampleimport/support/device_access.h"
#include "sampleimport/support/file_types.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/text_helpers.h"

#include <cmath>
#include <initializer_list>

namespace morvex {

namespace {

constexpr const char* kConversionTitlesSource = "sampleimport/ImportDriver";

// The codes of one rule, kept by value.
struct CodeSet {
    // Room for six codes, which the Roland Conversion rule fills; a longer list needs a larger
    // array here.
    int32_t codes[6] {};
    int32_t count = 0;
    // An empty list leaves count at 0, so such a rule matches through its family function alone.
    constexpr CodeSet(std::initializer_list<int32_t> list)
    {
        for (const int32_t code : list)
            codes[count++] = code;
    }
};

// A rule matches by its family function when it has one and by its codes otherwise, never by both.
// A null title means that the title depends on the source path.
struct TitleRule {
    CodeSet codes;
    bool (*family)(int32_t);
    const char16_t* title;
};

// The three codes added to IsMotifType here are the same ones ModuleImportDriver::convert adds
// when it routes to the Motif module; keep the two in step.
bool isMotifConversion(int32_t code) { return IsMotifType(code) || code == 470 || code == 450 || code == 505; }
bool isFusionConversion(int32_t code) { return code == 372 || code == 373 || code == 374; }

// Tried in order; the first rule that takes the code gives the title.
const TitleRule kRules[] = {
    { { 254 }, nullptr, u"Folder Bulk Conversion" },
    { { 33 }, nullptr, u"Akai Volume Conversion" },
    { { 34, 35, 208, 207 }, nullptr, u"Akai Program Conversion" },
    { { 233 }, nullptr, u"Akai Multi Conversion" },
    { {}, IsCreamwareType, u"Creamware Dizavo/STS Conversion" },
    { {}, IsMesaType, u"Akai MESA Conversion" },
    { { 44, 45, 222, 210 }, nullptr, u"Emu EOS Bank Conversion" },
    { { 40, 41, 276, 277, 209 }, nullptr, u"Emu E3/ESI Bank Conversion" },
    { { 47, 48 }, nullptr, u"Emu EmaxII Conversion" },
    { { 61, 62, 211, 264, 265, 517 }, nullptr, u"Roland Conversion" },
    { { 30, 192, 193 }, nullptr, u"Ensoniq Instrument Conversion" },
    { { 81 }, nullptr, u"Ensoniq Wavesample Conversion" },
    { {}, IsKurzweilType, u"Kurzweil Conversion" },
    { { 239, 468, 467 }, nullptr, u"Akai MPC Conversion" },
    { { 225 }, nullptr, u"Apple EXS24 Conversion" },
    { { 251 }, nullptr, u"Steinberg HALion Conversion" },
    { { 292 }, nullptr, u"MOTU MachFive Conversion" },
    { { 206 }, nullptr, u"SoundFont Conversion" },
    { { 243 }, nullptr, u"SoundFont Preset Conversion" },
    { { 232 }, nullptr, u"Akai S-5000 Series Conversion" },
    { {}, IsUnityType, u"Bitheadz Unity Conversion" },
    { { 227 }, nullptr, u"SampleCell Conversion" },
    { { 229 }, nullptr, u"ACID Conversion" },
    { { 369 }, nullptr, u"Apple Loops Conversion" },
    { {}, IsRecycleType, u"Recycle Conversion" },
    { { 364 }, nullptr, u"Beat Creator Conversion" },
    { { 281 }, nullptr, u"Steinberg LM-4 Conversion" },
    { { 221 }, nullptr, u"Drovane Conversion" },
    { { 263 }, nullptr, u"Zorazid Conversion" },
    { { 278 }, nullptr, u"Reason NN-XT Conversion" },
    { { 202, 242 }, nullptr, u"Giga Conversion" },
    { { 236 }, nullptr, u"Yamaha Conversion" },
    { { 345 }, nullptr, u"SFZ Conversion" },
    { { 285 }, nullptr, u"FXpansion DR-008 Conversion" },
    { { 220 }, nullptr, u"Ensoniq ASR-X Conversion" },
    { { 267, 268 }, nullptr, u"VSampler Conversion" },
    { {}, isMotifConversion, u"Motif Conversion" },
    { {}, IsFantomType, u"Fantom Conversion" },
    { {}, IsTritonType, u"Triton/M3 Conversion" },
    { {}, isFusionConversion, u"Fusion Conversion" },
    { { 10, 32 }, nullptr, u"Akai Bulk Conversion" },
    { { 14, 66, 67 }, nullptr, u"Roland Bulk Conversion" },
    { { 26 }, nullptr, u"Roland S-550 Bulk Conversion" },
    { { 11, 43 }, nullptr, u"Emu Bulk Conversion" },
    { { 13 }, nullptr, u"Kurzweil Bulk Conversion" },
    { { 29 }, nullptr, nullptr }, // by the drive's device type
    { { 12, 31 }, nullptr, u"Ensoniq Bulk Conversion" },
    { { 8, 326 }, nullptr, u"Akai MPC Bulk Conversion" },
    { { 37, 36, 201 }, nullptr, u"Akai Sample Conversion" },
    { { 64 }, nullptr, u"Roland Sample Conversion" },
    { { 46, 42 }, nullptr, u"Emu Sample Conversion" },
    { { 240 }, nullptr, u"MPC SND Conversion" },
    { { 371 }, nullptr, u"GigaStudio Sample Conversion" },
    { { 247 }, nullptr, u"SoundFont Sample Conversion" },
    { { 370 }, nullptr, u"Unity Sample Conversion" },
    { { 226 }, nullptr, u"Recycle Slice Conversion" },
    { { 473 }, nullptr, u"Drumagog Conversion" },
    { {}, IsSampleFileType, u"Sample Conversion" },
};

bool takes(const TitleRule& rule, int32_t code)
{
    // A family function settles the answer alone, so codes listed beside one would be ignored.
    if (rule.family != nullptr)
        return rule.family(code);
    for (int32_t i = 0; i < rule.codes.count; ++i)
        if (rule.codes.codes[i] == code)
            return true;
    return false;
}

std::u16string bulkTitle(const std::u16string& source)
{
    // Both branches below reduce the root to one device type number: a numeric root is decoded
    // arithmetically, and any other root is looked up with GetDeviceType.
    const std::u16string root = GetRootPart(source);
    int32_t deviceType = 0;
    if (StartsWithDigit(root)) {
        // The drive code's bits 6 to 11 are its family. A root too large
        // for an integer names no family.
        const double value = std::trunc(ValDouble(root));
        // The range is tested before the cast because converting a double that does not fit the
        // integer type is undefined. Negative, oversized and NaN values all become 0, which ends
        // in the reported general title.
        const int64_t whole = value >= 0.0 && value < 2147483648.0 ? static_cast<int64_t>(value) : 0;
        // Bits 0 to 5 do not affect the result: 832 and 840 both mask to 832, and 832 / 64 is 13,
        // the Kurzweil title. A root of 960 gives 15, the Mac HFS title.
        deviceType = static_cast<int32_t>((whole & 0xFC0) / 64);
    } else {
        deviceType = ValInt(GetDeviceType(root));
    }
    if (deviceType == 13)
        return u"Kurzweil Bulk Conversion";
    if (deviceType == 15)
        return u"Mac HFS Conversion";
    AssertFailed(kConversionTitlesSource, "GetFormatConversionText", __LINE__);
    return u"Bulk Conversion";
}

} // namespace

std::u16string ConversionTitle(int32_t typeCode, const std::u16string& source)
{
    // IsSampleFileType stands last in the table, so a code it shares with an earlier rule keeps
    // the more specific title. Put a new rule above any broader one that would also take its code.
    for (const TitleRule& rule : kRules) {
        if (!takes(rule, typeCode))
            continue;
        // The null test must come first, since building a string from a null pointer is undefined.
        // The path is looked at on this branch alone.
        return rule.title != nullptr ? std::u16string(rule.title) : bulkTitle(source);
    }
    AssertFailed(kConversionTitlesSource, "GetFormatConversionText", __LINE__);
    return u"Unspecified Conversion";
}

} // namespace morvex
