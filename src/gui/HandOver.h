#pragma once
// Connects the core's hand-over queue to the Qt event loop: whenever a worker posts a call for
// the main thread, the event loop runs the pending calls at its next turn, so the window stays
// live during a run.

namespace vesk {

// Call on the main thread once the application object exists; RemoveEventLoopHandOver before
// it goes.
void InstallEventLoopHandOver();
void RemoveEventLoopHandOver();

} // namespace vesk
