#include "ese/catalog.h"

#include "platform/text_codec.h"

void CCatalog::AddEntry(uint32_t objectId, uint32_t rootPage, const std::string& name,
                        const std::string& templateName) {
    m_entries.push_back(Entry{objectId, rootPage, name, templateName, platform::AsciiUpper(name)});
}

const CCatalog::Entry* CCatalog::Find(const std::string& name) const {
    const std::string wanted = platform::AsciiUpper(name);
    for (const Entry& e : m_entries)
        if (e.upperName == wanted) return &e;
    return nullptr;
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
    const std::string wanted = platform::AsciiUpper(name);
    for (const Entry& e : m_entries)
        if (e.objectId == objectId && e.upperName == wanted) return e.rootPage;
    return 0;
}
