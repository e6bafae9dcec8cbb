#pragma once
// GMime, the MIME library behind the composed MIME HTML files and the
// preview's reading of them, is initialised once per process and shut down at
// exit, whoever needs it first.

namespace platform {

// Initialises GMime on the first call; later calls do nothing.
void EnsureMimeLibrary();

}  // namespace platform
