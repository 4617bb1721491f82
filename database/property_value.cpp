/*
 * Stores property values as a variant with typed getters, shares text lists between copies until
 * one is edited, and turns date-times into 64-bit ticks or eight bytes and back. The getters
 * answer with a neutral default when another type is held, so callers need no type check first.
 * The byte functions build on the tick functions, and both directions share the same three
 * reserved tick values, so special date-times survive the round trip.
 */
#include "database/property_value.h"

#include <boost/date_time/gregorian/gregorian_types.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <limits>

namespace QV::DB {

namespace {

constexpr int64_t kNotADateTime = std::numeric_limits<int64_t>::max() - 1;
constexpr int64_t kPlusInfinity = std::numeric_limits<int64_t>::max();
constexpr int64_t kMinusInfinity = std::numeric_limits<int64_t>::min();
constexpr int64_t kMicrosecondsPerDay = 86'400'000'000LL;

const std::vector<std::string>& noTexts()
{
    // Static, because callers receive a reference that must outlive the call.
    static const std::vector<std::string> none;
    return none;
}

} // namespace

// ------------------------------------------------------------------ TextList

TextList::TextList(std::initializer_list<std::string> texts)
    : texts_(std::make_shared<std::vector<std::string>>(texts))
{
}

TextList::TextList(std::vector<std::string> texts)
    : texts_(std::make_shared<std::vector<std::string>>(std::move(texts)))
{
}

const std::vector<std::string>& TextList::texts() const
{
    return texts_ ? *texts_ : noTexts();
}

// Copy on write: a vector shared with another list is cloned before it is handed out, so changes
// do not reach the other holder. An absent vector is created first, so the returned reference is
// always usable.
std::vector<std::string>& TextList::edit()
{
    if (!texts_)
        texts_ = std::make_shared<std::vector<std::string>>();
    else if (texts_.use_count() > 1)
        texts_ = std::make_shared<std::vector<std::string>>(*texts_);
    return *texts_;
}

// ------------------------------------------------------------- PropertyValue

int32_t PropertyValue::integer() const
{
    // get_if yields null for another held type, so a result of 0 can mean either a stored 0 or no
    // integer.
    const int32_t* value = std::get_if<int32_t>(&value_);
    return value ? *value : 0;
}

const std::string& PropertyValue::text() const
{
    static const std::string none;
    const std::string* value = std::get_if<std::string>(&value_);
    return value ? *value : none;
}

const TextList& PropertyValue::textList() const
{
    static const TextList none;
    const TextList* value = std::get_if<TextList>(&value_);
    return value ? *value : none;
}

boost::posix_time::ptime PropertyValue::dateTime() const
{
    const boost::posix_time::ptime* value = std::get_if<boost::posix_time::ptime>(&value_);
    return value ? *value : boost::posix_time::ptime(boost::posix_time::not_a_date_time);
}

// ----------------------------------------------------------------- date-time

int64_t dateTimeTicks(const boost::posix_time::ptime& time)
{
    // The special values go first because they have no calendar day to count from.
    if (time.is_not_a_date_time())
        return kNotADateTime;
    if (time.is_pos_infinity())
        return kPlusInfinity;
    if (time.is_neg_infinity())
        return kMinusInfinity;
    // Microseconds counted from day number 0: 1970-01-01 00:00 is day 2440588, giving
    // 210866803200000000.
    const int64_t day = static_cast<int64_t>(time.date().day_number());
    return day * kMicrosecondsPerDay + time.time_of_day().total_microseconds();
}

boost::posix_time::ptime dateTimeFromTicks(int64_t ticks)
{
    using boost::posix_time::ptime;
    if (ticks == kPlusInfinity)
        return ptime(boost::posix_time::pos_infin);
    if (ticks == kMinusInfinity)
        return ptime(boost::posix_time::neg_infin);
    // Days outside the Gregorian calendar Boost supports (1400 to 9999)
    // have no date: they read as not-a-date-time rather than throwing.
    constexpr int64_t kFirstDay = 2232400; // 1400-01-01
    constexpr int64_t kLastDay = 5373484;  // 9999-12-31
    // The minus infinity test must come earlier, since that value is negative too. With negatives
    // gone, the division and remainder below give a valid day and time of day.
    if (ticks == kNotADateTime || ticks < 0)
        return ptime(boost::posix_time::not_a_date_time);
    const int64_t day = ticks / kMicrosecondsPerDay;
    if (day < kFirstDay || day > kLastDay)
        return ptime(boost::posix_time::not_a_date_time);
    try {
        const boost::gregorian::date date(boost::gregorian::gregorian_calendar::from_day_number(
            static_cast<boost::gregorian::date::date_int_type>(day)));
        return ptime(date, boost::posix_time::microseconds(ticks % kMicrosecondsPerDay));
    } catch (...) {
        return ptime(boost::posix_time::not_a_date_time);
    }
}

std::string dateTimeBytes(const boost::posix_time::ptime& time)
{
    // Unsigned, so the shifts work on the plain bit pattern. The lowest byte comes first: 258 is
    // stored as 2, 1, then six zeros.
    const uint64_t ticks = static_cast<uint64_t>(dateTimeTicks(time));
    std::string bytes(8, '\0');
    for (int i = 0; i < 8; ++i)
        bytes[static_cast<std::size_t>(i)] = static_cast<char>((ticks >> (8 * i)) & 0xFF);
    return bytes;
}

boost::posix_time::ptime dateTimeFromBytes(const std::string& bytes)
{
    if (bytes.size() != 8)
        return boost::posix_time::ptime(boost::posix_time::not_a_date_time);
    uint64_t ticks = 0;
    // Starts at the highest byte to undo that order; the uint8_t cast keeps bytes above 127 from
    // sign-extending over the others.
    for (int i = 7; i >= 0; --i)
        ticks = (ticks << 8) | static_cast<uint8_t>(bytes[static_cast<std::size_t>(i)]);
    return dateTimeFromTicks(static_cast<int64_t>(ticks));
}

} // namespace QV::DB
