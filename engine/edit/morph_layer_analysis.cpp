// Keeping a morph layer's sample analysis up to date: when a layer is made,
// re-analysed or its zones change, the distinct samples of its zones are
// analysed on the calling thread and a few "DyxAnalyzeAuxThread" workers,
// inside the "Progress" dialog when none is showing, and the maps are
// rebuilt so that the morph filters play the new responses.

#include "engine/edit/morph_maps.h"

#include "engine/model/engine.h"
#include "engine/model/engine_lock.h"
#include "engine/model/program.h"
#include "engine/model/zone.h"
#include "engine/serialisation/blocks/morph_blocks.h"
#include "engine/services/engine_gui.h"
#include "engine/services/morph_analysis_worker.h"
#include "engine/settings/preferences.h"
#include "engine/voices/morph_sample_analysis.h"

#include "varave/gp/critical_section.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int32_t kMaxAnalysers = 16;
constexpr int32_t kAnalysingPhase = 12;

// The analysis's key argument for a zone of the layer: its root key moved by
// the layer's shift when the layer is tonal, else 1.
int32_t morphKeyArgument(const BDyxMorphGroup& layer, const BZone& zone) noexcept
{
    return layer.tonal ? int32_t(zone.rootKey) + int32_t(layer.rootKeyShift) : 1;
}

bool analysedWith(const BSample& sample, const BDyxMorphGroup& layer, int32_t key) noexcept
{
    return sample.derivedA && sample.derivedB && sample.morphAnalysis.mode == key
           && sample.morphAnalysis.gain == layer.smoothing && sample.morphAnalysis.startFraction == layer.left
           && sample.morphAnalysis.endFraction == layer.right;
}

// The jobs of one layer: each distinct sample once, with the key argument of
// the first zone that uses it.
std::vector<BMorphAnalysisJob> morphLayerJobs(const BProgram& program, const BDyxMorphGroup& layer, bool force)
{
    std::vector<BMorphAnalysisJob> jobs;
    std::vector<const BSample*> seen;
    for (const BDyxMorphGroup::Member& member : layer.members) {
        const BZone* zone = program.zone(member.zoneIndex);
        if (!zone || !zone->sample)
            continue;
        BSample* sample = zone->sample;
        if (std::find(seen.begin(), seen.end(), sample) != seen.end())
            continue;
        seen.push_back(sample);
        const int32_t key = morphKeyArgument(layer, *zone);
        if (!force && analysedWith(*sample, layer, key))
            continue;
        BMorphAnalysisJob& job = jobs.emplace_back();
        job.sample = sample;
        job.number = key;
    }
    return jobs;
}

struct MorphLayerRun {
    BEngine* engine = nullptr;
    int32_t address = -1;
    bool force = false;
    const BDyxMorphGroup* layer = nullptr;
    bool result = false;
};

void analyseMorphLayerJob(QGLProgressDialogFrontend& frontend, void* context)
{
    auto& run = *static_cast<MorphLayerRun*>(context);
    run.result = run.engine->analyseMorphLayer(run.address, run.force, *run.layer, &frontend);
}

} // namespace

bool BEngine::analyseMorphLayer(int32_t address, bool force, const BDyxMorphGroup& layer,
                                QGLProgressDialogFrontend* progress)
{
    const BProgram* program = rack().program(address);
    if (!program)
        return false;
    if (progress)
        progress->setPhase(kAnalysingPhase);
    std::vector<BMorphAnalysisJob> jobs = morphLayerJobs(*program, layer, force);
    const int32_t total = int32_t(jobs.size());
    if (total == 0)
        return true;
    BMorphAnalysisStack pending, done;
    for (BMorphAnalysisJob& job : jobs)
        pending.push(&job);

    QV::GP::CriticalSection lock;
    if (!lock.create())
        return false;
    BSampleMorphAnalysis analysis;
    // The flag off: a sample whose audio is not in memory is loaded.
    const BMorphAnalysisSettings settings{false, {layer.smoothing, layer.left, layer.right, 0.0f}};
    const int32_t analysers = std::clamp(gPreferences.numCPUs, 1, kMaxAnalysers);
    std::vector<std::unique_ptr<DyxAnalyzeProcessThread>> workers;
    for (int32_t w = 0; w + 1 < analysers; ++w) {
        auto worker = std::make_unique<DyxAnalyzeProcessThread>(*this, analysis, settings, &lock, pending, done);
        if (worker->start())
            workers.push_back(std::move(worker));
    }
    int32_t reported = 0;
    while (BMorphAnalysisJob* job = pending.pop()) {
        analysis.analyse(*this, *job->sample, settings, job->number, &lock);
        done.push(job);
        if (!progress)
            continue;
        while (BMorphAnalysisJob* finished = done.pop()) {
            ++reported;
            char text[64];
            std::snprintf(text, sizeof text, "analyzing sample %d / %d", int(reported), int(total));
            const float fraction = float(reported) / float(total);
            const char* labels[] = {text};
            progress->setBars(&fraction, labels, 1);
            progress->showPath(finished->sample->path);
        }
    }
    for (auto& worker : workers)
        worker->handle.join();
    return analysis.failures.load() == 0;
}

bool BEngine::updateMorphLayer(int32_t address, bool force, BDyxMorphGroup& layer)
{
    BProgram* program = rack().program(address);
    if (!program)
        return false;
    EngineLockGuard slotLock(*this, address / BProgramContainer::kPrograms);
    BEngineDialogs* dialogs = engineDialogs();
    const bool showing = dialogs && dialogs->isProgressRunning();
    layer.changed = true;
    if (!program->refreshMorphLayerMembers(layer) && !force) {
        layer.changed = false;
        return true;
    }
    const int32_t wanted = int32_t(morphLayerJobs(*program, layer, force).size());
    bool result = true;
    if (showing || wanted == 0 || !dialogs) {
        result = analyseMorphLayer(address, force, layer, nullptr);
    } else {
        MorphLayerRun run;
        run.engine = this;
        run.address = address;
        run.force = force;
        run.layer = &layer;
        dialogs->runWithProgress(analyseMorphLayerJob, &run, "Progress");
        result = run.result;
    }
    // The tables analysed again may be shared by other layers' zones: every
    // map is rebuilt over the new ones while the slot is still locked, so no
    // voice plays a response that was freed.
    for (BDyxMorphGroup& other : program->morphGroups)
        other.changed = true;
    program->rebuildMorphMaps();
    return result;
}

void BEngine::checkMorphLayers(int32_t address)
{
    BProgram* program = rack().program(address);
    if (!program)
        return;
    for (size_t i = 0; i < program->morphGroups.size(); ++i)
        updateMorphLayer(address, false, program->morphGroups[i]);
    program->dropLostMorphLayerReferences();
}
