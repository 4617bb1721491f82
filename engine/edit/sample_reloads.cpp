// Reloading an instrument's samples as the commands run it: under the
// instrument's slot lock, with progress or with the wait cursor.

#include "engine/edit/wait_cursor_scope.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/engine_lock.h"
#include "engine/samples/sample_reload.h"
#include "engine/services/engine_gui.h"

int32_t BEngine::reloadInstrumentSamples(int32_t address, int32_t group, bool selectedGroupsOnly, bool noDialog)
{
    if (address < 0 || !rack().program(address))
        return 0;
    EngineLockGuard lock(*this, address / BProgramContainer::kPrograms);
    BEngineDialogs* shown = engineDialogs();
    if (noDialog || !shown) {
        BWaitCursorScope cursor(*this);
        return reloadZoneSamples(address, group, selectedGroupsOnly, nullptr);
    }
    BSampleReloadJob job;
    job.engine = this;
    job.address = address;
    job.group = group;
    job.selectedGroupsOnly = selectedGroupsOnly;
    shown->runWithProgress(reloadZoneSamplesJob, &job, "Reloading Samples");
    return job.result;
}
