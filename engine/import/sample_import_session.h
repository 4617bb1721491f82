#pragma once
// One session with the import library: RunSampleImport turns a program-side
// item (MorvexWrapperData) into the library's request record, fills the
// options record, and calls the library's export once. The library answers
// through three callbacks; fixed trampolines hand its records, converted into
// program form, to the caller's three plain functions.
//
// A listing session (the item's translate 0) reports the children of the
// item; a conversion session (translate 1) makes the library write the
// program's own instrument files and samples into the destination folders the
// item names and report the files written.
//
// Threads: RunSampleImport runs on the calling thread and blocks until the
// library returns; every callback runs on that thread, inside the call. Calls
// do not overlap (the library keeps process-wide state without a lock).

#include "engine/import/foreign_path.h"

#include "sampleimport/abi/session_records.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

// The caller's two options of a session; both start clear and a caller sets
// only the one it needs.
struct SampleImportFlags {
    bool batch = false;   // the browser's batch conversion: files go straight into the destinations
    bool convert = false; // converting an item for loading
};

// The title record in program form.
struct ImportPrepareInfo {
    std::vector<std::string> names; // UTF-8, one per source of the conversion, in order
    std::string title;              // UTF-8
};

// One progress slot in program form.
struct ImportProgressEntry {
    float percent = 0.0f; // the slot's 32 bits unchanged: 0.0 to 1.0, -1.0 while only polling
    std::string text;     // UTF-8; empty for a null text
    bool active = false;
    bool cancel = false;  // set it to ask the library to stop
};

// The caller's functions. Each gets the caller's user pointer last and
// returns an integer the library ignores. The records are valid only during
// the call: copy what you keep.
using ImportPrepareFunction = int (*)(const ImportPrepareInfo& info, void* user);
// `entries` is writable: a cancel set here reaches the library's slot. Null
// (with count 0) when the library passed no slots.
using ImportProgressFunction = int (*)(ImportProgressEntry* entries, int count, int extra, void* user);
// `items` is null when the library reports failure; `count` is then the
// library's own count.
using ImportResultFunction = int (*)(const MorvexWrapperData* items, int count, void* user);

// Runs one session with `item`. False at once, calling none of the functions,
// when the library or its export is not bound; otherwise true once the export
// has returned (its own result is not examined). A null function is not
// called.
bool RunSampleImport(const MorvexWrapperData& item, SampleImportFlags flags, ImportPrepareFunction prepare,
                     ImportProgressFunction progress, ImportResultFunction result, void* user);

// --- The parts of a session ----------------------------------------------------

namespace sample_import_abi = super_private_interface_to_sample_import_lib;

// Appends a UTF-16 copy of `utf8` to `texts` and answers its address, which
// stays fixed while `texts` lives (a deque never moves its elements); null
// for an empty text.
char16_t* keepWideText(std::deque<std::u16string>& texts, const std::string& utf8);

// A library record in program form (texts to UTF-8, null texts to empty,
// numbers and flag bytes copied).
ImportProgressEntry progressToProgram(const sample_import_abi::CProgressInfo& slot);
MorvexWrapperData samplerObjectToData(const sample_import_abi::CSamplerObject& object);

// Owned by one RunSampleImport call; its address is the user pointer the
// library hands back to the trampolines. The adapters convert the library's
// records and call the caller's functions with `user`.
struct ImportCallbackContext {
    void* user = nullptr;
    std::function<int32_t(sample_import_abi::CPrepareInfo*, void*)> prepare;
    std::function<int32_t(sample_import_abi::CProgressInfo*, int32_t, int32_t, void*)> progress;
    std::function<int32_t(sample_import_abi::CSamplerObject*, int32_t, void*)> result;
};

// The trampolines handed to the library: each calls the matching adapter of
// the ImportCallbackContext at `context` and returns its result.
int32_t importPrepareCallback(sample_import_abi::CPrepareInfo* info, void* context);
int32_t importProgressCallback(sample_import_abi::CProgressInfo* slots, int32_t count, int32_t extra, void* context);
int32_t importResultCallback(sample_import_abi::CSamplerObject* items, int32_t count, void* context);
