#pragma once

#include <signal.h>

namespace tavrin {

// Process-wide signal set-up of the door, made at start-up whatever the host left: no signal
// blocked, SIGCHLD at its default (so the archiver's status can be waited for), SIGINT, SIGQUIT,
// SIGPIPE, SIGXFSZ and SIGIO ignored, SIGHUP recorded as the line lost, and every other signal
// whose default would end the process recorded as a request to end (as SIGTERM is), all made
// visible to poll() through a self-pipe. The signals of a crash (SIGSEGV, SIGBUS, SIGFPE,
// SIGILL, SIGABRT, SIGTRAP, SIGSYS) keep their defaults and still end the door as a crash.
void InstallSignalHandlers();
// Makes Ctrl-Break and Ctrl-C do nothing (SIGINT and SIGQUIT ignored); safe to call again.
void IgnoreBreak();
// Restores the default dispositions of the signals the door ignores or handles.
void ResetSignalsForChild();
// Those signals, for a program the door starts to get with their default dispositions.
sigset_t SignalsSetByTheDoor();

// Set once SIGHUP arrived: the caller's line is gone.
bool HangupSignalled();
// Set once SIGTERM, or another signal that asks the door to end (SIGUSR1, SIGALRM, SIGXCPU,
// a real-time signal, ...), arrived: the door is to end now.
bool TerminateSignalled();
// The first signal that asked the door to end or reported the line gone; 0 before any.
int EndingSignal();
// Readable after any of them; -1 before InstallSignalHandlers.
int SignalFd();

// For tests: forget recorded signals.
void ClearSignalsForTest();

}  // namespace tavrin
