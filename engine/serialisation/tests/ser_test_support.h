#pragma once
// Memory streams and the error-code probe for the serialisation tests.

#include "engine/serialisation/context.h"

#include "testsupport/python_oracle.h"
#include "testsupport/test_support.h"
#include "varave/gp/stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sertest {

// A stream that grows as it is written; bytes() is what was written so far.
class Buffer : public QV::GP::MemoryStream {
public:
    explicit Buffer(int32_t order = QV::GP::Stream::kLittleEndian)
    {
        memoryStorage().open(QV::GP::kModeReadWrite, 16, 2.0f);
        setByteOrder(order);
    }
    std::string bytes()
    {
        return std::string(reinterpret_cast<const char*>(memory_.data()), size_t(memory_.position()));
    }
};

// A read-only stream over exactly the given bytes.
class Reader : public QV::GP::MemoryStream {
public:
    explicit Reader(std::string bytes, int32_t order = QV::GP::Stream::kLittleEndian) : data_(std::move(bytes))
    {
        memoryStorage().openExternal(QV::GP::kModeRead, data_.data(), data_.size());
        setByteOrder(order);
    }
    int64_t position() { return storage()->position(); }

private:
    std::string data_;
};

// Runs body and returns the code of the SER exception it throws, or -1.
template <class Body>
int32_t serErrorCode(Body&& body, std::string* message = nullptr)
{
    try {
        body();
    } catch (const SER::BSerError& e) {
        if (message)
            *message = e.what();
        return e.code();
    }
    return -1;
}

} // namespace sertest
