/*
 * Maps destination kinds to and from their JSON spelling and decides in EmissionFilter::passes
 * whether a listener's destination receives an emission. destination_kind_name and
 * destination_has_label drive both the writer (destination_to_json) and the reader (the FromJson
 * conversion). A kind added to the enum therefore needs a case in each switch and an entry in
 * ALL_KINDS. The filter has three modes: everyone, the host's window-only emission, and an
 * addressed emission matched by kind and label.
 */
#include "host/event_destination.h"

#include <array>

namespace selvarine::host {

namespace {

// Every variant in declaration order. The reader searches it for the kind text and lists it, in
// this order, in the unknown-variant message.
constexpr std::array ALL_KINDS {
    DestinationKind::Any,
    DestinationKind::AnyLabel,
    DestinationKind::App,
    DestinationKind::Window,
    DestinationKind::Webview,
    DestinationKind::WebviewWindow,
};

bool same_label_kind(const EventDestination& listener, DestinationKind kind, std::string_view label)
{
    return listener.kind == kind && listener.label == label;
}

} // namespace

std::string_view destination_kind_name(DestinationKind kind)
{
    switch (kind) {
    case DestinationKind::Any:
        return "Any";
    case DestinationKind::AnyLabel:
        return "AnyLabel";
    case DestinationKind::App:
        return "App";
    case DestinationKind::Window:
        return "Window";
    case DestinationKind::Webview:
        return "Webview";
    case DestinationKind::WebviewWindow:
        return "WebviewWindow";
    }
    return "Any";
}

bool destination_has_label(DestinationKind kind)
{
    switch (kind) {
    case DestinationKind::Any:
    case DestinationKind::App:
        return false;
    case DestinationKind::AnyLabel:
    case DestinationKind::Window:
    case DestinationKind::Webview:
    case DestinationKind::WebviewWindow:
        return true;
    }
    return false;
}

OrderedJson destination_to_json(const EventDestination& destination)
{
    OrderedJson json = OrderedJson::object();
    json["kind"] = destination_kind_name(destination.kind);
    if (destination_has_label(destination.kind))
        json["label"] = destination.label;
    return json;
}

EmissionFilter EmissionFilter::to(EventDestination destination)
{
    if (destination.kind == DestinationKind::Any)
        return everyone();
    return EmissionFilter(Mode::Destination, std::move(destination));
}

EmissionFilter EmissionFilter::to_window(std::string window_label)
{
    return EmissionFilter(Mode::WindowOnly, EventDestination::window(std::move(window_label)));
}

bool EmissionFilter::passes(const EventDestination& listener) const
{
    if (m_mode == Mode::Everyone || listener.kind == DestinationKind::Any)
        return true;
    const auto& label = m_target.label;
    // Host emission to window "main": Window "main" and WebviewWindow "main" listeners pass, but
    // an AnyLabel "main" listener does not.
    if (m_mode == Mode::WindowOnly)
        return same_label_kind(listener, DestinationKind::Window, label)
            || same_label_kind(listener, DestinationKind::WebviewWindow, label);

    switch (m_target.kind) {
    case DestinationKind::Any:
        return true;
    case DestinationKind::App:
        return listener.kind == DestinationKind::App;
    // An AnyLabel emission reaches every labelled listener kind with the same label, e.g. Webview
    // "main" and Window "main" for AnyLabel "main". It never reaches App.
    case DestinationKind::AnyLabel:
        return destination_has_label(listener.kind) && listener.label == label;
    // A labelled emission reaches listeners of its own kind and label, plus AnyLabel listeners of
    // that label. For Window "main", Window "main" and AnyLabel "main" pass, while WebviewWindow
    // "main" does not.
    case DestinationKind::Window:
    case DestinationKind::Webview:
    case DestinationKind::WebviewWindow:
        return same_label_kind(listener, DestinationKind::AnyLabel, label)
            || same_label_kind(listener, m_target.kind, label);
    }
    return false;
}

} // namespace selvarine::host

namespace selvarine::bridge {

std::expected<host::EventDestination, std::string> FromJson<host::EventDestination>::convert(const Json& value)
{
    using host::DestinationKind;
    if (!value.is_object())
        return std::unexpected(invalid_type(value, "internally tagged enum EventDestination"));

    auto kind_member = value.find("kind");
    if (kind_member == value.end())
        return std::unexpected(std::string("missing field `kind`"));
    if (!kind_member->is_string())
        return std::unexpected(invalid_type(*kind_member, "variant identifier"));

    const auto& kind_text = kind_member->get_ref<const std::string&>();
    const DestinationKind* kind = nullptr;
    // There is no break, but the names are distinct, so at most one candidate matches. kind points
    // into the static array, which outlives the call.
    for (const auto& candidate : host::ALL_KINDS) {
        if (host::destination_kind_name(candidate) == kind_text)
            kind = &candidate;
    }
    if (!kind) {
        std::string text = "unknown variant `";
        text += kind_text;
        text += "`, expected one of ";
        bool first = true;
        for (auto candidate : host::ALL_KINDS) {
            if (!first)
                text += ", ";
            first = false;
            text += '`';
            text += host::destination_kind_name(candidate);
            text += '`';
        }
        return std::unexpected(std::move(text));
    }

    // Kinds without a label return here with an empty label, even when the object carries a
    // "label" member.
    host::EventDestination destination { .kind = *kind, .label = {} };
    if (!host::destination_has_label(*kind))
        return destination;
    auto label_member = value.find("label");
    if (label_member == value.end())
        return std::unexpected(std::string("missing field `label`"));
    // A non-string label fails with the string conversion's own reason.
    auto label = FromJson<std::string>::convert(*label_member);
    if (!label)
        return std::unexpected(std::move(label.error()));
    destination.label = std::move(*label);
    return destination;
}

} // namespace selvarine::bridge
