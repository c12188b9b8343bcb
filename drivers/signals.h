#pragma once

#include <signal.h>

namespace tavrin {

// Process-wide signal set-up of the door: SIGINT and SIGQUIT ignored, SIGPIPE ignored,
// SIGHUP and SIGTERM recorded and made visible to poll() through a self-pipe.
void InstallSignalHandlers();
// Makes Ctrl-Break and Ctrl-C do nothing (SIGINT and SIGQUIT ignored); safe to call again.
void IgnoreBreak();
// Restores the default dispositions of the signals the door ignores or handles.
void ResetSignalsForChild();
// Those signals, for a program the door starts to get with their default dispositions.
sigset_t SignalsSetByTheDoor();

// Set once SIGHUP arrived: the caller's line is gone.
bool HangupSignalled();
// Set once SIGTERM arrived: the host wants the door to end now.
bool TerminateSignalled();
// Readable after either signal; -1 before InstallSignalHandlers.
int SignalFd();

// For tests: forget recorded signals.
void ClearSignalsForTest();

}  // namespace tavrin
