#pragma once
// How long loops report what they are doing and learn that the user wants
// them to stop. The user interface implements the two displays; the reader
// and the engine only write to them.

#include <cstdint>
#include <string>

// One line of status text.
class IStatusText {
public:
    virtual ~IStatusText() = default;
    virtual void SetText(const std::string& text) = 0;
};

// A progress bar showing a percentage.
class IProgressBar {
public:
    virtual ~IProgressBar() = default;
    virtual void SetPos(int position) = 0;
};

// Called once per step of a long loop with the context it was given; it may
// let the user interface handle pending events. True asks the loop to end at
// once, keeping what it has found.
using ProgressFn = bool (*)(void* context);

// Calls the callback when one is set; false (go on) otherwise.
inline bool StopRequested(ProgressFn callback, void* context) {
    return callback != nullptr && callback(context);
}
