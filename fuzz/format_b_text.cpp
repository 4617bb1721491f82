// The format-B patch reader (BFormatBParser) as the loader runs it, on the
// input written to a scratch file: the first byte picks how. Bit 0: the rest
// is a whole generation-1 file ("patch.zqi", header and packed text), else
// the text of a version-1 kit ("patch.tqk1", no header). Bit 1: read as a
// multi; bit 2: merged behind the used slots; bit 3: only the scan. Each
// load goes into a fresh staging of one engine, which discards what was
// built; message boxes close unanswered.

#include "engine/memory/pool_mem.h"
#include "engine/settings/preferences.h"
#include "engine/model/engine.h"
#include "engine/parameters/parameter_name_maps.h"
#include "engine/patchio/patch_staging.h"
#include "engine/patchio/textpatch/b_patch_parser.h"
#include "engine/serialisation/file_check.h"

#include "fuzz_support.h"
#include "platform/presenter/message_box_presenter.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace fuzz {

class QuietPresenter final : public qv::platform::MessageBoxPresenter {
public:
    std::optional<qv::platform::BoxButton> present(const qv::platform::MessageBoxRequest&) override
    {
        return std::nullopt;
    }
};

} // namespace fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::scratchFolder();
    qv::platform::setMessageBoxPresenter(std::make_shared<fuzz::QuietPresenter>());
    MemoryFacts facts;
    facts.pageSize = 4096;
    facts.totalPhysicalBytes = std::uint64_t(8) << 30;
    createGlobalPools(facts);
    gPreferences.numCPUsInUse = 1;
    // The names through which modulation targets and automation assignments
    // reach their destinations.
    buildParameterNameMap();
    buildModulationTargetKeyMap();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    static BEngine* engine = new BEngine();
    const uint8_t mode = data[0];
    const std::string leaf = (mode & 1) ? "patch.zqi" : "patch.tqk1";
    BPath path;
    path.setText(fuzz::writeScratchFile(leaf, data + 1, size - 1), BPath::kPosix);

    BPatchStaging staging(*engine);
    BFormatBParser parser(staging.access());
    if (mode & 8) {
        SER::UnresolvedFileSet missing;
        parser.scan(path, missing, true);
    } else {
        parser.load(path, (mode & 2) != 0, (mode & 2) ? -1 : 0, -1, (mode & 4) != 0, nullptr, true);
    }
    return 0;
}
