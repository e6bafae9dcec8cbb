#pragma once
// The program's own messages between its windows, as Qt events that keep the
// numbers the program has always used. They carry their parameters by value:
// an event never points into memory its sender may have freed.

#include <QEvent>

#include <array>
#include <cstdint>

constexpr int WM_APP_RUN_REPAIR = 0x464;
constexpr int WM_APP_SHOW_HELP_TOPIC = 0x465;  // wParam: the help topic id
constexpr int WM_APP_FOLDER_SELECTED = 0x4C8;  // wParam: the tree item
constexpr int WM_APP_ITEM_SELECTED = 0x4C9;    // wParam: the item type; key: the message key
constexpr int WM_APP_RECOVERY_DONE = 0x5F4;
constexpr int WM_APP_STOP_REQUEST = 0x5F5;

static_assert(WM_APP_RUN_REPAIR >= QEvent::User && WM_APP_STOP_REQUEST <= QEvent::MaxUser);

class AppMessageEvent : public QEvent {
public:
    explicit AppMessageEvent(int message, quintptr wParam = 0, quintptr lParam = 0)
        : QEvent(static_cast<QEvent::Type>(message)), wParam(wParam), lParam(lParam) {}

    quintptr wParam;
    quintptr lParam;
    std::array<uint8_t, 8> key{};  // the message key of WM_APP_ITEM_SELECTED
};
