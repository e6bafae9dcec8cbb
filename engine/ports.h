#pragma once
// What the engine needs of the user interface. The widgets in ui/ implement
// these interfaces; tests/support has in-memory fakes, so the engine runs and
// is tested without a display.

// The status texts, the progress bar and the progress callback, shared with
// the page scanner of the database reader.
#include "ese/progress.h"
