#pragma once
// The "path" command group: path manipulation and base-directory resolution. Every
// command answers at once on the calling thread.

#include "bridge/command_group.h"
#include "native/base_directory.h"

#include <string>

namespace selvarine::native {

class PathGroup final : public bridge::CommandGroup {
public:
    // `app_identifier` names the App* directories; `product_name` the resource directory.
    PathGroup(std::string app_identifier, std::string product_name, LaunchEnvironment launch,
        const Environment& environment = system_environment());

    std::string_view name() const override { return "path"; }
    bool handle(bridge::CommandCall& call) override;
    // Defines window.__ORVAN_INTERNALS__.plugins.path = {sep, delimiter}.
    std::string_view page_script() const override;

private:
    DirectoryResolver m_resolver;
};

} // namespace selvarine::native
