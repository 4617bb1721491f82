#pragma once
// The names of the events and properties the statistics client sends, and
// the value texts used with them.

namespace qv::tovk::names {

// Events.
inline constexpr const char* applicationStart = "Application start";
inline constexpr const char* applicationEnd = "Application end";
inline constexpr const char* optOut = "Opt out";
inline constexpr const char* createAlias = "$create_alias";
inline constexpr const char* chunkLoad = "Chunk load";
inline constexpr const char* chunkSave = "Chunk save";
inline constexpr const char* contentLoad = "Content load";
inline constexpr const char* contentSave = "Content save";
inline constexpr const char* editorOpen = "Editor open";
inline constexpr const char* editorClose = "Editor close";

// Members of an event.
inline constexpr const char* event = "event";
inline constexpr const char* properties = "properties";

// Properties.
inline constexpr const char* abnormalTermination = "Abnormal termination";
inline constexpr const char* wasCached = "Was cached";
inline constexpr const char* token = "token";
inline constexpr const char* distinctId = "distinct_id";
inline constexpr const char* alias = "alias";
inline constexpr const char* hashing = "Hashing";
inline constexpr const char* sessionId = "Session ID";
inline constexpr const char* time = "time";
inline constexpr const char* timeSinceStart = "Time since app start (seconds)";
inline constexpr const char* tovkVersion = "TOVK version";
inline constexpr const char* tovkMachineId = "TOVK machine id";
inline constexpr const char* appName = "App name";
inline constexpr const char* appFlavour = "App flavour";
inline constexpr const char* appArchitecture = "App architecture";
inline constexpr const char* appVersionMajor = "App version major";
inline constexpr const char* appVersionMinor = "App version minor";
inline constexpr const char* appVersionMicro = "App version micro";
inline constexpr const char* appVersionBuild = "App version build";
inline constexpr const char* osName = "OS name";
inline constexpr const char* osArchitecture = "OS architecture";
inline constexpr const char* deviceType = "Device type";
inline constexpr const char* cpuName = "CPU name";
inline constexpr const char* osVersionMajor = "OS version major";
inline constexpr const char* osVersionMinor = "OS version minor";
inline constexpr const char* osVersionMicro = "OS version micro";
inline constexpr const char* osVersionBuild = "OS version build";
inline constexpr const char* cpuSpeed = "CPU speed (MHz)";
inline constexpr const char* cpuPacks = "CPU packs";
inline constexpr const char* cpuPhysicalCores = "CPU physical cores";
inline constexpr const char* cpuLogicalCores = "CPU logical cores";
inline constexpr const char* ramSize = "RAM size (MiB)";
inline constexpr const char* gpuCount = "GPU count";
inline constexpr const char* gpuNames = "GPU names";
inline constexpr const char* gpuMemorySizes = "GPU memory sizes (MiB)";
inline constexpr const char* openGLMajor = "OpenGL version major";
inline constexpr const char* openGLMinor = "OpenGL version minor";
inline constexpr const char* diskCount = "Disk count";
inline constexpr const char* diskFree = "Disk free (GiB)";
inline constexpr const char* diskTotal = "Disk total (GiB)";
inline constexpr const char* screenCount = "Screen count";
inline constexpr const char* screenResolutions = "Screen resolutions (x, y)";
inline constexpr const char* plugInType = "PlugIn Type";
inline constexpr const char* hostName = "Host name";
inline constexpr const char* hostVersion = "Host version";
inline constexpr const char* bufferSize = "Buffer size";
inline constexpr const char* inputChannelCount = "Input channel count";
inline constexpr const char* outputChannelCount = "Output channel count";
inline constexpr const char* sidechainChannelCount = "Sidechain channel count";
inline constexpr const char* sampleRate = "Sample rate";
inline constexpr const char* undoCount = "Undo count";
inline constexpr const char* redoCount = "Redo count";
inline constexpr const char* editorsOpenCount = "Editors open count";
inline constexpr const char* instanceCount = "Instance count";
inline constexpr const char* instanceId = "Instance ID";
inline constexpr const char* contentType = "Content type";
inline constexpr const char* activeDevices = "Active devices";
inline constexpr const char* connectedDevices = "Connected devices";
inline constexpr const char* usedDevices = "Used devices";

// Value texts.
inline constexpr const char* flavours[] = {"Productive", "Beta", "Test", "Demo"};
inline constexpr const char* plugInTypes[] = {"Standalone", "AAX", "AU", "VST"};
inline constexpr const char* sourceUser = "user";
inline constexpr const char* sourceMachine = "machine";
inline constexpr const char* sourceRandom = "random";

} // namespace qv::tovk::names
