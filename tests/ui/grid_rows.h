#pragma once
// Grid rows as the folder listing fills them, for the list pane's tests.

#include <cstdint>
#include <string>

#include "engine/ports.h"

struct TestRow {
    int type = 0;  // item type code: the image of column 1
    std::string from{};
    std::string subject{};
    std::string date{};
    bool attachment = false;
    bool deleted = false;
    uint8_t keyByte = 0;         // the key is 8 bytes of keyByte, keyByte + 1, ...
    std::string start{}, end{};  // columns 9 and 10
};

inline GridRow MakeGridRow(const TestRow& in) {
    GridRow row;
    row.images[1] = in.type;
    if (in.attachment) row.images[2] = 5;
    row.texts[3] = in.from;
    row.texts[4] = in.subject;
    row.texts[7] = in.date;
    row.texts[8] = in.deleted ? " DELETED" : "";
    row.texts[9] = in.start;
    row.texts[10] = in.end;
    for (int i = 0; i < 8; ++i) row.key[i] = static_cast<uint8_t>(in.keyByte + i);
    row.deleted = in.deleted;
    return row;
}
