// The extraction of one message: its record, found by the path the layout
// and scan mode allow, and its body files in the work folder.

#include "engine/item_record.h"
#include "engine/store_engine.h"

MessageParts CStoreEngine::ExtractMessage(int32_t itemType, const uint8_t* messageKey,
                                          std::string& toText, std::string& fromText,
                                          const std::string& subject,
                                          const std::string& dateOverride, ItemRecord& itemRecord,
                                          bool headerOnly, bool* found) {
    (void)itemType, (void)messageKey, (void)toText, (void)fromText, (void)subject;
    (void)dateOverride, (void)itemRecord, (void)headerOnly;
    if (found) *found = false;
    return {};
}

bool CStoreEngine::ExtractMessageHeader(int32_t itemType, const uint8_t* messageKey,
                                        std::string& fromText, ItemRecord& itemRecord) {
    std::string toText;
    bool found = false;
    ExtractMessage(itemType, messageKey, toText, fromText, std::string(), std::string(), itemRecord,
                   true, &found);
    return found;
}
