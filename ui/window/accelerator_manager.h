#pragma once
// The keyboard accelerators of the application: accelerator code (a key code
// with its modifier bits, key_codes.h) to menu command id. Built from the
// menu bar (Application::setMenuBar) and consulted by the frame window when
// a key is pressed.
//
// Threads: GUI thread.

#include <cstdint>
#include <map>

namespace QV::UIA {

class AcceleratorManagerImpl {
public:
    virtual ~AcceleratorManagerImpl() = default;
    // Binds a code to a command; a code bound before is bound anew.
    virtual void set(uint32_t code, int32_t commandId) = 0;
    virtual void clear() = 0;
    // The command of the code, else of the code without its keypad bit, else 0.
    virtual int32_t lookup(uint32_t code) const = 0;
};

class AcceleratorManagerImplMap final : public AcceleratorManagerImpl {
public:
    // The bits that lookup clears for its second try (the keypad bit among them).
    static constexpr uint32_t kFallbackMask = 0xFF01FFFF;

    void set(uint32_t code, int32_t commandId) override { table_[code] = commandId; }
    void clear() override { table_.clear(); }
    int32_t lookup(uint32_t code) const override;
    std::size_t size() const noexcept { return table_.size(); }

private:
    std::map<uint32_t, int32_t> table_;
};

} // namespace QV::UIA
