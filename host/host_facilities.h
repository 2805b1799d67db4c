#pragma once

#include <memory>

namespace quilp::host {

class HostWindow;
struct LaunchOptions;

// The host's own method groups, in dispatch order: window and system queries, login startup,
// screen clip with the clipboard counter, text recognition. The hotkey and hint service is added
// beside them by whoever creates it.
void installHostFacilities(HostWindow& window, const LaunchOptions& options);

}  // namespace quilp::host
