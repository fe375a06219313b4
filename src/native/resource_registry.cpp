/*
 * Keeps the native objects that pages create in mutex-guarded maps from random ids to shared
 * references, and groups those maps into one application registry plus one per window label and
 * one per web-view label. Each operation holds a lock only for the map access and moves removed
 * objects out first. Their destructors and close() therefore run unlocked and may call back into a
 * registry. The holder's lock and a registry's lock are never held together: lookups hand back
 * shared references, and clear_all works on copied lists.
 */
#include "native/resource_registry.h"

#include "base/os_random.h"

namespace selvarine::native {

Error bad_resource_id(ResourceId id)
{
    return Error { "The resource id " + std::to_string(id) + " is invalid." };
}

ResourceRegistry::ResourceRegistry()
    : m_ids(&os_random_u32)
{
}

// An empty IdSource, which ResourceRegistries passes by default, falls back to the system random
// source.
ResourceRegistry::ResourceRegistry(IdSource ids)
    : m_ids(ids ? std::move(ids) : IdSource(&os_random_u32))
{
}

ResourceId ResourceRegistry::add(std::shared_ptr<NativeResource> resource)
{
    std::lock_guard guard(m_lock);
    // Drawing under the lock means two concurrent adds cannot both claim the same free id.
    ResourceId id = m_ids();
    while (m_resources.contains(id))
        id = m_ids();
    m_resources.emplace(id, std::move(resource));
    return id;
}

std::shared_ptr<NativeResource> ResourceRegistry::find(ResourceId id, std::string_view kind) const
{
    std::lock_guard guard(m_lock);
    auto entry = m_resources.find(id);
    // A wrong kind looks exactly like a missing id, so get reports both as a bad resource id.
    if (entry == m_resources.end() || entry->second->kind() != kind)
        return nullptr;
    return entry->second;
}

Result<> ResourceRegistry::close(ResourceId id)
{
    std::shared_ptr<NativeResource> resource;
    {
        std::lock_guard guard(m_lock);
        auto entry = m_resources.find(id);
        if (entry == m_resources.end())
            return std::unexpected(bad_resource_id(id));
        resource = std::move(entry->second);
        m_resources.erase(entry);
    }
    // close runs after the lock is released, so the object's close can reach back into this
    // registry without deadlocking on the non-recursive mutex.
    resource->close();
    return {};
}

void ResourceRegistry::clear()
{
    std::map<ResourceId, std::shared_ptr<NativeResource>> dropped;
    {
        std::lock_guard guard(m_lock);
        dropped.swap(m_resources);
    }
    // The objects are released here, outside the lock.
}

std::size_t ResourceRegistry::size() const
{
    std::lock_guard guard(m_lock);
    return m_resources.size();
}

bool ResourceRegistry::contains(ResourceId id) const
{
    std::lock_guard guard(m_lock);
    return m_resources.contains(id);
}

ResourceRegistries::ResourceRegistries()
    : ResourceRegistries(ResourceRegistry::IdSource {})
{
}

// m_ids is declared before m_application, so it is already set when make_registry copies it.
ResourceRegistries::ResourceRegistries(ResourceRegistry::IdSource ids)
    : m_ids(std::move(ids))
    , m_application(make_registry())
{
}

std::shared_ptr<ResourceRegistry> ResourceRegistries::make_registry() const
{
    return std::make_shared<ResourceRegistry>(m_ids);
}

std::shared_ptr<ResourceRegistry> ResourceRegistries::lookup(const Table& table, std::string_view label) const
{
    std::lock_guard guard(m_lock);
    auto entry = table.find(label);
    return entry == table.end() ? nullptr : entry->second;
}

std::shared_ptr<ResourceRegistry> ResourceRegistries::create(Table& table, std::string_view label)
{
    // Find and insert happen under one lock hold, so two concurrent creates for one label share a
    // single registry.
    std::lock_guard guard(m_lock);
    auto entry = table.find(label);
    if (entry != table.end())
        return entry->second;
    auto registry = make_registry();
    table.emplace(std::string(label), registry);
    return registry;
}

void ResourceRegistries::remove(Table& table, std::string_view label)
{
    std::shared_ptr<ResourceRegistry> removed;
    {
        std::lock_guard guard(m_lock);
        auto entry = table.find(label);
        if (entry == table.end())
            return;
        removed = std::move(entry->second);
        table.erase(entry);
    }
    // The registry (and whatever only it held) goes here, outside the lock.
}

// The copies let clear_all call each registry's clear without holding m_lock.
std::vector<std::shared_ptr<ResourceRegistry>> ResourceRegistries::snapshot(const Table& table) const
{
    std::lock_guard guard(m_lock);
    std::vector<std::shared_ptr<ResourceRegistry>> registries;
    registries.reserve(table.size());
    for (const auto& [label, registry] : table)
        registries.push_back(registry);
    return registries;
}

std::shared_ptr<ResourceRegistry> ResourceRegistries::window(std::string_view label) const
{
    return lookup(m_windows, label);
}

std::shared_ptr<ResourceRegistry> ResourceRegistries::webview(std::string_view label) const
{
    return lookup(m_webviews, label);
}

std::shared_ptr<ResourceRegistry> ResourceRegistries::create_window(std::string_view label)
{
    return create(m_windows, label);
}

std::shared_ptr<ResourceRegistry> ResourceRegistries::create_webview(std::string_view label)
{
    return create(m_webviews, label);
}

void ResourceRegistries::remove_window(std::string_view label)
{
    remove(m_windows, label);
}

void ResourceRegistries::remove_webview(std::string_view label)
{
    remove(m_webviews, label);
}

void ResourceRegistries::clear_all()
{
    m_application->clear();
    for (const auto& registry : snapshot(m_windows))
        registry->clear();
    for (const auto& registry : snapshot(m_webviews))
        registry->clear();
}

} // namespace selvarine::native
