#pragma once
// Characters that may make up an internet or X.500 address found in a
// recipient or sender blob, and the sender text of a sender blob.

#include <string>
#include <string_view>

#include "ese/byte_view.h"

// True when the text, with A to Z taken as lower case, holds only the letters
// a to z, the digits and the characters !$&*-=^`|~#%'+/\?_{}@. (an empty text passes).
bool IsValidAddressChars(std::string_view text);

// The sender text of a sender blob's bytes: the name its header gives, then
// every address found in it as "<address>", joined by commas. A value's
// AsAddressList is this of its bytes.
std::string SenderBlobText(ByteView bytes);
