#pragma once

#include <cstdint>
#include <vector>

namespace quilp::host::x11 {

// The X keysyms that stand for a Windows virtual-key code (the codes the application stores).
// Generic keys name both sides: VK_SHIFT is Shift_L and Shift_R. Empty for a code X has no key for.
std::vector<std::uint32_t> keysymsForVirtualKey(int virtualKey);

}  // namespace quilp::host::x11
