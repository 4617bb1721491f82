#include "sampleimport/session/converter_frame.h"

#include "sampleimport/formats/emu_convert/emu_converters.h"
#include "sampleimport/formats/exs/exs_converter.h"
#include "sampleimport/formats/roland_convert/roland_converters.h"
#include "sampleimport/formats/sf2/sf2_converter.h"

#include "sampleimport/session/sample_file_instrument.h"
#include "sampleimport/support/assert_failed.h"
#include "sampleimport/support/text_helpers.h"

namespace morvex {

namespace {

constexpr const char* kConverterFrameSource = "sampleimport/DeliveryFunctions";

ConverterTable& table()
{
    static ConverterTable installed = BuiltInConverters();
    return installed;
}

} // namespace

ConverterTable BuiltInConverters()
{
    // Each converter joins here as it is built.
    ConverterTable table;
    table.wavToEXS = WAVToEXS;
    table.soundFontToEXS = SoundFontToEXS;
    table.exsToEXS = EXSToEXS;
    table.eosToEXS = EOSToEXS;
    table.esiToEXS = ESiToEXS;
    table.rolandToEXS = RolandToEXS;
    table.rolandReCur = RolandBulkToEXS;
    return table;
}

const ConverterTable& Converters()
{
    return table();
}

ConverterTable SetConverters(const ConverterTable& replacement)
{
    ConverterTable previous = table();
    table() = replacement;
    return previous;
}

bool HasTargetWriter(int32_t target, const char* function)
{
    if (target == kTargetInstrument)
        return true;
    AssertFailed(kConverterFrameSource, function, __LINE__);
    return false;
}

std::u16string ConvertingText(const std::u16string& instrumentName, const std::u16string& step)
{
    std::u16string text = u"Converting " + QuoteStr(instrumentName);
    if (!step.empty())
        text += u"; " + step;
    return text + u"...";
}

bool ReportStep(void* owner, const CProgressContext& context, CProgressInfo*& slots, int32_t index, float percent,
                const std::u16string& text)
{
    bool cancel = ReportProgress(context, slots, index, percent, text);
    return AskCancel(owner, cancel);
}

void ReportWrittenFiles(SamplerObjectList& results, const std::vector<std::u16string>& written)
{
    for (std::size_t i = 0; i < written.size(); ++i)
        AddFileItem(results, written[i], static_cast<int32_t>(i));
}

} // namespace morvex
