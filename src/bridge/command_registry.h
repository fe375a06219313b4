#pragma once
// The ordered command groups. Filled while the host is built, read-only afterwards.

#include "bridge/command_group.h"

#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace selvarine::bridge {

class CommandRegistry {
public:
    // Appends `group` after those already registered. Not thread-safe: register every
    // group before the first dispatch.
    CommandGroup& add(std::unique_ptr<CommandGroup> group);

    // The first group named `name`, or nullptr.
    CommandGroup* find(std::string_view name) const;

    std::span<const std::unique_ptr<CommandGroup>> groups() const { return m_groups; }

private:
    std::vector<std::unique_ptr<CommandGroup>> m_groups;
};

} // namespace selvarine::bridge
