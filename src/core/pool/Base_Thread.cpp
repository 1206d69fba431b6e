#include "core/pool/Base_Thread.h"

#include "core/pool/Synchronize.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cassert>
#include <iostream>

namespace vesk {

namespace {

std::mutex gShowLock;
std::function<void(const std::string&)> gShowException = [](const std::string& Message) {
    std::cerr << Message << '\n';
};

} // namespace

TBaseThread::TBaseThread(int iExitTimeout) : FExitTimeout(iExitTimeout) {}

TBaseThread::~TBaseThread() {
    // A self-freeing thread is destroyed on its own thread after its end; there is nothing left
    // to wait for then.
    if (FThread.joinable()) {
        if (FThread.get_id() == std::this_thread::get_id()) {
            FThread.detach();
        } else {
            assert(!FFreeOnTerminate && "a resumed self-freeing thread destroys itself");
            Terminate();
            WaitFor();
            FThread.join();
        }
    }
}

void TBaseThread::Resume() {
    std::lock_guard lock(FStartLock);
    if (!FThread.joinable() && !FFinished.load())
        FThread = std::thread(&TBaseThread::ThreadProc, this);
}

void TBaseThread::Terminate() {
    FTerminated.store(true);
    std::lock_guard lock(FEventLock);
    if (FThreadTerminate)
        FThreadTerminate->SetEvent();
}

void TBaseThread::Stop() {
    // Read before Terminate: once woken, the body may finish at once, and the StopJob owed to a
    // body that was running must not be skipped. StopJob is safe on a body that has just ended.
    const bool running = ExistThread();
    Terminate();
    if (running)
        StopJob();
}

void TBaseThread::WaitFor() {
    assert(!FFreeOnTerminate && "WaitFor on a self-freeing thread");
    if (!FThread.joinable())
        return;
    if (IsMainThread()) {
        // The end notification needs the main thread: keep serving hand-overs while waiting.
        while (!FFinished.load())
            CheckSynchronize(5);
        return;
    }
    std::unique_lock lock(FDoneLock);
    FDone.wait(lock, [this] { return FFinished.load(); });
}

std::chrono::system_clock::time_point TBaseThread::BeginTime() const {
    return std::chrono::system_clock::time_point(
        std::chrono::system_clock::duration(FBeginTime.load()));
}

std::exception_ptr TBaseThread::FatalException() const {
    std::lock_guard lock(FEventLock);
    return FFatalException;
}

void TBaseThread::SetShowException(std::function<void(const std::string&)> Show) {
    std::lock_guard lock(gShowLock);
    gShowException = std::move(Show);
}

void TBaseThread::Sleep(int Milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(Milliseconds));
}

void TBaseThread::ThreadProc() {
    {
        // Resume holds the lock until FThread holds this thread's handle.
        std::lock_guard started(FStartLock);
    }
    FThreadID.store(static_cast<std::uint64_t>(::syscall(SYS_gettid)));
    if (!Terminated()) {
        try {
            Execute();
        } catch (...) {
            std::lock_guard lock(FEventLock);
            FFatalException = std::current_exception();
        }
    }
    if (FOnTerminate) {
        try {
            Synchronize([this] { FOnTerminate(this); });
        } catch (...) {
            // An end notification that raises must not take the process down with this thread.
        }
    }
    const bool freeSelf = FFreeOnTerminate;
    {
        std::lock_guard lock(FDoneLock);
        FFinished.store(true);
    }
    FDone.notify_all();
    if (freeSelf)
        delete this;
}

void TBaseThread::Execute() {
    SetExistThread(true);
    InitJob(); // when it raises, neither RunJob nor DoneJob runs and ExistThread stays true
    try {
        RunJob();
    } catch (...) {
        try {
            DoneJob();
        } catch (...) {
        }
        SetExistThread(false);
        throw;
    }
    try {
        DoneJob();
    } catch (...) {
        SetExistThread(false);
        throw;
    }
    SetExistThread(false);
}

void TBaseThread::HandleException() {
    FException = std::current_exception();
    try {
        if (FException)
            std::rethrow_exception(FException);
    } catch (const EAbort&) {
        FException = nullptr;
        return;
    } catch (...) {
    }
    try {
        Synchronize([this] { ShowThreadException(); });
    } catch (...) {
    }
    FException = nullptr;
}

void TBaseThread::ShowThreadException() {
    if (!FException)
        return;
    try {
        std::string message = "Unknown exception";
        try {
            std::rethrow_exception(FException);
        } catch (const std::exception& e) {
            message = e.what();
        } catch (...) {
        }
        // Called outside the lock: a modal box runs a nested message loop, which may show the
        // exception of another thread on this same thread.
        std::function<void(const std::string&)> show;
        {
            std::lock_guard lock(gShowLock);
            show = gShowException;
        }
        if (show)
            show(message);
    } catch (...) {
        // Showing the message must never fail the thread.
    }
}

void TBaseThread::InitJob() {
    std::lock_guard lock(FEventLock);
    FThreadTerminate = std::make_unique<TEvent>();
}

void TBaseThread::DoneJob() {
    std::lock_guard lock(FEventLock);
    FThreadTerminate.reset();
}

void TBaseThread::StartWork() {
    FBeginTime.store(std::chrono::system_clock::now().time_since_epoch().count());
    FWorking.store(true);
}

void TBaseThread::StopWork() {
    FWorking.store(false);
}

void TBaseThread::Delay(int Value) {
    for (int counter = 0; !Terminated() && counter <= Value; counter += 100)
        Sleep(100);
}

} // namespace vesk
