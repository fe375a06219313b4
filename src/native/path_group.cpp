/*
 * Serves the "path" command group: handle dispatches a command name to a small function that reads
 * its arguments through ArgumentReader and calls a path helper. path_answer turns each helper's
 * result into a JSON string answer after a UTF-8 check. resolve_directory goes through the
 * DirectoryResolver built once in the constructor from the identifier, product name and launch
 * environment. Each recognised command either answers or rejects on the call's responder.
 */
#include "native/path_group.h"

#include "native/paths.h"
#include "scripts/path.js.h"

#include <vector>

namespace selvarine::native {

namespace {

using bridge::ArgumentReader;

using Answer = Result<OrderedJson>;

// Helper errors pass through first; a successful path must also be valid UTF-8 before it becomes a
// JSON string.
Answer path_answer(Result<std::string> path)
{
    if (!path)
        return std::unexpected(std::move(path.error()));
    auto checked = utf8_path(std::move(*path));
    if (!checked)
        return std::unexpected(std::move(checked.error()));
    return OrderedJson(std::move(*checked));
}

Answer join(const ArgumentReader& args)
{
    // A missing or mistyped "paths" argument rejects the call with the reader's error.
    auto paths = args.required<std::vector<std::string>>("paths");
    if (!paths)
        return std::unexpected(std::move(paths.error()));
    return path_answer(join_paths(*paths));
}

Answer resolve(const ArgumentReader& args)
{
    auto paths = args.required<std::vector<std::string>>("paths");
    if (!paths)
        return std::unexpected(std::move(paths.error()));
    return path_answer(resolve_paths(*paths));
}

Answer normalize(const ArgumentReader& args)
{
    auto path = args.required<std::string>("path");
    if (!path)
        return std::unexpected(std::move(path.error()));
    return path_answer(normalize_path(*path));
}

Answer dirname(const ArgumentReader& args)
{
    auto path = args.required<std::string>("path");
    if (!path)
        return std::unexpected(std::move(path.error()));
    return path_answer(path_dirname(*path));
}

Answer extname(const ArgumentReader& args)
{
    auto path = args.required<std::string>("path");
    if (!path)
        return std::unexpected(std::move(path.error()));
    return path_answer(path_extname(*path));
}

Answer basename(const ArgumentReader& args)
{
    auto path = args.required<std::string>("path");
    if (!path)
        return std::unexpected(std::move(path.error()));
    // The optional "ext" is read only after "path" succeeds; a failed read rejects, otherwise its
    // value, possibly absent, goes to path_basename.
    auto ext = args.optional<std::string>("ext");
    if (!ext)
        return std::unexpected(std::move(ext.error()));
    return path_answer(path_basename(*path, *ext));
}

Answer is_absolute(const ArgumentReader& args)
{
    auto path = args.required<std::string>("path");
    if (!path)
        return std::unexpected(std::move(path.error()));
    // A boolean answer, so no UTF-8 check is needed.
    return OrderedJson(path_is_absolute(*path));
}

} // namespace

// The resolver keeps a reference to environment, so that object must outlive this group.
PathGroup::PathGroup(std::string app_identifier, std::string product_name, LaunchEnvironment launch,
    const Environment& environment)
    : m_resolver(DirectoryContext { .app_identifier = std::move(app_identifier),
                     .product_name = std::move(product_name),
                     .launch = std::move(launch) },
          environment)
{
}

std::string_view PathGroup::page_script() const
{
    return scripts::path;
}

// Returns false without answering for an unknown command; every known command answers or rejects
// once and returns true.
bool PathGroup::handle(bridge::CommandCall& call)
{
    const std::string& command = call.invocation.command;
    ArgumentReader args(command, call.invocation.body);
    Answer answer;
    if (command == "join") {
        answer = join(args);
    } else if (command == "resolve") {
        answer = resolve(args);
    } else if (command == "normalize") {
        answer = normalize(args);
    } else if (command == "dirname") {
        answer = dirname(args);
    } else if (command == "extname") {
        answer = extname(args);
    } else if (command == "basename") {
        answer = basename(args);
    } else if (command == "is_absolute") {
        answer = is_absolute(args);
    } else if (command == "resolve_directory") {
        auto directory = args.required<DirectoryCode>("directory");
        // "path" is read only when "directory" succeeded, so a bad directory is reported first;
        // the default Result in the other branch is never read.
        auto path = directory ? args.optional<std::string>("path") : Result<std::optional<std::string>> {};
        if (!directory)
            answer = std::unexpected(std::move(directory.error()));
        else if (!path)
            answer = std::unexpected(std::move(path.error()));
        else
            answer = path_answer(m_resolver.resolve(*directory, *path));
    } else {
        return false;
    }
    if (answer)
        call.responder.answer_json(*answer);
    else
        call.responder.reject(answer.error());
    return true;
}

} // namespace selvarine::native
