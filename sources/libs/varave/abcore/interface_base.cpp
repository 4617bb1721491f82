#include "varave/abcore/interface_base.h"

namespace QV::AB {

InterfaceBase::~InterfaceBase() = default;

} // namespace QV::AB
