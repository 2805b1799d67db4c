#pragma once

#include "common/desktop_channel.h"
#include "common/value.h"

#include <QString>

namespace quilp::host {

// A set of desktop-channel methods answered by one host facility. The dispatcher offers every
// call to its groups in turn; the first that knows the name answers it.
class MethodGroup {
public:
    virtual ~MethodGroup() = default;
    // Answers the call (now or later) and returns true, or returns false for a name it does not
    // own. Names are compared exactly.
    virtual bool handle(const QString& method, const Value& argument, const MethodReply& reply) = 0;
};

}  // namespace quilp::host
