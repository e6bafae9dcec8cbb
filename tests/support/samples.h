#pragma once
// The real sample databases are stored gzip-compressed; tests unpack the ones
// they read into their own temporary folder.

#include <string>

#include "support/temp_dir.h"

// Unpacks SamplesDir()/gzName into dir (the name without ".gz") and returns
// the unpacked file's path; empty when the samples folder or the file is
// missing or unpacking fails.
std::string UnpackSample(const TempDir& dir, const std::string& gzName);
