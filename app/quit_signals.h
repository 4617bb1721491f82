#pragma once
// The quits the system asks for: SIGTERM (a desktop's logout, `kill`),
// SIGHUP (the terminal went away) and SIGINT (Ctrl+C in the terminal).
// Their handler only records the signal, which is all a handler may do
// safely on whichever thread it interrupts (the audio thread among them);
// the application looks for it on a GUI timer and ends the program through
// its own shutdown, so that what an exit writes is written.
//
// Threads: the handler on any thread; takeQuitSignal on the GUI thread.

// Installs the handler for the three signals.
void installQuitSignalHandlers() noexcept;
// The signal that asked to quit and was not taken yet (0: none), cleared.
int takeQuitSignal() noexcept;
