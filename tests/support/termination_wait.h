#pragma once
// For test programs that hold at a point until they are signalled.

// Returns once a termination signal has been caught
// (platform::CatchFirstTerminationSignal); at once when one already was.
void WaitForTerminationSignal();
