// The RTF body, stored compressed.

#include "engine/store_engine.h"

std::string CStoreEngine::DecompressRtfFile(const std::string& path) { return path; }
