#pragma once

namespace quilp::host {

// True when a compositor blends translucent windows with what lies below them; without one a
// translucent window's transparent pixels show as black.
bool screenComposites();

}  // namespace quilp::host
