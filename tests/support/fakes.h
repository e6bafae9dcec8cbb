#pragma once
// In-memory stand-ins for the user-interface ports: they record what the
// engine writes to them.

#include <string>
#include <vector>

#include "engine/ports.h"

class FakeStatusText : public IStatusText {
public:
    void SetText(const std::string& text) override { texts.push_back(text); }
    // The text shown now: the last one set, empty when none was.
    std::string Text() const { return texts.empty() ? std::string() : texts.back(); }

    std::vector<std::string> texts;  // every text set, in order
};

class FakeProgressBar : public IProgressBar {
public:
    void SetPos(int position) override { positions.push_back(position); }

    std::vector<int> positions;  // every position set, in order
};

// A progress callback that counts its calls and asks to stop from call
// number stopOnCall on (1 for the first call; 0 never).
class FakeProgress {
public:
    explicit FakeProgress(int stopOnCall = 0) : stopOnCall(stopOnCall) {}

    static bool Callback(void* context);
    ProgressFn Fn() const { return &FakeProgress::Callback; }
    void* Context() { return this; }

    int stopOnCall;
    int calls = 0;
};
