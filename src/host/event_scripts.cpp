/*
 * Builds the JavaScript that the event bus evaluates in web views. One script records a listener
 * in a window-level object; the other hands an emission to a page function. Each script is a
 * single self-invoking function.
 */
#include "host/event_scripts.h"

#include <cassert>

namespace selvarine::host {

namespace {

constexpr std::string_view LISTENERS_OBJECT = "window['__internal_unstable_listeners_object_id__']";

// The event name between single quotes. EventName guarantees there is nothing to escape;
// the check repeats that guarantee where it matters.
void append_quoted_name(std::string& script, const EventName& name)
{
    // The assert runs only in builds without NDEBUG.
    assert(is_valid_event_name(name.text()));
    script += '\'';
    script += name.text();
    script += '\'';
}

} // namespace

std::string listen_script(
    const EventName& name, ListenerId id, const EventDestination& destination, bridge::CallbackId handler)
{
    std::string event_object;
    event_object += LISTENERS_OBJECT;
    event_object += '[';
    append_quoted_name(event_object, name);
    event_object += ']';

    std::string script = "(function () {\n";
    script += "  if (";
    script += LISTENERS_OBJECT;
    // defineProperty without options makes the object non-writable and non-configurable. The
    // undefined check means it is created only once per page.
    script += " === undefined) {\n    Object.defineProperty(window, '__internal_unstable_listeners_object_id__', "
              "{ value: Object.create(null) });\n  }\n";
    script += "  if (";
    script += event_object;
    script += " === undefined) {\n    Object.defineProperty(";
    script += LISTENERS_OBJECT;
    script += ", ";
    append_quoted_name(script, name);
    script += ", { value: Object.create(null) });\n  }\n";
    script += "  Object.defineProperty(";
    script += event_object;
    script += ", '";
    script += std::to_string(id);
    // Example: name ready, id 7, destination Window "main" and handler 3 store {target:
    // {"kind":"Window","label":"main"}, handlerId: 3} under key '7' of the 'ready' object.
    // configurable: true lets that key be deleted again.
    script += "', { value: {target: ";
    script += to_json_text(destination_to_json(destination));
    script += ", handlerId: ";
    script += std::to_string(handler);
    script += "}, configurable: true });\n})();";
    return script;
}

std::string delivery_script(const EventName& name, std::string_view payload_json, std::span<const ListenerId> ids)
{
    std::string script = "(function () { const fn = window['__internal_unstable_listeners_function_id__']; "
                         "fn && fn({event: ";
    append_quoted_name(script, name);
    script += ", payload: ";
    // payload_json is inserted as written, so it must be JSON text, which the script then reads as
    // a JavaScript expression.
    script += payload_json;
    script += "}, [";
    // The ids become a comma-separated array literal, e.g. [4,9], or [] for an empty list.
    for (std::size_t index = 0; index < ids.size(); ++index) {
        if (index > 0)
            script += ',';
        script += std::to_string(ids[index]);
    }
    script += "]) })()";
    return script;
}

} // namespace selvarine::host
