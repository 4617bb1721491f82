#include "sampleimport/formats/sfz/sfz_conversion.h"

#include "sampleimport/formats/sfz/sfz_params.h"
#include "sampleimport/formats/sfz/sfz_tokenizer.h"
#include "sampleimport/samples/sample_locator.h"
#include "sampleimport/samples/slice_zones.h"
#include "sampleimport/session/conversion_setup.h"
#include "sampleimport/support/assert_failed.h"
#include "sampleimport/support/folder_scan.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/registry_settings.h"
#include "sampleimport/support/text_helpers.h"
#include "sampleimport/writer/wave_map.h"
#include "sampleimport/writer/zantrel_struct.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace morvex {

namespace {

constexpr const char* kSfzConversionSource = "Import_SFZ";
constexpr const char* kFunction = "SFZToEXS";
constexpr int32_t kSfzType = 345;
// The EXS24 target, for which samples are always located.
constexpr int32_t kExsType = 225;

bool requireSamplesSet()
{
    return GetRegistryInt(kConverterApplicationA, kConverterSection, u"RequireSamples", 0, kRegistryText)
        != 0;
}

std::u16string regionText(const std::u16string& name, const char16_t* step, const SFZHeaderBlock& block)
{
    return u"Translating SFZ Instrument " + QuoteStr(name) + u"; " + step + u" Region "
        + IntToStr(block.index + 1) + u"...";
}

// The place of a random position among the distinct sorted ones: 1, 2, ...
int32_t randomRank(const std::vector<int32_t>& sortedPositions, int32_t position)
{
    const auto at = std::lower_bound(sortedPositions.begin(), sortedPositions.end(), position);
    return 1 + static_cast<int32_t>(at - sortedPositions.begin());
}

// What decides whether a zone's group starts: the writer takes it from the
// group's first zone. Regions of one <group> that set it apart (a
// round-robin position, a key switch, a release trigger or a controller
// range of their own) need groups of their own, or they would all sound
// under the first region's conditions: round robins at once on every note.
struct StartConditions {
    int32_t group = -1;
    int32_t cycleClass = 0;
    int32_t cycleMode = 0;
    int32_t keySwitchLow = 0;
    int32_t keySwitchHigh = 0;
    uint8_t releaseTrigger = 0;
    std::vector<int32_t> numbers, lows, highs;

    explicit StartConditions(const CZantrelStruct& zone)
        : group(zone.groupIndex), cycleClass(zone.cycleClass), cycleMode(zone.cycleMode),
          keySwitchLow(zone.keySwitchLow), keySwitchHigh(zone.keySwitchHigh), releaseTrigger(zone.releaseTrigger)
    {
        zone.GetLists(numbers, lows, highs);
    }
    bool operator==(const StartConditions&) const = default;
};

// The groups the zones go to: a <group>'s own index for the zones that
// share its first zone's conditions, an index after every <group>'s for
// each other set of conditions met in it.
class GroupSplitter {
public:
    explicit GroupSplitter(int32_t groupBlocks) : next_(groupBlocks) {}
    int32_t groupOf(const CZantrelStruct& zone)
    {
        if (zone.groupIndex < 0)
            return zone.groupIndex;
        const StartConditions conditions(zone);
        for (const auto& [known, index] : groups_)
            if (known == conditions)
                return index;
        const bool first = std::none_of(groups_.begin(), groups_.end(),
            [&](const auto& entry) { return entry.first.group == zone.groupIndex; });
        const int32_t index = first ? zone.groupIndex : next_++;
        groups_.emplace_back(conditions, index);
        return index;
    }

private:
    int32_t next_;
    std::vector<std::pair<StartConditions, int32_t>> groups_;
};

} // namespace

