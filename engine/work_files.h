#pragma once
// The work folder as the writers of an extraction get it, and what the
// preview says when a work file could not be written.

#include <string>

#include "platform/write_failures.h"

class CPageReader;

// The reader's work folder, made when missing; empty, with the failure
// noted (platform/write_failures.h), when it cannot be made or used.
std::string WritableWorkFolder(const CPageReader& reader);

// The line the preview shows above the body for a failure.
std::string WriteFailureText(const platform::WriteFailure& failure);
