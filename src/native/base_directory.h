#pragma once
// Base directories: maps a directory code to the user's or the application's standard
// directory, following the XDG conventions. Environment variables are read at each
// request; only the executable's path and the launch-time APPDIR are kept.

#include "base/result.h"
#include "bridge/argument_reader.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace selvarine::native {

enum class DirectoryCode : std::uint16_t {
    Audio = 1,
    Cache,
    Config,
    Data,
    LocalData,
    Document,
    Download,
    Picture,
    Public,
    Video,
    Resource,
    Temp,
    AppConfig,
    AppData,
    AppLocalData,
    AppCache,
    AppLog,
    Desktop,
    Executable,
    Font,
    Home,
    Runtime,
    Template,
};

inline constexpr std::uint16_t LAST_DIRECTORY_CODE = static_cast<std::uint16_t>(DirectoryCode::Template);

// The code for a number, or none outside 1..23.
std::optional<DirectoryCode> directory_code(std::uint16_t number);

// What the process was launched with. Captured once by the host at start-up.
struct LaunchEnvironment {
    std::optional<std::string> appdir; // "APPDIR", absent when unset

    static LaunchEnvironment capture();
};

// What the resolver reads from the system; tests substitute their own.
class Environment {
public:
    virtual ~Environment() = default;
    // The variable's value, or none when unset.
    virtual std::optional<std::string> variable(std::string_view name) const = 0;
    // The home field of the password-database entry of the real user id, or none.
    virtual std::optional<std::string> password_home() const = 0;
    // Canonical path of the running executable, or none when it cannot be determined.
    virtual std::optional<std::string> executable_path() const = 0;
};

// The process's own environment. The executable's path is computed once, on first use.
const Environment& system_environment();

struct DirectoryContext {
    std::string app_identifier; // reverse-domain identifier of the application
    std::string product_name;   // used by the resource directory rule, spaces included
    LaunchEnvironment launch;
};

// Thread-safe: holds no mutable state.
class DirectoryResolver {
public:
    explicit DirectoryResolver(DirectoryContext context, const Environment& environment = system_environment());

    // The base directory for `code` with `path` appended. Fails with "unknown path" when
    // the base cannot be determined and with the UTF-8 refusal when the result is not
    // valid UTF-8.
    Result<std::string> resolve(DirectoryCode code, std::optional<std::string_view> path) const;
    // The base directory alone, or none when it cannot be determined.
    std::optional<std::string> base(DirectoryCode code) const;

    // Home rule: "HOME" if set and not empty, else the password entry's home.
    std::optional<std::string> home() const;
    std::optional<std::string> resource_directory() const;

    const DirectoryContext& context() const { return m_context; }

private:
    std::optional<std::string> variable_or_home(std::string_view variable, std::string_view suffix) const;
    std::optional<std::string> user_directory(std::string_view wanted) const;

    DirectoryContext m_context;
    const Environment& m_environment;
};

Result<std::string> resolve_directory(DirectoryCode code, std::optional<std::string_view> path,
    const DirectoryContext& context, const Environment& environment = system_environment());

// The relative text under the resource directory for a "path" argument: the root
// becomes "_root_", a parent "_up_", "." pieces vanish, so it never leaves the base.
std::string resource_relative_path(std::string_view path);

} // namespace selvarine::native

namespace selvarine::bridge {

// "directory" argument: an unsigned 16-bit integer naming one of the codes.
template<>
struct FromJson<native::DirectoryCode> {
    static std::expected<native::DirectoryCode, std::string> convert(const Json& value);
};

} // namespace selvarine::bridge
