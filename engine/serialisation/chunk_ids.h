#pragma once
// The chunk id and the version of every stored class, and the ids of the
// plain data chunks. These numbers are the file format: files carry them and
// readers compare against them, so they never change with an object's state.
//
// Each class's chunkId() and version() return its two constants from here.
// Two ids are shared on purpose: the shaper and the surround panner both use
// 29 (the effect slot's type picks the reader before the chunk is read), and
// every module preset uses 48.

#include <cstdint>
#include <string_view>

namespace SER {

namespace ChunkId {
constexpr uint16_t BParModBase = 0; // base of the modulator kinds, never written alone
constexpr uint16_t BAutomationObject = 1;
constexpr uint16_t OutputPartition = 2;
constexpr uint16_t BBank = 3;
constexpr uint16_t BGroup = 4;
constexpr uint16_t BLoop = 5;
constexpr uint16_t BParScript = 6;
constexpr uint16_t BParEnv = 7;
constexpr uint16_t BParLFO = 8;
constexpr uint16_t BParArp = 9;
constexpr uint16_t BParEnvF = 10;
constexpr uint16_t BParGlide = 11;
constexpr uint16_t BParExternalMod = 12;
constexpr uint16_t BParInternalMod = 13;
constexpr uint16_t BParSrcMode = 14;
constexpr uint16_t BParStartCriteria = 15;
constexpr uint16_t BParFXDelay = 16;
constexpr uint16_t BParFXChorus = 17;
constexpr uint16_t BParFXFlanger = 18;
constexpr uint16_t BParFXGainer = 19;
constexpr uint16_t BParFXPhaser = 20;
constexpr uint16_t BParFXReverb = 21;
constexpr uint16_t BParFXIRC = 22;
constexpr uint16_t BParFXSendLevels = 23;
constexpr uint16_t BParFXFilter = 24;
constexpr uint16_t BParFXCompressor = 25;
constexpr uint16_t BParFXInverter = 26;
constexpr uint16_t BParFXDYX = 27;
constexpr uint16_t BParFXLimiter = 28;
constexpr uint16_t BParFXShaper = 29;
constexpr uint16_t BParFXSurroundPanner = 29;
constexpr uint16_t BParFXDistortion = 30;
constexpr uint16_t BParFXStereoSpread = 31;
constexpr uint16_t BParFXLoFi = 32;
constexpr uint16_t BParFXZeduzuvi = 33;
constexpr uint16_t BParFXRotator = 34;
constexpr uint16_t BParFXTwang = 35;
constexpr uint16_t BParFXCabinet = 36;
constexpr uint16_t BParFX = 37;
constexpr uint16_t BDyxMorphGroup = 38;
constexpr uint16_t BDyxMorphMap = 39;
constexpr uint16_t BProgram = 40;
constexpr uint16_t BProgramContainer = 41;
constexpr uint16_t BSample = 42; // also its pooled form BSamplePoolItem
constexpr uint16_t BVoiceLimit = 43;
constexpr uint16_t BZone = 44;
constexpr uint16_t BZoneLevelEnv = 45;
constexpr uint16_t BZoneArraySer = 46;
constexpr uint16_t BGroupCompleteSer = 47;
constexpr uint16_t ModulePreset = 48; // every module preset and Snapshot
constexpr uint16_t FXSlotArray = 58;          // BParameterArraySer<BParFX,8>
constexpr uint16_t InternalModSlotArray = 59; // BParameterArraySer<BParInternalMod,16>
constexpr uint16_t ExternalModSlotArray = 60; // BParameterArraySer<BParExternalMod,32>
constexpr uint16_t BOutputConfiguration = 62;
constexpr uint16_t BParEnv_AHDSR = 63;
constexpr uint16_t BParEnv_Ostrel = 64;
constexpr uint16_t BParEnv_DBD = 65;
constexpr uint16_t BParFXTape = 66;
constexpr uint16_t BParFXTrans = 67;
constexpr uint16_t BParFXSSLGEQ = 68;
constexpr uint16_t BInsertBus = 69;
constexpr uint16_t BParFXSSLGBusComp = 70;
constexpr uint16_t SaveSettings = 71;
constexpr uint16_t BParGroupDynamics = 74;
constexpr uint16_t BParFXFBComp = 76;
constexpr uint16_t BParFXJump = 77;
constexpr uint16_t QuickBrowseData = 78;
constexpr uint16_t BSnapshot = 79;
constexpr uint16_t BGroupSnapshot = 80;
constexpr uint16_t BSnapshotMetaData = 81;
constexpr uint16_t BParFXZaz51 = 82;
constexpr uint16_t BParFXACBox = 83;
constexpr uint16_t BParFXHotSolo = 84;

// Data chunks: payloads that are not one object record, each with one owner.
constexpr uint16_t ProgramList1 = 50; // program-level lists
constexpr uint16_t ProgramList2 = 51;
constexpr uint16_t ProgramList3 = 52;
constexpr uint16_t ZoneSampleRecord = 53;
constexpr uint16_t ContainerProgramSlots = 54;
constexpr uint16_t MultiContainerSlots = 55;
constexpr uint16_t GroupList = 56;
constexpr uint16_t GroupList2 = 74; // also the id of BParGroupDynamics
constexpr uint16_t ZoneLoops = 57;
constexpr uint16_t OldFileTable = 61;
constexpr uint16_t FileTable = 75;
constexpr uint16_t MultiSlotMixer = 72;
constexpr uint16_t MultiSlotOrder = 73;
} // namespace ChunkId

namespace ChunkVersion {
constexpr uint16_t BParModBase = 0;
constexpr uint16_t BAutomationObject = 113;
constexpr uint16_t OutputPartition = 112;
constexpr uint16_t BBank = 115;
constexpr uint16_t BGroup = 149;
constexpr uint16_t BLoop = 96;
constexpr uint16_t BParScript = 96;
constexpr uint16_t BParEnv = 144;
constexpr uint16_t BParLFO = 113;
constexpr uint16_t BParArp = 129;
constexpr uint16_t BParEnvF = 96;
constexpr uint16_t BParGlide = 81;
constexpr uint16_t BParExternalMod = 256;
constexpr uint16_t BParInternalMod = 128;
constexpr uint16_t BParSrcMode = 258;
constexpr uint16_t BParStartCriteria = 112;
constexpr uint16_t BParFXDelay = 81;
constexpr uint16_t BParFXChorus = 81;
constexpr uint16_t BParFXFlanger = 81;
constexpr uint16_t BParFXGainer = 80;
constexpr uint16_t BParFXPhaser = 81;
constexpr uint16_t BParFXReverb = 80;
constexpr uint16_t BParFXIRC = 112;
constexpr uint16_t BParFXSendLevels = 81;
constexpr uint16_t BParFXFilter = 146;
constexpr uint16_t BParFXCompressor = 112;
constexpr uint16_t BParFXInverter = 96;
constexpr uint16_t BParFXDYX = 96;
constexpr uint16_t BParFXLimiter = 96;
constexpr uint16_t BParFXShaper = 128;
constexpr uint16_t BParFXSurroundPanner = 112;
constexpr uint16_t BParFXDistortion = 96;
constexpr uint16_t BParFXStereoSpread = 112;
constexpr uint16_t BParFXLoFi = 112;
constexpr uint16_t BParFXZeduzuvi = 80;
constexpr uint16_t BParFXRotator = 80;
constexpr uint16_t BParFXTwang = 81;
constexpr uint16_t BParFXCabinet = 80;
constexpr uint16_t BParFX = 80;
constexpr uint16_t BDyxMorphGroup = 80;
constexpr uint16_t BDyxMorphMap = 80;
constexpr uint16_t BProgram = 171;
constexpr uint16_t BProgramContainer = 81;
constexpr uint16_t BSample = 16;
constexpr uint16_t BVoiceLimit = 96;
constexpr uint16_t BZone = 152;
constexpr uint16_t BZoneLevelEnv = 1;
constexpr uint16_t BZoneArraySer = 16;
constexpr uint16_t BGroupCompleteSer = 16;
constexpr uint16_t ModulePreset = 1;
constexpr uint16_t FXSlotArray = 18;
constexpr uint16_t InternalModSlotArray = 18;
constexpr uint16_t ExternalModSlotArray = 18;
constexpr uint16_t BOutputConfiguration = 0;
constexpr uint16_t BParEnv_AHDSR = 17;
constexpr uint16_t BParEnv_Ostrel = 17;
constexpr uint16_t BParEnv_DBD = 18;
constexpr uint16_t BParFXTape = 16;
constexpr uint16_t BParFXTrans = 16;
constexpr uint16_t BParFXSSLGEQ = 16;
constexpr uint16_t BInsertBus = 17;
constexpr uint16_t BParFXSSLGBusComp = 18;
constexpr uint16_t SaveSettings = 16;
constexpr uint16_t BParGroupDynamics = 16;
constexpr uint16_t BParFXFBComp = 16;
constexpr uint16_t BParFXJump = 16;
constexpr uint16_t QuickBrowseData = 1;
constexpr uint16_t BSnapshot = 1;
constexpr uint16_t BGroupSnapshot = 2;
constexpr uint16_t BSnapshotMetaData = 1;
constexpr uint16_t BParFXZaz51 = 16;
constexpr uint16_t BParFXACBox = 16;
constexpr uint16_t BParFXHotSolo = 16;
} // namespace ChunkVersion

// The same numbers as one table, with the form of each class, for code that
// goes by class name (diagnostics, the tests that keep the ids consistent).
struct ClassChunk {
    std::string_view className;
    uint16_t id;
    uint16_t version;
    bool structured;
};

// Every object class, in id order.
const ClassChunk* classChunks(size_t& count);
// The entry of a class by name, or null.
const ClassChunk* findClassChunk(std::string_view className);

} // namespace SER
