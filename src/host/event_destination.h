#pragma once
// Event addressing: the destination a listener asks for and the one an emission is
// sent to, with the rule deciding which listeners an emission reaches.

#include "base/json.h"
#include "bridge/argument_reader.h"

#include <string>
#include <string_view>

namespace selvarine::host {

enum class DestinationKind { Any, AnyLabel, App, Window, Webview, WebviewWindow };

// "Any", "AnyLabel", ...: the JSON "kind" of the variant.
std::string_view destination_kind_name(DestinationKind kind);
// AnyLabel, Window, Webview and WebviewWindow carry a label.
bool destination_has_label(DestinationKind kind);

struct EventDestination {
    DestinationKind kind = DestinationKind::Any;
    std::string label; // empty for Any and App

    static EventDestination any() { return { DestinationKind::Any, {} }; }
    static EventDestination app() { return { DestinationKind::App, {} }; }
    static EventDestination any_label(std::string label) { return { DestinationKind::AnyLabel, std::move(label) }; }
    static EventDestination window(std::string label) { return { DestinationKind::Window, std::move(label) }; }
    static EventDestination webview(std::string label) { return { DestinationKind::Webview, std::move(label) }; }
    static EventDestination webview_window(std::string label)
    {
        return { DestinationKind::WebviewWindow, std::move(label) };
    }

    friend bool operator==(const EventDestination&, const EventDestination&) = default;
};

// {"kind":K} or {"kind":K,"label":L}, keys in that order.
OrderedJson destination_to_json(const EventDestination& destination);

// Which listener destinations one emission reaches. A listener addressed to Any
// receives every emission.
class EmissionFilter {
public:
    // No filter: every listener of the name.
    static EmissionFilter everyone() { return EmissionFilter(Mode::Everyone, {}); }
    // An emission addressed to `destination`; Any means everyone.
    static EmissionFilter to(EventDestination destination);
    // The host's emission to a window: listeners addressed to Window or WebviewWindow
    // with that label (not AnyLabel).
    static EmissionFilter to_window(std::string window_label);

    bool passes(const EventDestination& listener) const;

private:
    enum class Mode { Everyone, Destination, WindowOnly };

    EmissionFilter(Mode mode, EventDestination target)
        : m_mode(mode)
        , m_target(std::move(target))
    {
    }

    Mode m_mode;
    EventDestination m_target;
};

} // namespace selvarine::host

namespace selvarine::bridge {

// A tagged object: "kind" selects the variant, labelled kinds need a string "label";
// other members are ignored.
template<>
struct FromJson<host::EventDestination> {
    static std::expected<host::EventDestination, std::string> convert(const Json& value);
};

} // namespace selvarine::bridge
