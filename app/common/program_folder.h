#pragma once

#include <QString>

namespace quilp {

// An update puts the new program folder in place of the old one and keeps the old one beside it
// (".<folder>.quilp-old") until the new program has started. Called at the start, this removes
// it. True when there was one.
bool removeReplacedProgramFolder(const QString& executablePath);

}  // namespace quilp
