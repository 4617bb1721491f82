/*
 * Keeps the request table in static storage, so returned pointers stay valid.
 */
#include "engine/model/script_request.h"

BScriptRequestRecord* scriptRequestTable() noexcept
{
    static BScriptRequestRecord table[kScriptRequestRecords];
    return table;
}
