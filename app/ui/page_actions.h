#pragma once

#include <functional>

namespace quilp {

struct Clip;

// What the clip list asks of the features that live beside it (pins, translation, the notepad,
// the settings and the account pages). The composition root fills them in; the list knows none
// of those screens.
struct ClipActions {
    std::function<void(const Clip& clip)> pin;
    std::function<void(const Clip& clip)> translate;
    std::function<void()> openNotepad;
    std::function<void()> openSettings;
    std::function<void()> openAccount;
};

}  // namespace quilp
