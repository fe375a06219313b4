/*
 * Keeps command groups in registration order. find scans them linearly and returns the first whose
 * name matches, so a later group with a duplicate name is never found.
 */
#include "bridge/command_registry.h"

namespace selvarine::bridge {

CommandGroup& CommandRegistry::add(std::unique_ptr<CommandGroup> group)
{
    m_groups.push_back(std::move(group));
    return *m_groups.back();
}

CommandGroup* CommandRegistry::find(std::string_view name) const
{
    for (const auto& group : m_groups)
        if (group->name() == name)
            return group.get();
    return nullptr;
}

} // namespace selvarine::bridge
