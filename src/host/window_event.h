#pragma once
// Native window happenings as the host hands them to window-event hooks. Sizes and
// positions are physical pixels.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace selvarine::host {

enum class Theme { Light, Dark };

// The theme as pages see it: "light" or "dark".
constexpr std::string_view theme_name(Theme theme)
{
    switch (theme) {
    case Theme::Light:
        return "light";
    case Theme::Dark:
        return "dark";
    }
    return "light";
}

// One close request; any hook may set `prevent` to keep the window open.
struct CloseRequest {
    bool prevent = false;
};

namespace window_event {
struct Resized { std::uint32_t width, height; };
struct Moved { std::int32_t x, y; };
struct CloseRequested { CloseRequest* request; };
struct Destroyed { };
struct Focus { bool gained; };
struct ScaleChanged { double factor; std::uint32_t width, height; };
struct DragEnter { std::vector<std::string> paths; double x, y; };
struct DragOver { double x, y; };
struct DragDrop { std::vector<std::string> paths; double x, y; };
struct DragLeave { };
struct ThemeChanged { Theme theme; };
} // namespace window_event

using WindowEvent = std::variant<window_event::Resized, window_event::Moved, window_event::CloseRequested,
    window_event::Destroyed, window_event::Focus, window_event::ScaleChanged, window_event::DragEnter,
    window_event::DragOver, window_event::DragDrop, window_event::DragLeave, window_event::ThemeChanged>;

} // namespace selvarine::host
