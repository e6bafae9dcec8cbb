#pragma once
// The tables found in the database: object id, root page, name and template
// table name of each, in the order found. Names match without regard to case.

#include <cstdint>
#include <string>
#include <vector>

class CCatalog {
public:
    CCatalog() = default;
    CCatalog(const CCatalog&) = delete;
    CCatalog& operator=(const CCatalog&) = delete;

    // Duplicates are kept; lookups take the first match.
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

    std::vector<Entry> m_entries;
};
