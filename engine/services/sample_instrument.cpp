// Sample files dropped on a rack slot become one instrument.
#include "engine/model/engine.h"

#include "engine/model/bank.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/model/zone.h"
#include "engine/patchio/records/tree_services.h"
#include "engine/voices/key_zone_table.h"

#include <algorithm>
#include <string>

namespace {

constexpr int32_t kFirstSampleKey = 36;
constexpr int32_t kSingleSampleRoot = 60;

// The instrument's name: the first file's name without its extension.
std::string sampleInstrumentName(const std::vector<BPath>& files)
{
    std::string name = files.front().leaf().toText(false, BPath::kNativeStyle);
    if (const std::size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0)
        name.erase(dot);
    if (files.size() > 1)
        name += " + " + std::to_string(files.size() - 1) + " others";
    return name;
}

} // namespace

int32_t BEngine::loadSamplesAsInstrument(int32_t address, const std::vector<BPath>& files)
{
    if (files.empty() || address < 0 || address > BBank::kMaxAddress)
        return -1;
    BBank& rack = this->rack();
    lockEngine(false);
    BProgram* program = rack.createInstrument(address);
    const auto fail = [&] {
        if (program)
            rack.removeInstrument(address);
        unlockEngine();
        return -1;
    };
    if (!program || program->addGroup(-1, nullptr, true) != 0)
        return fail();
    program->name.setText(sampleInstrumentName(files).c_str());
    for (std::size_t i = 0; i < files.size(); ++i) {
        const int32_t index = program->addZone(0, nullptr);
        if (index < 0)
            return fail();
        BZone& zone = *program->zone(index);
        if (files.size() == 1) {
            zone.rootKey = kSingleSampleRoot;
            zone.lowKey = 0;
            zone.highKey = 127;
        } else {
            const auto key = int16_t(std::min<std::size_t>(kFirstSampleKey + i, 127));
            zone.rootKey = zone.lowKey = zone.highKey = key;
        }
        if (SER::treeServices().loadZoneSample(*program, zone, files[i], nullptr, false) !=
                SER::TreeServices::kLoaded ||
            !zone.sample)
            return fail();
    }
    if (!buildKeyZoneTable(*program))
        return fail();
    BPath folder = files.front().parent();
    folder.markAsFolder();
    if (BProgramContainer* container = rack.slot(address / BProgramContainer::kPrograms))
        container->instrumentFolder = folder;
    finishLoad(address, false, -1, false);
    unlockEngine();
    return 0;
}
