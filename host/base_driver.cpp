/*
 * Supplies the do-nothing defaults that a driver without devices can keep.
 */
#include "host/base_driver.h"

namespace QV::QSA {

BaseDriver::~BaseDriver() = default;

bool BaseDriver::init()
{
    return true;
}

void BaseDriver::exit()
{
}

} // namespace QV::QSA
