#include "engine/model/engine.h"

// Stand-ins until the host-facing instrument's tempo follow-up and the
// automation maps land: nothing is noted for a re-sync yet, and no map
// exists to rebuild.
void BEngine::runPendingTempoResync() {}
void BEngine::rebuildAutomationMaps(int32_t) {}
