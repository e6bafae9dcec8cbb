#pragma once
// Characters that may make up an internet or X.500 address found in a
// recipient or sender blob.

#include <string_view>

// True when the text, with A to Z taken as lower case, holds only the letters
// a to z, the digits and the characters !$&*-=^`|~#%'+/\?_{}@. (an empty text passes).
bool IsValidAddressChars(std::string_view text);
