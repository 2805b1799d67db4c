#pragma once

#include <QString>

namespace quilp::test {

// Keeps a picture of the whole screen as <name>.png in the folder QUILP_SCREENSHOTS names, once
// two captures in a row are alike (a page that has just changed has been painted); nothing when
// the variable is unset. For looking at what a user sees, never for asserting.
void keepSettledScreenshot(const QString& name);

}  // namespace quilp::test
