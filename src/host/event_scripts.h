#pragma once
// The scripts the event bus evaluates in pages.

#include "bridge/invocation.h"
#include "host/event_destination.h"
#include "host/event_listeners.h"
#include "host/event_name.h"

#include <span>
#include <string>
#include <string_view>

namespace selvarine::host {

// Records a listener in the page's listeners object, creating the object and the
// event's entry when missing.
std::string listen_script(
    const EventName& name, ListenerId id, const EventDestination& destination, bridge::CallbackId handler);

// Calls the page's event dispatcher with the event and the listener ids to run.
// `payload_json` must be JSON text produced by our encoder.
std::string delivery_script(const EventName& name, std::string_view payload_json, std::span<const ListenerId> ids);

} // namespace selvarine::host
