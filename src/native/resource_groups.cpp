/*
 * Answers two command groups against the host's per-label resource registries. Each handle returns
 * false for a command it does not know and true once it has answered or rejected the call.
 * Arguments are read in order, so the first missing or mistyped one becomes the rejection. Images
 * live only in the calling web view's registry, while close searches the web view's registry, then
 * the window's, then the application's for the id.
 */
#include "native/resource_groups.h"

#include "bridge/argument_reader.h"
#include "native/image.h"

namespace selvarine::native {

namespace {

using bridge::ArgumentReader;

constexpr std::string_view WEBVIEW_NOT_FOUND = "webview not found";

Result<std::shared_ptr<RgbaImage>> caller_image(const ResourceRegistries& registries,
    const bridge::CommandCall& call, ResourceId rid)
{
    auto registry = registries.webview(call.caller.webview_label);
    // A missing web-view registry is reported as a bad resource id here, not as "webview not
    // found"; get reports an absent id or a resource of another kind the same way.
    if (!registry)
        return std::unexpected(bad_resource_id(rid));
    return registry->get<RgbaImage>(rid, RgbaImage::KIND);
}

} // namespace

bool ResourcesGroup::handle(bridge::CommandCall& call)
{
    if (call.invocation.command != "close")
        return false;
    ArgumentReader args(call.invocation.command, call.invocation.body);
    auto rid = args.required<ResourceId>("rid");
    if (!rid) {
        call.responder.reject(rid.error());
        return true;
    }
    // One registry at a time: each lookup hands back a shared reference and the close
    // below takes only that registry's lock.
    std::shared_ptr<ResourceRegistry> scopes[] = {
        m_registries.webview(call.caller.webview_label),
        m_registries.window(call.caller.window_label),
        m_registries.application(),
    };
    for (const auto& registry : scopes) {
        // close returns an error for an id that registry does not hold, so the first registry that
        // holds it wins and later ones are not touched; an id absent from all three is rejected.
        if (registry && registry->close(*rid)) {
            call.responder.answer_json(OrderedJson(nullptr));
            return true;
        }
    }
    call.responder.reject(bad_resource_id(*rid));
    return true;
}

bool ImageGroup::handle(bridge::CommandCall& call)
{
    const std::string& command = call.invocation.command;
    ArgumentReader args(command, call.invocation.body);
    if (command == "from_bytes") {
        call.responder.reject(FROM_BYTES_UNSUPPORTED);
        return true;
    }
    if (command == "from_path") {
        call.responder.reject(FROM_PATH_UNSUPPORTED);
        return true;
    }
    if (command == "new") {
        auto rgba = args.required<Bytes>("rgba");
        if (!rgba) {
            call.responder.reject(rgba.error());
            return true;
        }
        auto width = args.required<std::uint32_t>("width");
        if (!width) {
            call.responder.reject(width.error());
            return true;
        }
        auto height = args.required<std::uint32_t>("height");
        if (!height) {
            call.responder.reject(height.error());
            return true;
        }
        auto registry = m_registries.webview(call.caller.webview_label);
        if (!registry) {
            call.responder.reject(WEBVIEW_NOT_FOUND);
            return true;
        }
        // The id goes into the caller's web-view registry, so only calls from that web-view label
        // find it again through rgba or size.
        ResourceId rid = registry->add(std::make_shared<RgbaImage>(std::move(*rgba), *width, *height));
        call.responder.answer_json(OrderedJson(rid));
        return true;
    }
    if (command == "rgba" || command == "size") {
        auto rid = args.required<ResourceId>("rid");
        if (!rid) {
            call.responder.reject(rid.error());
            return true;
        }
        auto image = caller_image(m_registries, call, *rid);
        if (!image) {
            call.responder.reject(image.error());
            return true;
        }
        if (command == "rgba") {
            // The pixel bytes are answered as ready JSON array text rather than built through
            // OrderedJson.
            call.responder.answer_json_text(bytes_as_json_array((*image)->rgba()));
        } else {
            OrderedJson size = OrderedJson::object();
            size["width"] = (*image)->width();
            size["height"] = (*image)->height();
            call.responder.answer_json(size);
        }
        return true;
    }
    return false;
}

} // namespace selvarine::native
