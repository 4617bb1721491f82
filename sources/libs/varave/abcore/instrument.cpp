/*
 * Gives an instrument its baseline behaviour: many calls do nothing or return a fixed answer,
 * while channel labels, parameter text and value conversions are computed. The text functions rely
 * on the two conversions, and these take their range from getParameterInfo, so the range reported
 * there governs all four. Edit notifications are handed on to the host object.
 */
#include "varave/abcore/instrument.h"

#include "varave/abcore/interface_base.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace QV::AB {

namespace {

// The default label prefixes by the room the caller has, chosen so that the
// prefix fits together with a one-digit group number.
constexpr const char* kInputPrefixes[] = { "", "I", "In", "In " };
// Entry i serves a room of i + 1 characters. "O" stands twice, so a room of 3 still gives "O1",
// and a room of 4 gives "Out1".
constexpr const char* kOutputPrefixes[] = { "", "O", "O", "Out", "Out " };

// N is deduced from the table, so the input and output tables can differ in length.
template <size_t N>
void fillDefaultChannelInfo(
    ChannelInfo& info, uint32_t group, uint32_t hostChannels, const char* const (&prefixes)[N])
{
    // Only a count of exactly 1 gives config 1; a count of 0, which is also passed when there is
    // no host, gives 2.
    info.channelConfig = hostChannels == 1 ? 1 : 2;
    if (info.nameRoom < 1)
        return;
    // Room beyond the table uses its last, longest prefix: with room 10, input group 0 becomes "In
    // 1". The check above keeps room - 1 from wrapping.
    const size_t room = std::min<size_t>(static_cast<size_t>(info.nameRoom), N);
    info.name = prefixes[room - 1] + std::to_string(uint64_t(group) + 1);
}

} // namespace

// The owner may be null; the code below tests host before each use.
IInstrument::IInstrument(InterfaceBase* owner, uint32_t parameters) noexcept
    : host(owner)
    , parameterCount(parameters)
{
}

IInstrument::~IInstrument()
{
    outputs.clear();
    inputs.clear();
}

bool IInstrument::open()
{
    return true;
}

void IInstrument::close()
{
}

void IInstrument::editorNotify(int64_t, int64_t, int64_t)
{
}

void IInstrument::reserved4()
{
}

bool IInstrument::setRenderMode(int)
{
    return false;
}

bool IInstrument::isSampleRateSupported(uint32_t)
{
    return true;
}

bool IInstrument::handleOverload()
{
    return true;
}

int IInstrument::reserved13()
{
    return 0;
}

bool IInstrument::getInputChannelInfo(uint32_t group, ChannelInfo& info)
{
    fillDefaultChannelInfo(info, group, host != nullptr ? host->inputChannels : 0, kInputPrefixes);
    return true;
}

bool IInstrument::getOutputChannelInfo(uint32_t group, ChannelInfo& info)
{
    fillDefaultChannelInfo(info, group, host != nullptr ? host->outputChannels : 0, kOutputPrefixes);
    return true;
}

bool IInstrument::getOutputChannelSource(uint32_t, ChannelInfo&, uint32_t&)
{
    return false;
}

int IInstrument::reserved16()
{
    return 0;
}

void IInstrument::reserved17()
{
}

void IInstrument::getProgramName(int, std::string& name)
{
    name = "<empty>";
}

void IInstrument::reserved19()
{
}

int IInstrument::reserved20()
{
    return 0;
}

void IInstrument::reserved21()
{
}

void IInstrument::getProgramNameAt(int, std::string& name)
{
    name = "<empty>";
}

void IInstrument::reserved23()
{
}

void IInstrument::getParameterName(uint32_t index, uint32_t, std::string& name)
{
    name = "Param " + std::to_string(uint64_t(index) + 1);
}

void IInstrument::getParameterInfo(uint32_t index, ParameterInfo& info)
{
    // A room of 0 leaves info.name as the caller had it.
    if (info.nameRoom != 0)
        getParameterName(index, info.nameRoom, info.name);
    info.unit.clear();
    info.visible = true;
    info.active = true;
    // With the range 0 to 1, normalised and plain values coincide.
    info.minimum = 0.0f;
    info.maximum = 1.0f;
    info.defaultValue = 0.5f;
    info.stepCount = 0;
    info.flags = 0;
    info.reserved = 0;
    info.isStepped = 0;
}

