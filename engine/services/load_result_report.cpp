/*
 * Turns a loader's outcome into a user message plus a caller's code, and separately smooths and
 * scales the compressor's gain-reduction meter.
 */
#include "load_result_report.h"

#include "engine/base/message_box.h"
#include "varave/gp/message_box.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* kCorruptPatch = "This patch is corrupt and cannot be loaded.";
constexpr const char* kTooOld = "Your version of Zantrel is too old to load this file.\n"
                                "Please update to the latest version of Zantrel.";
constexpr const char* kNoRoom = "not enough free space in the multi to load all merged instruments";

void showLoadMessage(const char* text, int icon)
{
    BMessageBox().show(BString(text), icon, QV::GP::MessageBoxButtons::ok, QV::GP::MessageBoxResult::ok);
}

} // namespace

// Outcomes and answers are two numberings that overlap: outcome 4 answers 10, while outcome 10
// answers 14. An answer must not be passed in again.
int32_t reportLoadResult(int32_t outcome)
{
    switch (outcome) {
    case 0:
    case 1:
        return outcome;
    case 3:
    case 5:
        showLoadMessage(kCorruptPatch, QV::GP::MessageBoxIcon::error);
        return 9;
    case 7:
        showLoadMessage(kCorruptPatch, QV::GP::MessageBoxIcon::error);
        return 8;
    case 4:
    case 8:
        showLoadMessage(kTooOld, QV::GP::MessageBoxIcon::information);
        return 10;
    case 10:
        showLoadMessage(kNoRoom, QV::GP::MessageBoxIcon::error);
        return 14;
    default:
        return 4;
    }
}

float gainReductionMeter(float (&values)[16], float gain, int32_t index) noexcept
{
    for (float& v : values)
        v = 0.2f * gain + 0.8f * v;
    if (index < 0 || index >= 16)
        return 0.0f;
    // The logarithm is taken only of values above 0; others read as the -20 dB floor. A smoothed
    // value of 0.5 is about -6 dB and answers about 0.3.
    const float db = values[index] > 0.0f ? 20.0f * std::log10(values[index]) : -20.0f;
    return std::fabs(std::max(db, -20.0f)) * 0.05f;
}
