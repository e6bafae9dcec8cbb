/*
 * Compares folder-tree node texts byte by byte, with ASCII capitals folded to lower case, and a
 * text that is a prefix of another sorts first.
 */
#include "engine/tree_compare.h"

namespace {

unsigned char Fold(char c) {
    const auto u = static_cast<unsigned char>(c);
    // Only A to Z fold; bytes 0x80 and above compare unsigned, so they sort after all ASCII.
    return (u >= 'A' && u <= 'Z') ? static_cast<unsigned char>(u - 'A' + 'a') : u;
}

}  // namespace

int CompareTreeTexts(std::string_view a, std::string_view b) {
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        const unsigned char x = Fold(a[i]);
        const unsigned char y = Fold(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    // For example, "ab" sorts before "AbC": they are equal through two bytes, then the shorter
    // comes first.
    return a.size() < b.size() ? -1 : 1;
}
