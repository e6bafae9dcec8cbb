// The folder item listing: one grid row per message of the folder that is
// worth showing, and a planner appointment per calendar item.

#include "engine/store_engine.h"

uint32_t g_appointmentColour = 10;

bool CStoreEngine::LoadFolderItems(TreeItem node, IItemGrid* grid) {
    (void)node, (void)grid;
    return false;
}

void CStoreEngine::AddMessageRow(CTableDef* table, CDbRecord* record) { (void)table, (void)record; }

std::string FolderIdToTableName(const std::string& folderIdText) {
    (void)folderIdText;
    return {};
}

uint32_t NextAppointmentColor() {
    if (g_appointmentColour > 0xFFFFFF) g_appointmentColour = 30;
    return g_appointmentColour;
}
