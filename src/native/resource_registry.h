#pragma once
// Registries of the native objects that pages create, addressed by random 32-bit ids.

#include "base/result.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace selvarine::native {

using ResourceId = std::uint32_t;

// Anything a registry holds. The registry keeps one shared reference; other holders
// (a menu containing an item, a window showing a menu) keep the object alive after close.
class NativeResource {
public:
    virtual ~NativeResource() = default;
    // The concrete kind that lookups demand ("Image", "MenuItem", ...).
    virtual std::string_view kind() const = 0;
    // Called when a page closes the resource id, after the registry dropped the entry
    // and released its lock. Not called by clear(). Default: nothing beyond the release.
    virtual void close() { }
};

// "The resource id {rid} is invalid."
Error bad_resource_id(ResourceId id);

// One table of resources. Every operation holds the registry's mutex for one lookup,
// insert or removal only; no callback runs under it.
class ResourceRegistry {
public:
    using IdSource = std::function<ResourceId()>;

    // Ids come from the operating system's random source.
    ResourceRegistry();
    // For tests: ids drawn from `ids` instead.
    explicit ResourceRegistry(IdSource ids);

    ResourceRegistry(const ResourceRegistry&) = delete;
    ResourceRegistry& operator=(const ResourceRegistry&) = delete;

    // Stores the object under a fresh random id (redrawn while taken).
    ResourceId add(std::shared_ptr<NativeResource> resource);

    // The object under `id` if its kind is `kind` (and its type is T); otherwise
    // BadResourceId.
    template<typename T = NativeResource>
    Result<std::shared_ptr<T>> get(ResourceId id, std::string_view kind) const
    {
        auto resource = find(id, kind);
        if (!resource)
            return std::unexpected(bad_resource_id(id));
        auto typed = std::dynamic_pointer_cast<T>(std::move(resource));
        if (!typed)
            return std::unexpected(bad_resource_id(id));
        return typed;
    }

    // Removes the entry and calls the object's close(); BadResourceId when absent.
    Result<> close(ResourceId id);
    // Drops every entry without calling close().
    void clear();

    std::size_t size() const;
    bool contains(ResourceId id) const;

private:
    std::shared_ptr<NativeResource> find(ResourceId id, std::string_view kind) const;

    IdSource m_ids;
    mutable std::mutex m_lock;
    std::map<ResourceId, std::shared_ptr<NativeResource>> m_resources;
};

// The host's registries: one for the application, one per window label and one per
// web-view label. Lookups return shared references, so callers never hold the
// holder's lock while they use a registry. Thread-safe.
class ResourceRegistries {
public:
    ResourceRegistries();
    // For tests: every registry draws its ids from `ids`.
    explicit ResourceRegistries(ResourceRegistry::IdSource ids);

    std::shared_ptr<ResourceRegistry> application() const { return m_application; }

    // The registry of that label, or nullptr when none was created.
    std::shared_ptr<ResourceRegistry> window(std::string_view label) const;
    std::shared_ptr<ResourceRegistry> webview(std::string_view label) const;

    // Creates the label's registry, or returns the existing one.
    std::shared_ptr<ResourceRegistry> create_window(std::string_view label);
    std::shared_ptr<ResourceRegistry> create_webview(std::string_view label);

    // Forgets the label's registry; its entries are released when the last reference
    // goes, without calling close().
    void remove_window(std::string_view label);
    void remove_webview(std::string_view label);

    // Exit order: the application registry, then every window's, then every web view's,
    // each emptied with clear().
    void clear_all();

private:
    using Table = std::map<std::string, std::shared_ptr<ResourceRegistry>, std::less<>>;

    std::shared_ptr<ResourceRegistry> make_registry() const;
    std::shared_ptr<ResourceRegistry> lookup(const Table& table, std::string_view label) const;
    std::shared_ptr<ResourceRegistry> create(Table& table, std::string_view label);
    void remove(Table& table, std::string_view label);
    std::vector<std::shared_ptr<ResourceRegistry>> snapshot(const Table& table) const;

    ResourceRegistry::IdSource m_ids; // empty: the OS random source
    std::shared_ptr<ResourceRegistry> m_application;
    mutable std::mutex m_lock; // guards the two tables, never held with a registry's lock
    Table m_windows;
    Table m_webviews;
};

} // namespace selvarine::native
