// The shell launcher: every intent of the daemon is an `am` command line run
// through the device's shell in a child that gets two seconds.
#pragma once

// Runs command through "system/bin/sh -c" (relative to the working
// directory "/"), waits two seconds, then kills the child with everything it
// started and reaps it. 1 after the child was started and stopped; -1 when no
// child could be made.
int dr_send_intent(const char* command);
