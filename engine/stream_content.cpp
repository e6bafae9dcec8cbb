// A message's MIME content kept in the streaming file.

#include "engine/store_engine.h"

std::string CStoreEngine::ExtractMhtBody(const std::string& rangeListPath) {
    (void)rangeListPath;
    return {};
}