int32_t SFZToEXS(void* owner, std::u16string& source, int32_t&, int32_t&,
    const std::u16string& instrumentFolder, const std::u16string& sampleFolder, int32_t& target, void*,
    CProgressContext& context, CProgressInfo*& slots, CImportOptions* options, SamplerObjectList& results,
    uint8_t&)
{
    const bool locate = !requireSamplesSet() || target == kExsType;
    ConversionSwitches switches;
    if (!GetConversionOptions(owner, options, target, instrumentFolder, u"", switches))
        return 0;
    std::unique_ptr<CSampler> writer;
    if (GetClassObj(target, kSfzType, writer) != kStatusConverted) {
        AssertFailed(kSfzConversionSource, kFunction, __LINE__);
        return kStatusFailed;
    }
    // Other modules keep temporary files there; a program folder that
    // cannot be written to is no failure.
    CreateFolder(
        RemovePathSeparator(AddPathSeparator(GetAppPath()) + AddPathSeparator(u"Morvex Temp")), true);

    const std::u16string name = StripExtension(GetFileNamePart(source));
    SFZHeaderList blocks;
    if (!ReadSFZFile(source, blocks))
        return kStatusFailed;
    const float count = static_cast<float>(std::max<std::size_t>(blocks.size(), 1));
    const int32_t sampleType = GetSampleFileType(target, switches.writeAiff != 0);
    const std::u16string sourceFolder = GetFolderPart(source);

    // First pass: every distinct sample once, and the random round-robin
    // positions of the regions that will make zones, so that each zone can
    // go to the writer as soon as it is made (a zone is 72 KiB: holding
    // every zone of a large instrument to rank them after would take
    // hundreds of megabytes).
    const std::vector<int32_t> groups = SFZGroupNumbers(blocks);
    CWaveMap waveMap;
    std::vector<int32_t> randomPositions;
    const auto scratch = std::make_unique<CZantrelStruct>();
    StringVector handled;
    StringVector searchFolders;
    for (const SFZHeaderBlock& block : blocks) {
        if (block.kind == SFZHeaderKind::ignored) {
            AssertFailed(kSfzConversionSource, kFunction, __LINE__);
            continue;
        }
        if (block.kind != SFZHeaderKind::region)
            continue;
        if (ReportStep(owner, context, slots, 0, static_cast<float>(block.index) / count,
                regionText(name, u"Verifying", block)))
            return kStatusFailed;
        SFZRegionRecord region;
        if (!ReadSFZRegion(source, blocks, groups, block, region))
            continue;
        const std::u16string& path = region.samplePath;
        const std::u16string& sampleName = region.sampleName;
        if (SFZRegionMakesZone(region)) {
            const SFZRoundRobin roundRobin = GetSFZRoundRobin(region.lists, *scratch);
            if (roundRobin.random)
                randomPositions.push_back(roundRobin.position);
        }
        if (FindOrAddString(handled, path) != -1)
            continue;
        const std::u16string fileName = GetFileNamePart(path);
        if (!locate) {
            waveMap.Set(waveMap.GetLen(), path, sampleName, block.index, path);
            continue;
        }
        std::u16string reference = path;
        std::u16string located;
        const int32_t answer = LocateAndConvertSample(owner, reference, located, sampleName, block.index,
            sampleFolder, sourceFolder, source, kSfzType, target, options, searchFolders, sampleType);
        if (answer == kStatusNotHandled)
            return kStatusNotHandled;
        if (answer == kStatusConverted)
            waveMap.Set(waveMap.GetLen(), path, fileName, block.index, located);
    }
    writer->AddWaveMap(waveMap);

    std::sort(randomPositions.begin(), randomPositions.end());
    randomPositions.erase(std::unique(randomPositions.begin(), randomPositions.end()), randomPositions.end());

    // Second pass: one zone per region.
    GroupSplitter splitter(groups.empty() ? 0 : 1 + *std::max_element(groups.begin(), groups.end()));
    for (const SFZHeaderBlock& block : blocks) {
        if (block.kind != SFZHeaderKind::region)
            continue;
        if (ReportStep(owner, context, slots, 0, static_cast<float>(block.index) / count,
                regionText(name, u"Converting", block)))
            return kStatusFailed;
        SFZRegionRecord region;
        if (!ReadSFZRegion(source, blocks, groups, block, region))
            continue;
        const auto zone = std::make_unique<CZantrelStruct>();
        if (GetSFZParams(*zone, region, waveMap) != kStatusConverted)
            continue;
        if (zone->cycleMode == 1)
            zone->cycleClass = randomRank(randomPositions, zone->cycleClass);
        zone->groupIndex = splitter.groupOf(*zone);
        writer->AddSample(*zone);
    }

    StringVector written;
    const int32_t status = writer->AddParameters(switches.outputFolder, name, 1, written);
    ReportWrittenFiles(results, written);
    return status == kStatusConverted ? kStatusConverted : kStatusFailed;
}

} // namespace morvex
