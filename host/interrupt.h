// Removing our private output folder when a run is interrupted.
#pragma once

#include <signal.h>

namespace qrx::host {

// Removes everything below the open folder dirFd, never following a link.
// Uses only async-signal-safe calls, so a signal handler may run it.
// Returns false when something could not be removed.
bool RemoveContents(int dirFd);

// Removes the empty folder `name` of rootFd, but only when it is still the
// folder open as folderFd (someone may have put another in its place).
bool RemoveFolderIfSame(int rootFd, const char* name, int folderFd);

// Until StopGuarding, SIGINT, SIGTERM and SIGHUP empty and remove the folder
// `name` of rootFd (open as folderFd), then exit with 128 + the signal.
// Signals the caller's parent chose to ignore stay ignored. One folder at a time.
void GuardOnInterrupt(int rootFd, const char* name, int folderFd);
void StopGuarding();

// For a program that takes the signals itself (blocked, on a thread of its
// own) and makes private folders from several threads at once: from now on
// GuardOnInterrupt and StopGuarding do nothing. Called before any thread starts.
void LeaveInterruptsToCaller();

// Blocks the guarded signals while it lives, so the guarded folder and what
// the handler knows of it change together.
class InterruptsHeld {
public:
    InterruptsHeld();
    ~InterruptsHeld();
    InterruptsHeld(const InterruptsHeld&) = delete;
    InterruptsHeld& operator=(const InterruptsHeld&) = delete;

private:
    sigset_t saved_;
};

}  // namespace qrx::host
