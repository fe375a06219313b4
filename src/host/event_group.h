#pragma once
// The "event" command group: listen, unlisten, emit and emit_to, each run as a task on
// the async worker pool.

#include "bridge/command_group.h"
#include "bridge/worker_pool.h"
#include "host/event_bus.h"

namespace selvarine::host {

class EventGroup final : public bridge::CommandGroup {
public:
    // Both must outlive every task the group spawned (the pool's destructor waits for
    // its tasks, so destroying the pool before the bus is enough).
    EventGroup(EventBus& bus, bridge::WorkerPool& pool)
        : m_bus(bus)
        , m_pool(pool)
    {
    }

    std::string_view name() const override { return "event"; }
    bool handle(bridge::CommandCall& call) override;
    // Installs window.__ORVAN_EVENT_PLUGIN_INTERNALS__.
    std::string_view page_script() const override;

private:
    EventBus& m_bus;
    bridge::WorkerPool& m_pool;
};

} // namespace selvarine::host
