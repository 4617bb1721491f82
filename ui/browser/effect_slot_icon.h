#pragma once
// The effect slot icon: a 44 x 44 tile standing for one module (form
// resource 43, "IFXIconForm", hosted by the control "IFXIcon"). It shows the
// module's picture and short name, a remove switch, and while the engine
// profiles its slots the slot's CPU figure in place of the picture. The
// effect chain panels place one per slot and bind it to the slot; the
// modules list shows one per row, unbound.
//
// Threads: GUI thread.

#include "ui/toolkit/control.h"
#include "ui/toolkit/form.h"
#include "ui/toolkit/sub_form_control.h"

#include <cstdint>
#include <memory>

class Module;
class TimerTickRelay;

namespace QV::QGL {
class LabelControl;
class SwitchControl;
} // namespace QV::QGL

// The plain and highlighted picture of a module class id (family << 16 |
// class << 8 | subtype); false for a class without pictures.
bool modulePicturePair(int32_t classId, int32_t& plain, int32_t& highlighted) noexcept;

class IFXIconForm : public QV::QGL::Form, public QV::QGL::ControlListener {
public:
    static constexpr int32_t kFormId = 43;
    static constexpr int32_t kBackgroundId = 42;
    static constexpr int32_t kPictureId = 43;
    static constexpr int32_t kRemoveId = 1;
    static constexpr int32_t kFigureId = 2;
    static constexpr int32_t kNameId = 44;
    // Where the slot lives: the instrument's send slots, its insert chain,
    // and the insert chains of buses 0 .. 15 from kBusPlace on.
    static constexpr int32_t kSendPlace = 0;
    static constexpr int32_t kInsertPlace = 1;
    static constexpr int32_t kBusPlace = 3;
    static constexpr int32_t kLastBusPlace = 18;

    static const char* className() noexcept { return "IFXIconForm"; }
    static QV::QGL::Form* create();

    ~IFXIconForm() override;

    void showRemoveButton(bool show);
    void setHighlight(bool on);
    bool highlighted() const noexcept { return highlight_; }
    // -1: no module.
    void setModuleClass(int32_t classId);
    int32_t moduleClass() const noexcept { return classId_; }
    void updateIcon();
    // The figure switch's caption, given in the system code page.
    void setProfileText(const char* text);
    // The other icon's name, background, picture and name font; nothing of
    // this icon's own state.
    void copyLook(const IFXIconForm& other);

    // The slot the icon stands for, filled by its owning panel: instrument
    // address, group (-1 the instrument level), slot and place.
    void bindSlot(int32_t address, int32_t group, int32_t slot, int32_t place) noexcept;
    void setOwner(Module* owner) noexcept { owner_ = owner; }
    Module* owner() const noexcept { return owner_; }
    int32_t address() const noexcept { return address_; }
    int32_t group() const noexcept { return group_; }
    int32_t slot() const noexcept { return slot_; }
    int32_t place() const noexcept { return place_; }

    QV::QGL::LabelControl* nameLabel() const noexcept { return name_; }
    QV::QGL::LabelControl* pictureLabel() const noexcept { return picture_; }
    QV::QGL::LabelControl* backgroundLabel() const noexcept { return background_; }
    QV::QGL::SwitchControl* removeSwitch() const noexcept { return remove_; }
    QV::QGL::SwitchControl* figureSwitch() const noexcept { return figure_; }

    // --- Form ------------------------------------------------------------------
    void open() override;
    bool handleEvent(int32_t code, intptr_t data) override;
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;

private:
    bool profilingShown() const;
    void refreshFigure();
    void removeModule();
    void unbindSwitches();

    bool highlight_ = false;
    int32_t classId_ = -1;
    int32_t address_ = -1;
    int32_t group_ = -1;
    int32_t slot_ = -1;
    int32_t place_ = 0;
    Module* owner_ = nullptr;
    QV::QGL::LabelControl* name_ = nullptr;
    QV::QGL::LabelControl* background_ = nullptr;
    QV::QGL::LabelControl* picture_ = nullptr;
    QV::QGL::SwitchControl* remove_ = nullptr;
    QV::QGL::SwitchControl* figure_ = nullptr;
    TimerTickRelay* relay_ = nullptr;
    bool built_ = false;
};

class IFXIcon : public QV::QGL::SubFormControl {
public:
    static const char* className() noexcept { return "IFXIcon"; }
    static QV::QGL::Control* create();

    std::unique_ptr<QV::QGL::Form> createForm() override;
    // Null until the form is made (at the first attach).
    IFXIconForm* iconForm() const noexcept { return icon_; }

private:
    IFXIconForm* icon_ = nullptr;
};
