#pragma once
/* The driver-module interface of the ASIO driver: what a loadable ASIO
 * driver module exports. A module is a shared object named by a registry
 * entry; it exports one C function, `asioDriverEntry`, that answers a table
 * of function pointers. `create` makes a driver object for a class id (the
 * braced GUID text of the registry entry) or answers null; every other entry
 * takes that object first.
 *
 * Answers: `init` answers 1 on success, every other call 0 (kAsioOk); any
 * other value is an error. The driver allocates the double buffers in
 * `createBuffers` and fills both halves of every entry; the buffer switch
 * callbacks name the half to process. Everything a module answers is outside
 * input to the host: counts, sizes and pointers are checked there.
 *
 * Plain C so that a module can be written in either language. */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { kAsioOk = 0, kAsioError = -1000 };

/* Sample types of a channel (little-endian twins are 16 higher). */
enum {
    kAsioInt16MSB = 0,
    kAsioInt24MSB = 1,
    kAsioInt32MSB = 2,
    kAsioFloat32MSB = 3,
    kAsioFloat64MSB = 4,
    kAsioInt32MSB16 = 8,
    kAsioInt32MSB24 = 11,
    kAsioInt16LSB = 16,
    kAsioInt24LSB = 17,
    kAsioInt32LSB = 18,
    kAsioFloat32LSB = 19,
    kAsioFloat64LSB = 20,
    kAsioInt32LSB16 = 24,
    kAsioInt32LSB24 = 27,
};

/* Message selectors of the host's message callback. */
enum {
    kAsioSelectorSupported = 1,
    kAsioEngineVersion = 2,
    kAsioResetRequest = 3,
    kAsioBufferSizeChange = 4,
    kAsioResyncRequest = 5,
    kAsioLatenciesChanged = 6,
    kAsioSupportsTimeInfo = 7,
    kAsioSupportsTimeCode = 8,
    kAsioMmcCommand = 9,
    kAsioSupportsInputMonitor = 10,
    kAsioSupportsInputGain = 11,
    kAsioSupportsInputMeter = 12,
    kAsioSupportsOutputGain = 13,
    kAsioSupportsOutputMeter = 14,
    kAsioOverload = 15,
};

/* Flags of a time record. */
enum { kAsioSystemTimeValid = 1, kAsioSamplePositionValid = 2, kAsioSampleRateValid = 4 };

typedef struct AsioTime {
    double speed;
    int64_t samplePosition;
    int64_t systemTime;
    double sampleRate;
    uint32_t flags;
} AsioTime;

typedef struct AsioClockSource {
    int32_t index;
    int32_t associatedChannel;
    int32_t associatedGroup;
    int32_t isCurrentSource;
    char name[32];
} AsioClockSource;

typedef struct AsioChannelInfo {
    int32_t channel; /* asked */
    int32_t isInput; /* asked */
    int32_t isActive;
    int32_t channelGroup;
    int32_t type;
    char name[32];
} AsioChannelInfo;

typedef struct AsioBufferInfo {
    int32_t isInput;
    int32_t channelNum;
    void* buffers[2];
} AsioBufferInfo;

typedef struct AsioCallbacks {
    void (*bufferSwitch)(int32_t halfIndex, int32_t directProcess);
    void (*sampleRateDidChange)(double rate);
    int32_t (*asioMessage)(int32_t selector, int32_t value, void* message, double* opt);
    AsioTime* (*bufferSwitchTimeInfo)(AsioTime* time, int32_t halfIndex, int32_t directProcess);
} AsioCallbacks;

typedef struct AsioDriverTable {
    void* (*create)(const char* classId);
    void (*release)(void* driver);
    int32_t (*init)(void* driver, void* systemHandle);
    int32_t (*start)(void* driver);
    int32_t (*stop)(void* driver);
    int32_t (*getChannels)(void* driver, int32_t* inputs, int32_t* outputs);
    int32_t (*getLatencies)(void* driver, int32_t* input, int32_t* output);
    int32_t (*getBufferSize)(void* driver, int32_t* minimum, int32_t* maximum, int32_t* preferred,
        int32_t* granularity);
    int32_t (*canSampleRate)(void* driver, double rate);
    int32_t (*getSampleRate)(void* driver, double* rate);
    int32_t (*setSampleRate)(void* driver, double rate);
    int32_t (*getClockSources)(void* driver, AsioClockSource* sources, int32_t* count);
    int32_t (*setClockSource)(void* driver, int32_t index);
    int32_t (*getSamplePosition)(void* driver, int64_t* position, int64_t* systemTime);
    int32_t (*getChannelInfo)(void* driver, AsioChannelInfo* info);
    int32_t (*createBuffers)(void* driver, AsioBufferInfo* infos, int32_t count, int32_t bufferSize,
        const AsioCallbacks* callbacks);
    int32_t (*disposeBuffers)(void* driver);
    int32_t (*controlPanel)(void* driver);
    int32_t (*outputReady)(void* driver);
} AsioDriverTable;

/* The one export of a driver module. */
typedef const AsioDriverTable* (*AsioDriverEntry)(void);
#define ASIO_DRIVER_ENTRY_NAME "asioDriverEntry"

#ifdef __cplusplus
}
#endif
