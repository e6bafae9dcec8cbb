// Property values as files: inline bytes or a long value gathered from its
// table's long-value tree, and the small file readers the extraction shares.

#include "engine/store_engine.h"

std::string CStoreEngine::SavePropertyToFile(const CColumnValue* value,
                                             const std::string& extensionOrPath,
                                             bool isAttachmentData) {
    (void)value, (void)extensionOrPath, (void)isAttachmentData;
    return {};
}

bool CStoreEngine::ExtractLongValue(const CColumnValue* value, const std::string& path,
                                    bool isAttachmentData) {
    (void)value, (void)path, (void)isAttachmentData;
    return false;
}

std::string NewGuidString() { return {}; }

std::unique_ptr<uint8_t[]> ReadWholeFile(const std::string& path, size_t& length,
                                         size_t maxLength) {
    (void)path, (void)length, (void)maxLength;
    return nullptr;
}

size_t ReadSmallFile(const std::string& path, uint8_t* buffer) {
    (void)path, (void)buffer;
    return 0;
}
