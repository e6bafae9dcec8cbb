#pragma once
// Substring search over raw page bytes.

#include <cstddef>
#include <cstdint>

// True when needle (length m) occurs anywhere in haystack (length n). The
// whole-file pass runs this over every leaf page of the database, so it
// filters candidate positions by the needle's first and last byte with
// vector compares (32 or 16 positions at a time) before comparing.
bool ContainsBytes(const uint8_t* haystack, size_t n, const uint8_t* needle, size_t m);
