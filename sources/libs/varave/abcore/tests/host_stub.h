#pragma once
// A concrete host with nothing of its own: every operation a concrete host
// must supply does nothing. Tests derive from it and record what they need.

#include "varave/abcore/interface_base.h"

namespace abtest {

class HostStub : public QV::AB::InterfaceBase {
public:
    using InterfaceBase::InterfaceBase;
    void sendEvent(const QV::AB::MidiEvent&) override { }
    void beginParameterEdit(int, int) override { }
    void parameterChanged(int, float, int) override { }
    void endParameterEdit(int, int) override { }
    void hostSync(int) override { }
    void hostStart() override { }
    void hostStop(int) override { }
    void notifyParametersChanged(int, int) override { }
    void hostReserved15() override { }
    void getTimeInfo(QV::AB::TransportInfo&) override { }
};

} // namespace abtest
