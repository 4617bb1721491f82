#include "engine/serialisation/chunk_ids.h"

#include <iterator>

namespace SER {

namespace {

constexpr ClassChunk kClassChunks[] = {
    {"BParModBase", ChunkId::BParModBase, ChunkVersion::BParModBase, true},
    {"BAutomationObject", ChunkId::BAutomationObject, ChunkVersion::BAutomationObject, false},
    {"BOutputConfiguration::OutputPartition", ChunkId::OutputPartition, ChunkVersion::OutputPartition, false},
    {"BBank", ChunkId::BBank, ChunkVersion::BBank, true},
    {"BGroup", ChunkId::BGroup, ChunkVersion::BGroup, true},
    {"BLoop", ChunkId::BLoop, ChunkVersion::BLoop, false},
    {"BParScript", ChunkId::BParScript, ChunkVersion::BParScript, false},
    {"BParEnv", ChunkId::BParEnv, ChunkVersion::BParEnv, true},
    {"BParLFO", ChunkId::BParLFO, ChunkVersion::BParLFO, false},
    {"BParArp", ChunkId::BParArp, ChunkVersion::BParArp, false},
    {"BParEnvF", ChunkId::BParEnvF, ChunkVersion::BParEnvF, false},
    {"BParGlide", ChunkId::BParGlide, ChunkVersion::BParGlide, false},
    {"BParExternalMod", ChunkId::BParExternalMod, ChunkVersion::BParExternalMod, true},
    {"BParInternalMod", ChunkId::BParInternalMod, ChunkVersion::BParInternalMod, true},
    {"BParSrcMode", ChunkId::BParSrcMode, ChunkVersion::BParSrcMode, false},
    {"BParStartCriteria", ChunkId::BParStartCriteria, ChunkVersion::BParStartCriteria, false},
    {"BParFXDelay", ChunkId::BParFXDelay, ChunkVersion::BParFXDelay, false},
    {"BParFXChorus", ChunkId::BParFXChorus, ChunkVersion::BParFXChorus, false},
    {"BParFXFlanger", ChunkId::BParFXFlanger, ChunkVersion::BParFXFlanger, false},
    {"BParFXGainer", ChunkId::BParFXGainer, ChunkVersion::BParFXGainer, false},
    {"BParFXPhaser", ChunkId::BParFXPhaser, ChunkVersion::BParFXPhaser, false},
    {"BParFXReverb", ChunkId::BParFXReverb, ChunkVersion::BParFXReverb, false},
    {"BParFXIRC", ChunkId::BParFXIRC, ChunkVersion::BParFXIRC, false},
    {"BParFXSendLevels", ChunkId::BParFXSendLevels, ChunkVersion::BParFXSendLevels, false},
    {"BParFXFilter", ChunkId::BParFXFilter, ChunkVersion::BParFXFilter, false},
    {"BParFXCompressor", ChunkId::BParFXCompressor, ChunkVersion::BParFXCompressor, false},
    {"BParFXInverter", ChunkId::BParFXInverter, ChunkVersion::BParFXInverter, false},
    {"BParFXDYX", ChunkId::BParFXDYX, ChunkVersion::BParFXDYX, false},
    {"BParFXLimiter", ChunkId::BParFXLimiter, ChunkVersion::BParFXLimiter, false},
    {"BParFXShaper", ChunkId::BParFXShaper, ChunkVersion::BParFXShaper, false},
    {"BParFXSurroundPanner", ChunkId::BParFXSurroundPanner, ChunkVersion::BParFXSurroundPanner, false},
    {"BParFXDistortion", ChunkId::BParFXDistortion, ChunkVersion::BParFXDistortion, false},
    {"BParFXStereoSpread", ChunkId::BParFXStereoSpread, ChunkVersion::BParFXStereoSpread, false},
    {"BParFXLoFi", ChunkId::BParFXLoFi, ChunkVersion::BParFXLoFi, false},
    {"BParFXZeduzuvi", ChunkId::BParFXZeduzuvi, ChunkVersion::BParFXZeduzuvi, false},
    {"BParFXRotator", ChunkId::BParFXRotator, ChunkVersion::BParFXRotator, false},
    {"BParFXTwang", ChunkId::BParFXTwang, ChunkVersion::BParFXTwang, false},
    {"BParFXCabinet", ChunkId::BParFXCabinet, ChunkVersion::BParFXCabinet, false},
    {"BParFX", ChunkId::BParFX, ChunkVersion::BParFX, true},
    {"BDyxMorphGroup", ChunkId::BDyxMorphGroup, ChunkVersion::BDyxMorphGroup, false},
    {"BDyxMorphMap", ChunkId::BDyxMorphMap, ChunkVersion::BDyxMorphMap, false},
    {"BProgram", ChunkId::BProgram, ChunkVersion::BProgram, true},
    {"BProgramContainer", ChunkId::BProgramContainer, ChunkVersion::BProgramContainer, true},
    {"BSample", ChunkId::BSample, ChunkVersion::BSample, false},
    {"BVoiceLimit", ChunkId::BVoiceLimit, ChunkVersion::BVoiceLimit, false},
    {"BZone", ChunkId::BZone, ChunkVersion::BZone, true},
    {"BZoneLevelEnv", ChunkId::BZoneLevelEnv, ChunkVersion::BZoneLevelEnv, false},
    {"BZoneArraySer", ChunkId::BZoneArraySer, ChunkVersion::BZoneArraySer, false},
    {"BGroupCompleteSer", ChunkId::BGroupCompleteSer, ChunkVersion::BGroupCompleteSer, false},
    {"ModulePreset", ChunkId::ModulePreset, ChunkVersion::ModulePreset, false},
    {"BParameterArraySer<BParFX,8>", ChunkId::FXSlotArray, ChunkVersion::FXSlotArray, false},
    {"BParameterArraySer<BParInternalMod,16>", ChunkId::InternalModSlotArray, ChunkVersion::InternalModSlotArray, false},
    {"BParameterArraySer<BParExternalMod,32>", ChunkId::ExternalModSlotArray, ChunkVersion::ExternalModSlotArray, false},
    {"BOutputConfiguration", ChunkId::BOutputConfiguration, ChunkVersion::BOutputConfiguration, false},
    {"BParEnv_AHDSR", ChunkId::BParEnv_AHDSR, ChunkVersion::BParEnv_AHDSR, false},
    {"BParEnv_Ostrel", ChunkId::BParEnv_Ostrel, ChunkVersion::BParEnv_Ostrel, false},
    {"BParEnv_DBD", ChunkId::BParEnv_DBD, ChunkVersion::BParEnv_DBD, false},
    {"BParFXTape", ChunkId::BParFXTape, ChunkVersion::BParFXTape, false},
    {"BParFXTrans", ChunkId::BParFXTrans, ChunkVersion::BParFXTrans, false},
    {"BParFXSSLGEQ", ChunkId::BParFXSSLGEQ, ChunkVersion::BParFXSSLGEQ, false},
    {"BInsertBus", ChunkId::BInsertBus, ChunkVersion::BInsertBus, true},
    {"BParFXSSLGBusComp", ChunkId::BParFXSSLGBusComp, ChunkVersion::BParFXSSLGBusComp, false},
    {"SaveSettings", ChunkId::SaveSettings, ChunkVersion::SaveSettings, false},
    {"BParGroupDynamics", ChunkId::BParGroupDynamics, ChunkVersion::BParGroupDynamics, false},
    {"BParFXFBComp", ChunkId::BParFXFBComp, ChunkVersion::BParFXFBComp, false},
    {"BParFXJump", ChunkId::BParFXJump, ChunkVersion::BParFXJump, false},
    {"QuickBrowseData", ChunkId::QuickBrowseData, ChunkVersion::QuickBrowseData, false},
    {"BSnapshot", ChunkId::BSnapshot, ChunkVersion::BSnapshot, false},
    {"BGroupSnapshot", ChunkId::BGroupSnapshot, ChunkVersion::BGroupSnapshot, false},
    {"BSnapshotMetaData", ChunkId::BSnapshotMetaData, ChunkVersion::BSnapshotMetaData, false},
    {"BParFXZaz51", ChunkId::BParFXZaz51, ChunkVersion::BParFXZaz51, false},
    {"BParFXACBox", ChunkId::BParFXACBox, ChunkVersion::BParFXACBox, false},
    {"BParFXHotSolo", ChunkId::BParFXHotSolo, ChunkVersion::BParFXHotSolo, false},
};

} // namespace

const ClassChunk* classChunks(size_t& count)
{
    count = std::size(kClassChunks);
    return kClassChunks;
}

const ClassChunk* findClassChunk(std::string_view className)
{
    for (const ClassChunk& entry : kClassChunks) {
        if (entry.className == className)
            return &entry;
    }
    return nullptr;
}

} // namespace SER
