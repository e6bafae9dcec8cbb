#pragma once
// The tables found in the database: object id, root page, name and template
// table name of each, in the order found. Names match without regard to case.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class CCatalog {
public:
    CCatalog() = default;
    CCatalog(const CCatalog&) = delete;
    CCatalog& operator=(const CCatalog&) = delete;

    // Entries that differ are all kept, and lookups take the first match; an
    // entry equal in every field to one already kept (the catalog's shadow
    // copy repeats every row) adds nothing.
    void AddEntry(uint32_t objectId, uint32_t rootPage, const std::string& name,
                  const std::string& templateName);
    std::string GetTemplateName(const std::string& name) const;  // "" when none
    uint32_t GetObjectId(const std::string& name) const;         // 0 when none
    uint32_t GetRootPage(const std::string& name) const;         // 0 when none
    // Root page of the first entry with both the object id and the name; 0 when none.
    uint32_t GetRootPageOf(uint32_t objectId, const std::string& name) const;

    size_t GetCount() const { return m_entries.size(); }
    // Name of the i-th entry in the order found; empty past the end.
    std::string GetName(size_t i) const {
        return i < m_entries.size() ? m_entries[i].name : std::string();
    }

private:
    struct Entry {
        uint32_t objectId;
        uint32_t rootPage;
        std::string name;
        std::string templateName;
        std::string upperName;  // the name as lookups compare it
    };
    const Entry* Find(const std::string& name) const;

    // Stores hold thousands of tables, and the scan looks names up for each
    // of them: the first entry of every name, and of every object id and
    // name, is kept by hash.
    static std::string ObjectKey(uint32_t objectId, const std::string& upperName);

    std::vector<Entry> m_entries;
    std::unordered_map<std::string, size_t> m_firstByName;    // by upper-case name
    std::unordered_map<std::string, size_t> m_firstByObject;  // by ObjectKey
    std::unordered_set<std::string> m_whole;                  // every field of every entry
};
