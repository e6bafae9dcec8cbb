#pragma once
// B-tree keys and 8-byte identifiers as 64-bit numbers: the bytes read
// big-endian, with the leading 0x7F bytes that open key segments skipped.

#include <cstdint>

#include "ese/column_value.h"

// A null value counts as an empty one throughout.

// The number of a key that may begin with segment bytes; 0 for an empty key.
int64_t KeyToInt64(const CColumnValue* key);
// The same for a node key completed by the first prefixLength bytes of the
// page's common prefix.
int64_t PrefixedKeyToInt64(const CColumnValue* prefix, const CColumnValue* suffix,
                           uint16_t prefixLength);
// The first eight bytes of a prefix-completed key, without segment handling.
int64_t KeyWithPrefixToInt64(const CColumnValue* prefix, const CColumnValue* suffix,
                             uint16_t prefixLength);
// The first eight bytes of a value, zero-filled on the right; 0 when empty.
int64_t ValueToInt64(const CColumnValue* value);
// The number with its eight bytes in reverse order.
int64_t ReverseBytes64(int64_t number);
