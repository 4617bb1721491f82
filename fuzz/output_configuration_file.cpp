// Output-section presets (".cfg"): the input (after a selector byte) read
// into an engine's output section by `readOutputConfiguration`, with the
// instruments re-attached when bit 0 is set, or, with bit 1, through the
// user's load (`loadOutputConfigurationFile`), whose failure brings back the
// default preset. The section is laid out afresh after each input.

#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/output_configuration.h"
#include "engine/patchio/output_configuration_files.h"

#include "engine_paths.h"
#include "fuzz_support.h"
#include "patch_services.h"
#include "varave/gp/message_box.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::scratchFolder();
    QV::GP::setMessageBoxReplacement([](std::string_view, int, int, int, const char*) { return 0; });
    fuzz::startPatchServices();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    static BEngine* engine = new BEngine();
    const uint8_t selector = data[0];
    const std::string file = fuzz::writeScratchFile("input.cfg", data + 1, size - 1);
    if (selector & 2)
        loadOutputConfigurationFile(*engine, fuzz::posixPath(file));
    else
        readOutputConfiguration(*engine, fuzz::posixPath(file), (selector & 1) != 0);
    engine->rack().outputs.applyEmptyMultiLayout();
    return 0;
}
