#pragma once
// What the multi view asks of the instrument edit view it hosts in control
// 20 of its form (the form class "InstEdit"): the view implements it beside
// its form. The multi view finds it by this interface on the hosted form;
// while no class is registered for the row the host is left out and the
// multi view goes on without an edit view.
//
// Threads: GUI thread.

class Module;

class RackEditView {
public:
    virtual ~RackEditView() = default;
    // The multi view that hosts the edit view: its engine, edit context and
    // notices are the view's.
    virtual void setOwner(Module* owner) = 0;
    // Creates the detachable editor popups (once, after the owner is set).
    virtual void createPopups() = 0;
    // The big header and the script editor follow the edited address.
    virtual void updateAddresses() = 0;
    // Brings every panel up to date for the edited instrument.
    virtual void rebuildPanels() = 0;
    // Removes the panels made for the edited instrument and closes the
    // popups.
    virtual void removePanels() = 0;
    // Stacks the visible panels; the multi view places the view after it.
    virtual void layoutPanels() = 0;
    // One step of a running jump's scroll, on every tick in edit mode.
    virtual void scrollStep() = 0;
    // The tick for the shown panels (their sub-form hosts pass none on),
    // on every tick in edit mode.
    virtual void tickPanels() {}
    // Closes the detached editor popups and switches their buttons off.
    virtual void closeEditorPopups() = 0;
    // Centres the up/down-mix panel at the next layout.
    virtual void requestCentreUpDownMix() = 0;
};
