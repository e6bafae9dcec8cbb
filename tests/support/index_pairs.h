#pragma once
// Reads back an index list pair of the engine as (page number, id) pairs.

#include <cstdint>
#include <utility>
#include <vector>

#include "engine/store_engine.h"

template <typename Id>
std::vector<std::pair<uint32_t, Id>> ReadPairs(IndexListPair& pair) {
    std::vector<std::pair<uint32_t, Id>> out;
    pair.pageNumbers->Rewind();
    pair.ids->Rewind();
    uint32_t page = 0;
    Id id{};
    while (pair.pageNumbers->Next(&page) && pair.ids->Next(&id)) out.emplace_back(page, id);
    return out;
}
