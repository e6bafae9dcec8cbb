#pragma once
// A decoded message record, built in memory, of a table that has exactly the
// named columns (binary, in the order given).

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ese/column_value.h"
#include "ese/table_schema.h"

struct MessageRow {
    using Columns = std::vector<std::pair<std::string, std::string>>;

    CTableDef table;
    CDbRecord record;

    explicit MessageRow(const Columns& columns, const std::string& tableName = "Msg") {
        table.SetName(tableName);
        uint32_t id = 256;
        for (const auto& [name, bytes] : columns) {
            table.AddColumn(name, kColumnBinary, 0, id++, 1, nullptr, false);
            record.Append(
                std::make_unique<CColumnValue>(reinterpret_cast<const uint8_t*>(bytes.data()),
                                               static_cast<uint32_t>(bytes.size())));
        }
    }
};
