#pragma once
// The "resources" and "image" command groups. Both answer at once on the calling
// thread and keep no state beyond the host's registries, which must outlive them.

#include "bridge/command_group.h"
#include "native/resource_registry.h"

namespace selvarine::native {

// close: releases an id from the calling web view's registry, else its window's, else
// the application's, locking one registry at a time.
class ResourcesGroup final : public bridge::CommandGroup {
public:
    explicit ResourcesGroup(ResourceRegistries& registries)
        : m_registries(registries)
    {
    }

    std::string_view name() const override { return "resources"; }
    bool handle(bridge::CommandCall& call) override;

private:
    ResourceRegistries& m_registries;
};

// new, from_bytes, from_path, rgba, size: raw RGBA images in the calling web view's
// registry. This build decodes no image file format.
class ImageGroup final : public bridge::CommandGroup {
public:
    explicit ImageGroup(ResourceRegistries& registries)
        : m_registries(registries)
    {
    }

    std::string_view name() const override { return "image"; }
    bool handle(bridge::CommandCall& call) override;

private:
    ResourceRegistries& m_registries;
};

inline constexpr std::string_view FROM_BYTES_UNSUPPORTED
    = "from_bytes is only supported if the `image-ico` or `image-png` build options are enabled";
inline constexpr std::string_view FROM_PATH_UNSUPPORTED
    = "from_path is only supported if the `image-ico` or `image-png` build options are enabled";

} // namespace selvarine::native
