#pragma once
// The order of sibling nodes in the folder tree. The engine's tree port and
// every tree that implements it place a new node with this one function, so
// that siblings stand in the same order whichever tree holds them.

#include <string_view>

// Compares two node texts without regard to the case of ASCII letters; other
// bytes compare by value. Negative, zero or positive like strcmp.
int CompareTreeTexts(std::string_view a, std::string_view b);

// Whether a node with text a stands before a sibling with text b. A new node
// goes before the first sibling it sorts before, that is after every sibling
// whose text compares equal to its own.
inline bool TreeTextSortsBefore(std::string_view a, std::string_view b) {
    return CompareTreeTexts(a, b) < 0;
}
