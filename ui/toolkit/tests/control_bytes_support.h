#pragma once
// What the control tests share: a listener that records every
// notification, and a control's resource record written to bytes, read
// back from an exactly sized copy (a read past it is an ASan report) and
// patched.

#include "ui/toolkit/control.h"
#include "ui/toolkit/resource_part.h"

#include "ui/window/window_events.h"

#include "varave/gp/stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace qgl_test {

// Every notification a control gives, with the mouse record when it has
// one.
class Recorder : public QV::QGL::ControlListener {
public:
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override
    {
        ids.push_back(controlId);
        codes.push_back(code);
        if (code == QV::QGL::kValueChangedEvent && data && withMouse)
            mouse.push_back(*reinterpret_cast<const QV::UIA::MouseButtonEventData*>(data));
        data_.push_back(data);
        return true;
    }
    bool withMouse = true;
    std::vector<int32_t> ids;
    std::vector<int32_t> codes;
    std::vector<QV::UIA::MouseButtonEventData> mouse;
    std::vector<intptr_t> data_;
};

inline std::vector<uint8_t> writtenBytes(const QV::QGL::Control& control)
{
    QV::GP::MemoryStream stream;
    stream.memoryStorage().open(QV::GP::kModeWrite, 64, 2.0f);
    EXPECT_TRUE(control.writeResource(stream));
    const auto* data = stream.memoryStorage().data();
    return {data, data + stream.memoryStorage().position()};
}

inline bool readBytes(QV::QGL::Control& control, const std::vector<uint8_t>& bytes)
{
    // An exactly sized copy: a read past it is an ASan report.
    auto exact = std::make_unique<uint8_t[]>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), exact.get());
    QV::QGL::RecordReader reader({exact.get(), bytes.size()});
    return control.readResource(reader);
}

// Where a part's frame ("TAG" version length) starts in a record.
inline std::size_t partAt(const std::vector<uint8_t>& bytes, const char (&tag)[5])
{
    for (std::size_t i = 0; i + 4 <= bytes.size(); ++i)
        if (std::memcmp(&bytes[i], tag, 4) == 0)
            return i;
    ADD_FAILURE() << "no part " << tag;
    return 0;
}

inline void put32(std::vector<uint8_t>& bytes, std::size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + std::size_t(i)] = uint8_t(value >> (8 * i));
}

} // namespace qgl_test

namespace qgl_test {

// A control's record read into a new control of its class writes the same
// bytes; the record cut anywhere reads as a failure (and, through the
// exactly sized copies, nothing past the cut).
template <class ControlClass>
void expectResourceRoundTrip(const ControlClass& control)
{
    const std::vector<uint8_t> bytes = writtenBytes(control);
    ControlClass copy;
    ASSERT_TRUE(readBytes(copy, bytes));
    EXPECT_EQ(writtenBytes(copy), bytes);
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
        ControlClass shorter;
        EXPECT_FALSE(readBytes(shorter, {bytes.begin(), bytes.begin() + std::ptrdiff_t(cut)})) << "cut at " << cut;
    }
}

} // namespace qgl_test
