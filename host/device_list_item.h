#pragma once
// DeviceListItem: the face of a device that its driver's list stores. Every
// concrete device carries it as a second base, answering whether it is the
// device the system knows by an identifier (an endpoint, a GUID, an index)
// and which device object it belongs to.
//
// Threads: called under the owning driver list's lock.

namespace QV::QSA {

template <class Device, class Id> class DeviceListItem {
public:
    DeviceListItem() = default;
    DeviceListItem(const DeviceListItem&) = delete;
    DeviceListItem& operator=(const DeviceListItem&) = delete;

    // True when this is the device the system knows by `id`.
    virtual bool matchesId(const Id& id) = 0;
    // The device that carries this item; never null.
    virtual Device* getDevice() = 0;

protected:
    // Items are deleted through their device, never through this face.
    ~DeviceListItem() = default;
};

} // namespace QV::QSA
