#pragma once
// Hand-over to the main thread. A worker's call runs on the main thread while the worker waits
// (or, posted, without waiting);
// the main thread runs pending calls whenever it processes messages (CheckSynchronize). The Qt
// program installs a wake hook so that its event loop drains the queue as soon as a call is
// posted; a headless main thread drains it itself while it waits.

#include <cstdint>
#include <functional>

namespace vesk {

// The main thread is the one that started the process.
bool IsMainThread();

// Runs Call on the main thread and returns when it has run; an exception it raises is raised
// again in the caller. On the main thread the call runs at once.
void Synchronize(const std::function<void()>& Call);

// Queues Call to run on the main thread and returns at once: for a report the caller need not
// wait for. Calls run in the order they were queued, together with those of Synchronize; one
// that raises has its error written to the log. On the main thread the call runs at once.
// Whatever Call refers to must outlive it: its owner drains the queue (CheckSynchronize) on the
// main thread before it goes.
void Post(std::function<void()> Call);

// On the main thread: runs every pending hand-over call, first waiting up to TimeoutMs for one to
// arrive when none is pending. Returns whether any call ran. Does nothing on another thread.
bool CheckSynchronize(std::uint32_t TimeoutMs = 0);

// Called on the posting thread whenever a call is queued, so a GUI can wake its event loop.
// Pass an empty function to remove it.
void SetWakeMainThread(std::function<void()> Hook);

// On the main thread: lets the windows repaint and follow their timers for a moment, through
// the hook a GUI installs (without one, nothing happens). A main thread that waits for workers
// calls it between hand-overs, so the window does not freeze meanwhile. The hook runs on the
// main thread only; pass an empty function to remove it.
void ProcessMessages();
void SetProcessMessages(std::function<void()> Hook);

// On the main thread: serves hand-overs and window messages until ADone is true or ATimeoutMs
// have passed; returns ADone's last answer.
bool ServeUntil(const std::function<bool()>& ADone, std::uint32_t ATimeoutMs);

} // namespace vesk
