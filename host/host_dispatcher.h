#pragma once

#include "method_group.h"

#include <memory>
#include <vector>

namespace quilp::host {

// Answers the host side of the desktop channel: each call goes to the first group that knows the
// name; a name no group knows is answered not-implemented.
class HostDispatcher {
public:
    HostDispatcher() = default;
    ~HostDispatcher();
    HostDispatcher(const HostDispatcher&) = delete;
    HostDispatcher& operator=(const HostDispatcher&) = delete;

    // Takes the group over; groups are asked in the order they were added and destroyed in reverse.
    void addGroup(std::unique_ptr<MethodGroup> group);
    // Installs this dispatcher as the channel's method handler.
    void attach(DesktopChannel& channel);
    // Destroys every group, last added first.
    void clear();

    void dispatch(const QString& method, const Value& argument, const MethodReply& reply) const;

private:
    std::vector<std::unique_ptr<MethodGroup>> groups_;
};

}  // namespace quilp::host
