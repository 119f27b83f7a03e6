/*
 * Lets a page keep raw RGBA images on the shell's side and refer to them by resource id. "new"
 * stores the pixels in the calling web view's table and answers the id; "rgba" and "size" resolve
 * that id through caller_image and read the image back. The resources group's "close" works on the
 * same ids when both groups are given the same tables.
 */
#include "bridge/commands/image_commands.h"

#include <string>

namespace mervo::bridge {

// The label comes from the call itself and not from its arguments, so a page cannot choose another
// web view's table by what it sends.
std::shared_ptr<ResourceTable> caller_table(ResourceTables& resources, const Invocation& invocation) {
  return resources.webview(invocation.call().webview_label);
}

namespace {

Result<std::shared_ptr<ImageResource>> caller_image(ResourceTables& resources, Invocation& invocation) {
  auto rid = invocation.arguments().required<ResourceId>("rid");
  if (!rid) return rid.error();
  // An empty result from the typed lookup becomes the invalid-id error, so callers can use the
  // returned pointer without a further test.
  auto image = caller_table(resources, invocation)->get_as<ImageResource>(*rid);
  if (!image) return invalid_resource_id(*rid);
  return image;
}

}  // namespace

void add_image_commands(Plugin& plugin, const std::shared_ptr<ResourceTables>& resources) {
  plugin
      .add("new", Execution::sync,
           [resources](Invocation& invocation) {
             const Arguments arguments = invocation.arguments();
             auto rgba = arguments.required<std::vector<std::uint8_t>>("rgba");
             if (!rgba) return PageCallReply::failure(rgba.error().message);
             auto width = arguments.required<std::uint32_t>("width");
             if (!width) return PageCallReply::failure(width.error().message);
             auto height = arguments.required<std::uint32_t>("height");
             if (!height) return PageCallReply::failure(height.error().message);
             // The byte count is left unchecked against the size: pages may
             // hand over any buffer, and only drawing it reads the pixels.
             auto image = std::make_shared<ImageResource>(RgbaImage{std::move(*rgba), *width, *height});
             // The table may refuse the image. The pointer has been moved into the call, so
             // nothing here keeps the pixels after a refusal.
             auto rid = caller_table(*resources, invocation)->add(std::move(image));
             if (!rid) return PageCallReply::failure(rid.error().message);
             return PageCallReply::success(*rid);
           })
      .add("from_bytes", Execution::sync,
           [](Invocation&) { return PageCallReply::failure(kImageFromBytesRefusal); })
      .add("from_path", Execution::sync,
           [](Invocation&) { return PageCallReply::failure(kImageFromPathRefusal); })
      .add("rgba", Execution::sync,
           [resources](Invocation& invocation) {
             auto image = caller_image(*resources, invocation);
             if (!image) return PageCallReply::failure(image.error().message);
             // The bytes are answered as they were stored, so a buffer that does not match width
             // times height comes back unchanged.
             return PageCallReply::success((*image)->image.rgba);
           })
      .add("size", Execution::sync, [resources](Invocation& invocation) {
        auto image = caller_image(*resources, invocation);
        if (!image) return PageCallReply::failure(image.error().message);
        const RgbaImage& pixels = (*image)->image;
        // The JSON can be put together by hand because both values are unsigned integers and need
        // no escaping: 32 by 16 gives {"width":32,"height":16}.
        return PageCallReply::success_text("{\"width\":" + std::to_string(pixels.width) +
                                           ",\"height\":" + std::to_string(pixels.height) + "}");
      });
}

void add_resources_commands(Plugin& plugin, const std::shared_ptr<ResourceTables>& resources) {
  plugin.add("close", Execution::sync, [resources](Invocation& invocation) {
    auto rid = invocation.arguments().required<ResourceId>("rid");
    if (!rid) return PageCallReply::failure(rid.error().message);
    const PageCall& call = invocation.call();
    // Both labels are passed on, whereas the image commands look only in the web view's table.
    if (Status closed = resources->close(call.webview_label, call.window_label, *rid); !closed) {
      return PageCallReply::failure(closed.error().message);
    }
    return PageCallReply::success(nullptr);
  });
}

}  // namespace mervo::bridge
