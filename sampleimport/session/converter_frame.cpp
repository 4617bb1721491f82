#include "sampleimport/session/converter_frame.h"

#include "sampleimport/formats/akai_convert/akai_converter.h"
#include "sampleimport/formats/akai_convert/mpc_converter.h"
#include "sampleimport/formats/akai_convert/s5000_converter.h"
#include "sampleimport/formats/exs/exs_converter.h"
#include "sampleimport/formats/drovane/drovane_converter.h"
#include "sampleimport/formats/items/sample_items.h"
#include "sampleimport/formats/lm4/lm4_converter.h"
#include "sampleimport/formats/machfive/machfive_converter.h"
#include "sampleimport/formats/nnxt/reason_converter.h"
#include "sampleimport/formats/zorazid/zorazid_converter.h"
#include "sampleimport/formats/giga/giga_converter.h"
#include "sampleimport/formats/halion/halion_converter.h"
#include "sampleimport/formats/kurzweil_convert/kurzweil_converter.h"
#include "sampleimport/formats/emu_convert/emu_converters.h"
#include "sampleimport/formats/ensoniq_convert/ensoniq_converter.h"
#include "sampleimport/formats/exs/exs_converter.h"
#include "sampleimport/formats/roland_convert/roland_converters.h"
#include "sampleimport/formats/sf2/sf2_converter.h"
#include "sampleimport/formats/samplecell_convert/samplecell_converter.h"

#include "sampleimport/session/disk_walkers.h"
#include "sampleimport/session/folder_bulk.h"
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
    table.folderBulkToEXS = ConvertFolderBulk;
    table.wavToEXS = WAVToEXS;
    table.soundFontToEXS = SoundFontToEXS;
    table.exsToEXS = EXSToEXS;
    table.akaiToEXS = AkaiToEXS;
    table.s5000ToEXS = S5000ToEXS;
    table.mpcToEXS = MPCToEXS;
    table.lm4ToEXS = LM4ToEXS;
    table.zorazidToEXS = ZorazidToEXS;
    table.drovaneToEXS = DrovaneToEXS;
    table.akaiWAVToEXS = AkaiWAVToEXS;
    table.rolandWAVToEXS = RolandWAVToEXS;
    table.emuWAVToEXS = EmuWAVToEXS;
    table.ensoniqWAVToEXS = EnsoniqWAVToEXS;
    table.kurzweilWAVToEXS = KurzweilWAVToEXS;
    table.mpcWAVToEXS = MPCWAVToEXS;
    table.gigaWAVToEXS = GigaWAVToEXS;
    table.soundFontWAVToEXS = SoundFontWAVToEXS;
    table.drovaneWAVToEXS = DrovaneWAVToEXS;
    table.blankWAVToEXS = BlankWAVToEXS;
    table.floatWAVToEXS = FloatWAVToEXS;
    table.zeroXSliceWAVToEXS = ZeroXSliceWAVToEXS;
    table.gigaToEXS = GigaToEXS;
    table.halionToEXS = HALionToEXS;
    table.eosToEXS = EOSToEXS;
    table.esiToEXS = ESiToEXS;
    table.rolandToEXS = RolandToEXS;
    table.rolandReCur = RolandBulkToEXS;
    table.machFiveToEXS = MachFiveToEXS;
    table.reasonToEXS = ReasonToEXS;
    table.kurzweilToEXS = KurzweilToEXS;
    table.ensoniqToEXS = EnsoniqToEXS;
    table.kurzweilReCur = KurzweilReCur;
    table.ensoniqReCur = EnsoniqReCur;
    table.s550ReCur = S550ReCur;
    table.akaiReCur = AkaiReCur;
    table.emuReCur = EmuReCur;
    table.mpcReCur = MPCReCur;
    table.sampleCellToEXS = SampleCellToEXS;
    table.sampleCellReCur = SampleCellReCur;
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
