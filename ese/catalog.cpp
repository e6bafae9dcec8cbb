#include "ese/catalog.h"

#include "platform/text_codec.h"

namespace {

// The fields joined so that no two different entries give the same text:
// the numbers have a fixed width and the names are length-prefixed.
std::string WholeKey(uint32_t objectId, uint32_t rootPage, const std::string& name,
                     const std::string& templateName) {
    std::string key(reinterpret_cast<const char*>(&objectId), 4);
    key.append(reinterpret_cast<const char*>(&rootPage), 4);
    key += std::to_string(name.size()) + ':' + name;
    key += templateName;
    return key;
}

}  // namespace

std::string CCatalog::ObjectKey(uint32_t objectId, const std::string& upperName) {
    std::string key(reinterpret_cast<const char*>(&objectId), 4);
    return key + upperName;
}

void CCatalog::AddEntry(uint32_t objectId, uint32_t rootPage, const std::string& name,
                        const std::string& templateName) {
    if (!m_whole.insert(WholeKey(objectId, rootPage, name, templateName)).second) return;
    const size_t at = m_entries.size();
    m_entries.push_back(Entry{objectId, rootPage, name, templateName, platform::AsciiUpper(name)});
    const std::string& upper = m_entries.back().upperName;
    m_firstByName.emplace(upper, at);
    m_firstByObject.emplace(ObjectKey(objectId, upper), at);
}

const CCatalog::Entry* CCatalog::Find(const std::string& name) const {
    const auto it = m_firstByName.find(platform::AsciiUpper(name));
    return it == m_firstByName.end() ? nullptr : &m_entries[it->second];
}

std::string CCatalog::GetTemplateName(const std::string& name) const {
    const Entry* e = Find(name);
    return e ? e->templateName : std::string();
}

uint32_t CCatalog::GetObjectId(const std::string& name) const {
    const Entry* e = Find(name);
    return e ? e->objectId : 0;
}

uint32_t CCatalog::GetRootPage(const std::string& name) const {
    const Entry* e = Find(name);
    return e ? e->rootPage : 0;
}

uint32_t CCatalog::GetRootPageOf(uint32_t objectId, const std::string& name) const {
    const auto it = m_firstByObject.find(ObjectKey(objectId, platform::AsciiUpper(name)));
    return it == m_firstByObject.end() ? 0 : m_entries[it->second].rootPage;
}
