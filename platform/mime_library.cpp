/*
 * Initialises GMime once per process under std::call_once and registers its shutdown with atexit.
 */
#include "platform/mime_library.h"

#include <gmime/gmime.h>

#include <cstdlib>
#include <mutex>

namespace platform {

void EnsureMimeLibrary() {
    static std::once_flag once;
    std::call_once(once, [] {
        g_mime_init();
        std::atexit([] { g_mime_shutdown(); });
    });
}

}  // namespace platform
