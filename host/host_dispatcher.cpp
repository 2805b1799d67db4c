/*
 * Owns the method groups and offers each call to them in turn; a group that returns true from
 * handle() has taken charge of the reply, so the search stops there.
 */
#include "host_dispatcher.h"

namespace quilp::host {

HostDispatcher::~HostDispatcher() {
    clear();
}

void HostDispatcher::addGroup(std::unique_ptr<MethodGroup> group) {
    groups_.push_back(std::move(group));
}

void HostDispatcher::attach(DesktopChannel& channel) {
    // The handler captures this, so the channel must deliver no call after the dispatcher is gone.
    channel.setMethodHandler([this](const QString& method, const Value& argument,
                                    MethodReply reply) { dispatch(method, argument, reply); });
}

void HostDispatcher::clear() {
    // Popped one by one because std::vector::clear() does not promise an order of destruction.
    while (!groups_.empty()) {
        groups_.pop_back();
    }
}

void HostDispatcher::dispatch(const QString& method, const Value& argument,
                              const MethodReply& reply) const {
    for (const auto& group : groups_) {
        if (group->handle(method, argument, reply)) {
            return;
        }
    }
    reply.notImplemented();
}

}  // namespace quilp::host
