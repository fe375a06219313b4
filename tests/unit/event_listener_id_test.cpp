// The listener-id counter is process-wide and never reset, so this executable holds
// only this test: the first id it sees is the process's first.
#include "event_test_support.h"
#include "host/event_bus.h"

#include <gtest/gtest.h>

namespace selvarine::host {
namespace {

TEST(ListenerId, CountsFromZeroAcrossWebViewsAndHostListeners)
{
    testing::FakeDirectory directory;
    directory.add("main", "main");
    directory.add("side", "other");
    EventBus bus(directory);
    auto name = EventName::create("x").value();

    EXPECT_EQ(bus.listen("main", name, EventDestination::any(), 1).value(), 0u);
    EXPECT_EQ(bus.listen("side", name, EventDestination::any(), 1).value(), 1u);
    EXPECT_EQ(bus.listen_host(name, EventDestination::any(), [](HostEvent) {}), 2u);
    EXPECT_FALSE(bus.listen("nowhere", name, EventDestination::any(), 1).has_value());
    EXPECT_EQ(bus.listen("main", name, EventDestination::any(), 1).value(), 4u) << "a refused listen still used an id";
}

} // namespace
} // namespace selvarine::host
