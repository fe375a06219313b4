/*
 * Maps a numeric directory code to a filesystem path and answers the bridge's "directory"
 * argument. System facts come through the Environment interface: the process implementation reads
 * getenv, the password database and /proc/self/exe, and tests can pass their own.
 * DirectoryResolver::base picks a rule per code: an absolute XDG variable or a home-based
 * fallback, an entry of user-dirs.dirs, the resource directory beside the executable, or a generic
 * base with the application identifier appended. resolve then appends an optional path, made safe
 * for Resource, and passes the result through utf8_path.
 */
#include "native/base_directory.h"

#include "native/paths.h"
#include "native/user_dirs.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace selvarine::native {

namespace {

// The failure text resolve returns whenever base gives no directory.
constexpr std::string_view UNKNOWN_PATH = "unknown path";

// Only a non-empty value starting with '/' counts, so a relative XDG value such as "cache" is
// ignored and the home-based fallback applies instead.
bool is_absolute_text(const std::optional<std::string>& value)
{
    return value && !value->empty() && value->front() == '/';
}

// Reads the whole file; any failure gives the empty content.
std::string read_file_or_empty(const std::string& path)
{
    // O_CLOEXEC keeps the descriptor from leaking into child processes started with exec.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    std::string content;
    char buffer[4096];
    while (true) {
        ssize_t count = ::read(fd, buffer, sizeof buffer);
        // EINTR retries the read; any other error drops what was read so far, so a failing file
        // looks the same as a missing one.
        if (count < 0) {
            if (errno == EINTR)
                continue;
            content.clear();
            break;
        }
        if (count == 0)
            break;
        content.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(fd);
    return content;
}

std::optional<std::string> canonical_path(const std::string& path)
{
    // realpath with a null buffer allocates the result with malloc, so free releases it; a path
    // that does not exist gives none.
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    if (!resolved)
        return std::nullopt;
    return std::string(resolved.get());
}

class SystemEnvironment final : public Environment {
public:
    std::optional<std::string> variable(std::string_view name) const override
    {
        // The name is copied into a std::string because a string_view need not be NUL-terminated.
        const char* value = std::getenv(std::string(name).c_str());
        if (value == nullptr)
            return std::nullopt;
        return std::string(value);
    }

    std::optional<std::string> password_home() const override
    {
        // sysconf returns -1 when it gives no limit; 1024 bytes is the starting buffer then.
        long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
        std::size_t size = suggested > 0 ? static_cast<std::size_t>(suggested) : 1024;
        constexpr std::size_t MAX_BUFFER = 1 << 20;
        std::vector<char> buffer(size);
        while (true) {
            passwd entry {};
            passwd* found = nullptr;
            int error = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
            // ERANGE means the entry did not fit, so the buffer doubles, 1024 to 2048 and so on;
            // once it reaches 1 MiB an ERANGE falls through to the error check and gives none.
            if (error == ERANGE && buffer.size() < MAX_BUFFER) {
                buffer.resize(buffer.size() * 2);
                continue;
            }
            if (error != 0 || found == nullptr || entry.pw_dir == nullptr)
                return std::nullopt;
            return std::string(entry.pw_dir);
        }
    }

    std::optional<std::string> executable_path() const override
    {
        // call_once runs the lookup a single time even across threads; later calls return the
        // cached result, including a cached none.
        static std::once_flag once;
        static std::optional<std::string> path;
        std::call_once(once, [] { path = canonical_path("/proc/self/exe"); });
        return path;
    }
};

} // namespace

std::optional<DirectoryCode> directory_code(std::uint16_t number)
{
    // Zero and anything above Template (23) are rejected; the enumerators run without gaps from
    // Audio = 1.
    if (number < 1 || number > LAST_DIRECTORY_CODE)
        return std::nullopt;
    return static_cast<DirectoryCode>(number);
}

LaunchEnvironment LaunchEnvironment::capture()
{
    LaunchEnvironment launch;
    // An unset APPDIR stays absent; a set value is kept as given.
    if (const char* appdir = std::getenv("APPDIR"))
        launch.appdir = appdir;
    return launch;
}

const Environment& system_environment()
{
    // Function-local static, constructed on first call and shared by every default resolver.
    static const SystemEnvironment environment;
    return environment;
}

DirectoryResolver::DirectoryResolver(DirectoryContext context, const Environment& environment)
    : m_context(std::move(context))
    , m_environment(environment)
{
}

std::optional<std::string> DirectoryResolver::home() const
{
    // An empty HOME counts as unset, so the password entry's home is tried next.
    auto home = m_environment.variable("HOME");
    if (home && !home->empty())
        return home;
    auto entry = m_environment.password_home();
    if (entry && !entry->empty())
        return entry;
    return std::nullopt;
}

// An absolute variable wins as is; otherwise the home directory gets the suffix pushed on, e.g.
// XDG_CONFIG_HOME unset gives home joined with ".config". No home means none.
std::optional<std::string> DirectoryResolver::variable_or_home(std::string_view variable, std::string_view suffix) const
{
    auto value = m_environment.variable(variable);
    if (is_absolute_text(value))
        return value;
    auto home_directory = home();
    if (!home_directory)
        return std::nullopt;
    push_path(*home_directory, suffix);
    return home_directory;
}

// A home directory is required even when XDG_CONFIG_HOME is set, since find_user_dir also receives
// it; a missing user-dirs.dirs is read as empty content.
std::optional<std::string> DirectoryResolver::user_directory(std::string_view wanted) const
{
    auto home_directory = home();
    if (!home_directory)
        return std::nullopt;
    auto config = m_environment.variable("XDG_CONFIG_HOME");
    std::string directory = is_absolute_text(config) ? *config : pushed_path(*home_directory, ".config");
    push_path(directory, "user-dirs.dirs");
    return find_user_dir(read_file_or_empty(directory), wanted, *home_directory);
}

// Tries the lib directory next to the executable's directory, then the APPDIR tree, then the
// system lib directory; e.g. APPDIR "/tmp/app" with product "My App" gives "/tmp/app/usr/lib/My
// App".
std::optional<std::string> DirectoryResolver::resource_directory() const
{
    auto executable = m_environment.executable_path();
    if (!executable)
        return std::nullopt;
    auto directory = parent_text(*executable);
    if (!directory)
        return std::nullopt;
    std::string installed = pushed_path(*directory, "../lib/" + m_context.product_name);
    struct stat status {};
    // stat only tests that the installed directory exists; if canonicalising it fails the code
    // falls through to the APPDIR and system fallbacks.
    if (::stat(installed.c_str(), &status) == 0) {
        if (auto canonical = canonical_path(installed))
            return canonical;
    }
    if (m_context.launch.appdir)
        return *m_context.launch.appdir + "/usr/lib/" + m_context.product_name;
    return "/usr/lib/" + m_context.product_name;
}

std::optional<std::string> DirectoryResolver::base(DirectoryCode code) const
{
    // Appends the application identifier only when a base was found; none passes through
    // unchanged.
    auto with_identifier = [this](std::optional<std::string> base) {
        if (base)
            push_path(*base, m_context.app_identifier);
        return base;
    };
    switch (code) {
    case DirectoryCode::Audio:
        return user_directory("MUSIC");
    case DirectoryCode::Cache:
        return variable_or_home("XDG_CACHE_HOME", ".cache");
    case DirectoryCode::Config:
        return variable_or_home("XDG_CONFIG_HOME", ".config");
    case DirectoryCode::Data:
    // Data and LocalData share one rule and give the same path.
    case DirectoryCode::LocalData:
        return variable_or_home("XDG_DATA_HOME", ".local/share");
    case DirectoryCode::Document:
        return user_directory("DOCUMENTS");
    case DirectoryCode::Download:
        return user_directory("DOWNLOAD");
    case DirectoryCode::Picture:
        return user_directory("PICTURES");
    case DirectoryCode::Public:
        return user_directory("PUBLICSHARE");
    case DirectoryCode::Video:
        return user_directory("VIDEOS");
    case DirectoryCode::Resource:
        return resource_directory();
    case DirectoryCode::Temp:
        // Any set TMPDIR is returned as is, relative values included; only an unset variable
        // yields "/tmp".
        return m_environment.variable("TMPDIR").value_or("/tmp");
    case DirectoryCode::AppConfig:
        // App* codes recurse into base for their generic code and then add the identifier, so they
        // fail whenever the generic code fails.
        return with_identifier(base(DirectoryCode::Config));
    case DirectoryCode::AppData:
        return with_identifier(base(DirectoryCode::Data));
    case DirectoryCode::AppLocalData:
        return with_identifier(base(DirectoryCode::LocalData));
    case DirectoryCode::AppCache:
        return with_identifier(base(DirectoryCode::Cache));
    case DirectoryCode::AppLog: {
        // AppLog lives under the identifier inside LocalData, with "logs" pushed after the
        // identifier.
        auto logs = with_identifier(base(DirectoryCode::LocalData));
        if (logs)
            push_path(*logs, "logs");
        return logs;
    }
    case DirectoryCode::Desktop:
        return user_directory("DESKTOP");
    case DirectoryCode::Executable:
        return variable_or_home("XDG_BIN_HOME", ".local/bin");
    case DirectoryCode::Font: {
        // Font uses the Data base without the application identifier.
        auto fonts = base(DirectoryCode::Data);
        if (fonts)
            push_path(*fonts, "fonts");
        return fonts;
    }
    case DirectoryCode::Home:
        return home();
    case DirectoryCode::Runtime: {
        // Runtime has no fallback: only an absolute XDG_RUNTIME_DIR gives a directory.
        auto runtime = m_environment.variable("XDG_RUNTIME_DIR");
        if (is_absolute_text(runtime))
            return runtime;
        return std::nullopt;
    }
    case DirectoryCode::Template:
        return user_directory("TEMPLATES");
    }
    // Reached only for a DirectoryCode value outside the listed enumerators.
    return std::nullopt;
}

std::string resource_relative_path(std::string_view path)
{
    std::string relative;
    // Each component becomes at most one pushed piece, so "../x" yields "_up_" then "x" and a
    // leading root yields "_root_"; "." components add nothing.
    for (const PathComponent& component : path_components(path)) {
        switch (component.kind) {
        case ComponentKind::Root:
            push_path(relative, "_root_");
            break;
        case ComponentKind::Parent:
            push_path(relative, "_up_");
            break;
        case ComponentKind::CurrentDir:
            break;
        case ComponentKind::Normal:
            push_path(relative, component.text);
            break;
        }
    }
    return relative;
}

Result<std::string> DirectoryResolver::resolve(DirectoryCode code, std::optional<std::string_view> path) const
{
    auto directory = base(code);
    if (!directory)
        return fail(std::string(UNKNOWN_PATH));
    // Only Resource paths are rewritten; for every other code the path is pushed as given.
    if (path) {
        if (code == DirectoryCode::Resource)
            push_path(*directory, resource_relative_path(*path));
        else
            push_path(*directory, *path);
    }
    // The final path is refused when it is not valid UTF-8.
    return utf8_path(std::move(*directory));
}

Result<std::string> resolve_directory(DirectoryCode code, std::optional<std::string_view> path,
    const DirectoryContext& context, const Environment& environment)
{
    // A temporary resolver copies the context for this single call.
    return DirectoryResolver(context, environment).resolve(code, path);
}

} // namespace selvarine::native

namespace selvarine::bridge {

std::expected<native::DirectoryCode, std::string> FromJson<native::DirectoryCode>::convert(const Json& value)
{
    // Number conversion errors pass through unchanged; only an in-range uint16 reaches the code
    // check.
    auto number = FromJson<std::uint16_t>::convert(value);
    if (!number)
        return std::unexpected(std::move(number.error()));
    if (auto code = native::directory_code(*number))
        return *code;
    // For 0 this builds "invalid value: 0, expected one of: 1, 2, ..., 23", listing every valid
    // code.
    std::string reason = "invalid value: " + std::to_string(*number) + ", expected one of: ";
    for (std::uint16_t n = 1; n <= native::LAST_DIRECTORY_CODE; ++n) {
        if (n > 1)
            reason += ", ";
        reason += std::to_string(n);
    }
    return std::unexpected(std::move(reason));
}

} // namespace selvarine::bridge
