#include "host/keyboard_backend.h"
#include "host/screen_composition.h"

// Platforms without a backend of their own: no hotkeys, no key state, a blending desktop.
namespace quilp::host {

KeyboardBackend createKeyboardBackend() {
    return nullKeyboardBackend();
}

bool screenComposites() {
    return true;
}

}  // namespace quilp::host
