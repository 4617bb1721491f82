/*
 * Keeps related values in step when one of them changes: a moved marker stays spaced from its
 * neighbours or takes the later ones along, and a stored text gets a digest computed from the
 * bytes it then holds.
 */
#include "engine_record_operations.h"

#include "engine/text/bstring.h"
#include "engine/samples/slice_table.h"
#include "varave/gp/digest.h"

#include <algorithm>
#include <cstring>

void moveMarker(BSliceList& list, int32_t index, int32_t position, bool shiftFollowing) noexcept
{
    const int32_t count = list.count();
    BSliceEntry* markers = list.entries();
    if (!markers || index < 0 || index >= count)
        return;
    // In 64 bits: positions near the int32 ends must not wrap.
    int64_t x = position;
    if (index > 0)
        x = std::max<int64_t>(x, int64_t(markers[index - 1].position) + kMinimumMarkerDistance);
    if (!shiftFollowing && index < count - 1)
        x = std::min<int64_t>(x, int64_t(markers[index + 1].position) - kMinimumMarkerDistance);
    const int32_t moved = int32_t(std::clamp<int64_t>(x, INT32_MIN, INT32_MAX));
    // Taken from the clamped position, not the requested one: with markers at 0, 100 and 200,
    // moving index 1 to 10 gives 32, a shift of -68, and the last marker lands on 132.
    const int64_t shift = int64_t(moved) - markers[index].position;
    markers[index].position = moved;
    if (shiftFollowing)
        for (int32_t i = index + 1; i < count; ++i)
            markers[i].position =
                int32_t(std::clamp<int64_t>(int64_t(markers[i].position) + shift, INT32_MIN, INT32_MAX));
    list.changed = true;
}

void setTextWithDigest(BString& text, std::vector<uint8_t>& digest, const char* value)
{
    text.setText(value);
    const std::size_t length = text.length();
    if (length == 0)
        digest.clear();
    else
        digest = QV::GP::digestOfBytes(text.text(), length, QV::GP::kDigestMD5);
}
