#pragma once

namespace tavrin {

// Process-wide signal set-up of the door: SIGINT and SIGQUIT ignored, SIGPIPE ignored,
// SIGHUP and SIGTERM recorded and made visible to poll() through a self-pipe.
void InstallSignalHandlers();
// Makes Ctrl-Break and Ctrl-C do nothing (SIGINT and SIGQUIT ignored); safe to call again.
void IgnoreBreak();
// Restores the default dispositions (in a child before exec).
void ResetSignalsForChild();

// Set once SIGHUP arrived: the caller's line is gone.
bool HangupSignalled();
// Set once SIGTERM arrived: the host wants the door to end now.
bool TerminateSignalled();
// Readable after either signal; -1 before InstallSignalHandlers.
int SignalFd();

// For tests: forget recorded signals.
void ClearSignalsForTest();

}  // namespace tavrin
