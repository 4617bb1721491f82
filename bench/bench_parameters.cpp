// Lookups of the two name maps in both directions, as the serialisation makes
// one per stored tag or target, and the value conversions of the parameter
// getter: normalised positions (kind 2) and display texts (kind 3) over
// every described tag.

#include "engine/parameters/modulation_destinations.h"
#include "engine/parameters/par_value_request.h"
#include "engine/parameters/parameter_name_maps.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

struct Maps {
    Maps()
    {
        buildParameterNameMap();
        buildModulationTargetKeyMap();
        for (BParTag tag = 0; tag < 6000; ++tag) {
            if (const char* name = parameterNameFromTag(tag)) {
                names.emplace_back(name);
                tags.push_back(tag);
            }
        }
        for (BModDestination id = 0; id <= kLastModDestination; ++id) {
            if (const char* key = modulationTargetKey(id)) {
                keys.emplace_back(key);
                ids.push_back(id);
            }
        }
    }
    ~Maps()
    {
        destroyModulationTargetKeyMap();
        destroyParameterNameMap();
    }
    std::vector<std::string> names;
    std::vector<BParTag> tags;
    std::vector<std::string> keys;
    std::vector<BModDestination> ids;
};

Maps& maps()
{
    static Maps m;
    return m;
}

void BM_ParameterTagFromName(benchmark::State& state)
{
    const auto& names = maps().names;
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(parameterTagFromName(names[i].c_str()));
        i = i + 1 == names.size() ? 0 : i + 1;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParameterTagFromName);

void BM_ParameterNameFromTag(benchmark::State& state)
{
    const auto& tags = maps().tags;
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(parameterNameFromTag(tags[i]));
        i = i + 1 == tags.size() ? 0 : i + 1;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParameterNameFromTag);

void BM_ResolveModulationTargetKey(benchmark::State& state)
{
    const auto& keys = maps().keys;
    std::size_t i = 0;
    for (auto _ : state) {
        BModDestination id = 0;
        bool normalForm = false;
        benchmark::DoNotOptimize(resolveModulationTargetKey(keys[i].c_str(), id, normalForm));
        benchmark::DoNotOptimize(id);
        i = i + 1 == keys.size() ? 0 : i + 1;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ResolveModulationTargetKey);

void BM_ModulationTargetKey(benchmark::State& state)
{
    const auto& ids = maps().ids;
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(modulationTargetKey(ids[i]));
        i = i + 1 == ids.size() ? 0 : i + 1;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ModulationTargetKey);

// Every described tag in turn, at a mid-range physical value.
void convertAll(benchmark::State& state, int32_t kind)
{
    std::vector<BParValueRequest> requests;
    std::vector<float> values;
    for (BParTag tag = 0; tag < kParDescriptorCount; ++tag) {
        if (const BParDescriptor* d = describedParameter(tag)) {
            requests.push_back(BParValueRequest::forTag(tag, kind, 120.0f));
            values.push_back(d->toPhysical(0.37f));
        }
    }
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(requests[i].convert(values[i], nullptr));
        i = i + 1 == requests.size() ? 0 : i + 1;
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_ConvertNormalised(benchmark::State& state) { convertAll(state, BParValueRequest::kNormalised); }
BENCHMARK(BM_ConvertNormalised);

void BM_ConvertText(benchmark::State& state) { convertAll(state, BParValueRequest::kText); }
BENCHMARK(BM_ConvertText);

} // namespace
