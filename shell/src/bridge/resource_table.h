#pragma once
// Resources that pages hold by number: images and native menus. Each web
// view, each window and the application own one table; a resource lives
// until a page closes it or its owner goes away. A web view's table holds
// what its document made and is emptied when that document goes. Every
// table holds at most wire::kMaxPageResources resources of at most
// wire::kMaxPageResourceBytes in all.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/rgba_image.h"
#include "menu/menu_model.h"

namespace mervo::bridge {

using ResourceId = std::uint32_t;

class Resource {
 public:
  virtual ~Resource() = default;
  // The bytes of page data it holds, charged to its table.
  virtual std::size_t bytes() const = 0;
};

struct ImageResource final : Resource {
  explicit ImageResource(RgbaImage image) : image(std::move(image)) {}
  std::size_t bytes() const override { return image.rgba.size(); }
  const RgbaImage image;
};

// A menu, submenu or item; its kind is the node's. What the resource
// observes on the node (the page's channel that hears the item chosen)
// goes with it.
struct MenuResource final : Resource {
  explicit MenuResource(menu::MenuNodePtr node) : node(std::move(node)) {}
  ~MenuResource() override;
  MenuResource(const MenuResource&) = delete;
  MenuResource& operator=(const MenuResource&) = delete;

  // Tells observer each time the node is chosen, while this resource lives.
  void observe(menu::ItemObserver observer);
  // The node's own texts and pixels, without its children (each child
  // a page made is a resource of its own).
  std::size_t bytes() const override;

  const menu::MenuNodePtr node;

 private:
  std::mutex mutex_;
  std::vector<menu::ObserverId> observers_;
};

// Draws a fresh random id; the operating system's random source unless a
// test gives its own.
using ResourceIdSource = std::function<ResourceId()>;
ResourceId random_resource_id();

// "The resource id " + id + " is invalid."
Error invalid_resource_id(ResourceId id);

// The failure of a call that would hold more than a table may.
Error resource_limit_error(std::size_t count, std::size_t bytes);

// One owner's resources, behind its own lock (held only for the lookup,
// insertion or removal).
class ResourceTable {
 public:
  explicit ResourceTable(ResourceIdSource ids = random_resource_id) : ids_(std::move(ids)) {}

  // Adds the resource under an id not used in this table and answers it;
  // fails, adding nothing, when the table would then hold more resources
  // or bytes than it may.
  Result<ResourceId> add(std::shared_ptr<Resource> resource);
  std::shared_ptr<Resource> get(ResourceId id) const;
  // Removes and answers the resource, or null when the id is not here.
  std::shared_ptr<Resource> take(ResourceId id);
  // The resource under id is about to hold bytes instead of what it was
  // charged; fails, charging nothing, when that is more than the table
  // may hold (or the id is not here).
  Status recharge(ResourceId id, std::size_t bytes);
  // Releases every resource; a call still holding the table finds it empty.
  void clear();
  std::size_t size() const;
  // The bytes charged for what the table holds.
  std::size_t bytes() const;
  // The id of the first resource (by id) that matches, if any.
  std::optional<ResourceId> find(const std::function<bool(const Resource&)>& matches) const;

  // The resource under id when it is a T.
  template <typename T>
  std::shared_ptr<T> get_as(ResourceId id) const {
    return std::dynamic_pointer_cast<T>(get(id));
  }

 private:
  struct Held {
    std::shared_ptr<Resource> resource;
    std::size_t charged = 0;
  };

  ResourceIdSource ids_;
  mutable std::mutex mutex_;
  std::map<ResourceId, Held> resources_;
  std::size_t bytes_ = 0;
};

// Every table of the application: one per web view and per window (by
// label, made on first use) and the application's own.
class ResourceTables {
 public:
  explicit ResourceTables(ResourceIdSource ids = random_resource_id) : ids_(std::move(ids)), app_(ids_) {}

  std::shared_ptr<ResourceTable> webview(std::string_view label);
  std::shared_ptr<ResourceTable> window(std::string_view label);
  ResourceTable& app() { return app_; }

  // The owner went away, or the web view's document did; its resources
  // are released (menus on screen stay there, held by whoever shows them:
  // the application menu and window menus).
  void drop_webview(std::string_view label);
  void drop_window(std::string_view label);

  // Removes id from the web view's table, else from its window's, else
  // from the application's; fails with the invalid-id text when none held it.
  Status close(std::string_view webview_label, std::string_view window_label, ResourceId id);

 private:
  using Tables = std::map<std::string, std::shared_ptr<ResourceTable>, std::less<>>;
  std::shared_ptr<ResourceTable> table_in(Tables& tables, std::string_view label);
  std::shared_ptr<ResourceTable> existing_in(Tables& tables, std::string_view label);
  // Takes the table out of tables and empties it, for whoever still holds it.
  void drop_in(Tables& tables, std::string_view label);

  ResourceIdSource ids_;
  std::mutex mutex_;  // guards the two maps, not the tables in them
  Tables webviews_;
  Tables windows_;
  ResourceTable app_;
};

}  // namespace mervo::bridge
