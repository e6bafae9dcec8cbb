#include "ese/column_value.h"

// Address-list scanning of recipient and sender blobs: not read yet.
std::string CColumnValue::ParseAddressList() const { return {}; }
std::string CColumnValue::AsAddressList() const { return {}; }
std::string CColumnValue::ReadTextAt(size_t, size_t) const { return {}; }
std::string CColumnValue::TrimDuplicatedName(const std::string& text, size_t) const { return text; }