float IInstrument::getParameterValue(int)
{
    return 0.0f;
}

void IInstrument::setParameterValue(uint32_t, float)
{
}

bool IInstrument::parameterValueToText(uint32_t index, double value, std::string& text)
{
    char buffer[64];
    // The longest finite float takes 47 characters here (sign, 39 digits, point, 6 decimals), so
    // it fits. The clamp turns a negative error result into empty text.
    const int length = std::snprintf(
        buffer, sizeof buffer, "%f", double(normalisedToPlain(index, static_cast<float>(value))));
    text.assign(buffer, static_cast<size_t>(std::clamp(length, 0, int(sizeof buffer) - 1)));
    return true;
}

bool IInstrument::textToParameterValue(uint32_t index, const std::string& text, float& value)
{
    // Parsed without the C locale's help, so a decimal point is always ".".
    const char* begin = text.data();
    const char* end = begin + text.size();
    // std::from_chars skips no white space itself, so spaces and the characters from tab to
    // carriage return are passed over here.
    while (begin != end && (*begin == ' ' || (*begin >= '\t' && *begin <= '\r')))
        ++begin;
    // std::from_chars also rejects a leading plus, so one is dropped. In "+-5" it stays, which
    // makes the parse fail instead of reading -5.
    if (end - begin > 1 && *begin == '+' && begin[1] != '-')
        ++begin;
    float number = 0.0f;
    // Parsing stops at the first character that doesn't fit, so "0.5 dB" reads as 0.5. Empty or
    // out-of-range text returns false and leaves value unchanged.
    const auto result = std::from_chars(begin, end, number);
    if (result.ec != std::errc())
        return false;
    value = plainToNormalised(index, number);
    return true;
}

float IInstrument::normalisedToPlain(uint32_t index, float value)
{
    ParameterInfo info;
    getParameterInfo(index, info);
    // Linear and not clamped: in a range of 20 to 220, 0.25 gives 70 and 1.5 gives 320.
    return info.minimum + value * (info.maximum - info.minimum);
}

float IInstrument::plainToNormalised(uint32_t index, float value)
{
    ParameterInfo info;
    getParameterInfo(index, info);
    // In a range of 20 to 220, 70 gives 0.25, while 300 gives 1.4 and is cut to 1.
    const float normalised = (value - info.minimum) / (info.maximum - info.minimum);
    if (normalised > 1.0f)
        return 1.0f;
    // Written as >= so that a NaN, such as 0 / 0 from an empty range, fails the test and becomes
    // 0.
    return normalised >= 0.0f ? normalised : 0.0f;
}

float IInstrument::reserved32()
{
    return 0.0f;
}

bool IInstrument::reserved33()
{
    return false;
}

bool IInstrument::getMidiPortNames(std::map<int, std::string>&, bool)
{
    return false;
}

// By default no state is kept: saving answers false, loading answers 0, and neither touches the
// stream.
bool IInstrument::saveState(QV::GP::Stream&, uint64_t)
{
    return false;
}

int IInstrument::loadState(QV::GP::Stream&, uint64_t, uint64_t)
{
    return 0;
}

int IInstrument::savePreset(QV::GP::Stream&)
{
    return kPresetNotSupported;
}

int IInstrument::loadPreset(QV::GP::Stream&)
{
    return kPresetNotSupported;
}

// The three notify functions pass their arguments on unchanged and do nothing without a host.
// Nothing here pairs a begin with its end, so that is up to the caller.
void IInstrument::notifyBeginEdit(int index, int context)
{
    if (host != nullptr)
        host->beginParameterEdit(index, context);
}

void IInstrument::notifyParameterChanged(int index, float value, int context)
{
    if (host != nullptr)
        host->parameterChanged(index, value, context);
}

void IInstrument::notifyEndEdit(int index, int context)
{
    if (host != nullptr)
        host->endParameterEdit(index, context);
}

} // namespace QV::AB
