#pragma once
// What the serialisation needs of the engine and the loader, as small
// interfaces. The engine, the rack, the loader and the engine dialogs live in
// their own subsystems and implement these; tests use doubles.

#include <cstdint>
#include <functional>
#include <string>

class BProgram;

// The loader's progress display of a running load.
class LoadProgressSink {
public:
    virtual ~LoadProgressSink() = default;
    // Four fractions (0..1) and four labels (null when unset) of the levels
    // of the display; the last argument is -1 from the serialisation.
    virtual void update(const float fractions[4], const char* const labels[4], int32_t extra) = 0;
    // Whether the user cancelled; the serialisation asks with 0.
    virtual bool isCancelled(int32_t which) = 0;
    // The phase shown by the display (20: preparing sample containers).
    virtual void setPhase(int32_t phase) = 0;
};

inline void setProgressPhase(LoadProgressSink& sink, int32_t phase)
{
    sink.setPhase(phase);
}

namespace SER {

// Names of engine parameters and modulation targets, as stored in files.
// The tables are built once at start-up and registered with setNameTables.
class NameTables {
public:
    virtual ~NameTables() = default;
    // The parameter's name; empty for an unknown id.
    virtual std::string parameterName(int32_t id) const = 0;
    // The id of a parameter name; 0 when unknown.
    virtual int32_t lookupParameterTag(const std::string& name) const = 0;
    // The name of a modulation target id; empty when unknown.
    virtual std::string modTargetName(int32_t id) const = 0;
    // The target id of a name (0 when unknown) and its side flag.
    virtual void lookupModDestination(const std::string& name, int32_t& id, int32_t& side) const = 0;
};

// Null until the engine registers its tables; the name-coded helpers then
// write empty names and read id 0.
const NameTables* nameTables();
void setNameTables(const NameTables* tables);

} // namespace SER
