#pragma once

namespace quilp::test {

enum class Screen { Display, Offscreen };

// Runs the binary's tests in a QApplication whose folders are private; `Offscreen` draws on Qt's
// offscreen platform unless QT_QPA_PLATFORM names another.
int runGuiTests(int argc, char** argv, Screen screen);

}  // namespace quilp::test
