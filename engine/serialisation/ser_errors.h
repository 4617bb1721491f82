#pragma once
// The failures of reading and writing engine objects. Every one carries a
// fixed message and a numeric code that the loader turns into its result and
// into the message the user sees. Nothing in the serialisation catches them.

#include <cstdint>
#include <stdexcept>

namespace SER {

class BSerError : public std::runtime_error {
public:
    BSerError(const char* message, int32_t code) : std::runtime_error(message), code_(code) {}
    int32_t code() const { return code_; }

private:
    int32_t code_;
};

// The user cancelled a read (between zones, or by declining a prompt).
class BUserAbort : public BSerError {
public:
    BUserAbort() : BSerError("user abort", 1) {}
};

// A chunk id other than the expected one, or a record whose structured flag
// does not match the class that reads it.
class BWrongChunk : public BSerError {
public:
    BWrongChunk() : BSerError("unexpected data chunk (file corrupt)", 3) {}
};

// A stored value outside what its field allows, or a reference beyond the
// referenced-file tables. Shares code 3 with BWrongChunk.
class BWrongValue : public BSerError {
public:
    BWrongValue() : BSerError("wrong value (file corrupt)", 3) {}
};

// A stored version in range that the reading class does not accept.
class BUnknownVersion : public BSerError {
public:
    BUnknownVersion() : BSerError("unknown struct version", 4) {}
};

class BStreamBadRead : public BSerError {
public:
    BStreamBadRead() : BSerError("could not read", 5) {}
};

class BStreamBadWrite : public BSerError {
public:
    BStreamBadWrite() : BSerError("could not write", 6) {}
};

// A stored version above the reading class's own: written by a newer program.
class BFutureVersion : public BSerError {
public:
    BFutureVersion() : BSerError("future application version needed", 8) {}
};

} // namespace SER
