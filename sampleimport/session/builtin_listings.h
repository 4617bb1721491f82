#pragma once
// The container listings this build holds, installed into the source
// listing's routes (SetListing) at the start of every session: nothing runs
// when the shared library is loaded, so the session entry installs them. A
// route that already has a listing (a test double) keeps it. The locator
// of Motif elements' wave data goes to the sampler headers the same way, and
// the Sound Designer conversions to the SampleCell readers.
//
// Threads: the session's thread, while no listing runs.

namespace morvex {

void InstallBuiltInListings();

} // namespace morvex
