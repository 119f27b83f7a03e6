/*
 * Stores what pages hold by number and charges its size against a limit per table. ResourceTables
 * finds or makes the table for a label, and the ResourceTable then adds, looks up and removes
 * under its own lock. The map lock and a table's lock are not held together: a table is taken out
 * of its map first and emptied afterwards. Shared pointers let a call go on using a table or
 * resource that was dropped meanwhile.
 */
#include "bridge/resource_table.h"

#include <sys/random.h>

#include "bridge/wire.h"

namespace mervo::bridge {

// Without this the node, which others may keep alive, would go on calling observers whose resource
// is gone.
MenuResource::~MenuResource() {
  for (menu::ObserverId id : observers_) node->remove_observer(id);
}

void MenuResource::observe(menu::ItemObserver observer) {
  // The node is called before the lock is taken, so the lock covers the list alone.
  const menu::ObserverId id = node->add_observer(std::move(observer));
  std::lock_guard lock(mutex_);
  observers_.push_back(id);
}

std::size_t MenuResource::bytes() const {
  std::size_t total = node->id().size() + node->text().size();
  if (const std::optional<menu::Icon> icon = node->icon()) {
    // An image icon is charged for its pixels, a named one only for the length of its name.
    if (const auto* image = std::get_if<RgbaImage>(&*icon)) {
      total += image->rgba.size();
    } else {
      total += std::get<menu::NamedIcon>(*icon).name.size();
    }
  }
  if (const std::optional<menu::AboutRecord> about = node->about()) {
    for (const auto* text :
         {&about->name, &about->version, &about->short_version, &about->comments, &about->copyright,
          &about->license, &about->website, &about->website_label, &about->credits}) {
      if (*text) total += (*text)->size();
    }
    for (const std::string& author : about->authors) total += author.size();
    if (about->icon) total += about->icon->rgba.size();
  }
  return total;
}

ResourceId random_resource_id() {
  ResourceId value = 0;
  std::size_t filled = 0;
  // Fills the number's own bytes in place; any bit pattern is a valid id, zero included.
  auto* bytes = reinterpret_cast<std::uint8_t*>(&value);
  while (filled < sizeof value) {
    const ssize_t got = getrandom(bytes + filled, sizeof value - filled, 0);
    if (got > 0) filled += static_cast<std::size_t>(got);
  }
  return value;
}

Error invalid_resource_id(ResourceId id) {
  return Error{"The resource id " + std::to_string(id) + " is invalid."};
}

Error resource_limit_error(std::size_t count, std::size_t bytes) {
  return Error{"too many resources: a page may hold at most " + std::to_string(wire::kMaxPageResources) +
               " resources of " + std::to_string(wire::kMaxPageResourceBytes) + " bytes in all (it holds " +
               std::to_string(count) + " of " + std::to_string(bytes) + " bytes)"};
}

Result<ResourceId> ResourceTable::add(std::shared_ptr<Resource> resource) {
  // Measured once, before locking, and kept with the entry. Removal subtracts this same figure, so
  // the total stays right even if the resource's size has changed since.
  const std::size_t charged = resource->bytes();
  std::lock_guard lock(mutex_);
  // bytes_ never exceeds the limit, so the subtraction cannot wrap, whereas adding charged to
  // bytes_ might. With a limit of 100 and 70 held, 30 more fit and 31 do not.
  if (resources_.size() >= wire::kMaxPageResources || charged > wire::kMaxPageResourceBytes - bytes_) {
    return resource_limit_error(resources_.size(), bytes_);
  }
  // Draws until the id is free in this table; another table may use the same number. An id source
  // must therefore give an unused id sooner or later.
  ResourceId id = ids_();
  while (resources_.contains(id)) id = ids_();
  resources_.emplace(id, Held{std::move(resource), charged});
  bytes_ += charged;
  return id;
}

std::shared_ptr<Resource> ResourceTable::get(ResourceId id) const {
  std::lock_guard lock(mutex_);
  const auto found = resources_.find(id);
  return found == resources_.end() ? nullptr : found->second.resource;
}

std::shared_ptr<Resource> ResourceTable::take(ResourceId id) {
  // If this is the last owner, the resource's destructor runs at the caller, not under the table's
  // lock.
  std::shared_ptr<Resource> taken;  // released outside the lock
  {
    std::lock_guard lock(mutex_);
    const auto found = resources_.find(id);
    if (found == resources_.end()) return nullptr;
    taken = std::move(found->second.resource);
    bytes_ -= found->second.charged;
    resources_.erase(found);
  }
  return taken;
}

Status ResourceTable::recharge(ResourceId id, std::size_t bytes) {
  std::lock_guard lock(mutex_);
  const auto found = resources_.find(id);
  if (found == resources_.end()) return invalid_resource_id(id);
  // The old charge is taken off before the check, as the new one replaces it. With a limit of 100
  // and 70 held, 20 of them by this resource, others is 50 and the resource may grow to 50.
  const std::size_t others = bytes_ - found->second.charged;
  if (bytes > wire::kMaxPageResourceBytes - others) return resource_limit_error(resources_.size(), bytes_);
  bytes_ = others + bytes;
  found->second.charged = bytes;
  return {};
}

void ResourceTable::clear() {
  // Declared before the lock and so destroyed after it: locals go in reverse order. Swapping the
  // two lines would run the resources' destructors with the mutex held.
  std::map<ResourceId, Held> released;  // released outside the lock
  std::lock_guard lock(mutex_);
  released.swap(resources_);
  bytes_ = 0;
}

std::size_t ResourceTable::size() const {
  std::lock_guard lock(mutex_);
  return resources_.size();
}

std::size_t ResourceTable::bytes() const {
  std::lock_guard lock(mutex_);
  return bytes_;
}

// The predicate runs under the lock, which is not recursive, so it must not call back into this
// table.
std::optional<ResourceId> ResourceTable::find(const std::function<bool(const Resource&)>& matches) const {
  std::lock_guard lock(mutex_);
  for (const auto& [id, held] : resources_) {
    if (matches(*held.resource)) return id;
  }
  return std::nullopt;
}

std::shared_ptr<ResourceTable> ResourceTables::table_in(Tables& tables, std::string_view label) {
  std::lock_guard lock(mutex_);
  auto found = tables.find(label);
  if (found == tables.end()) {
    // Lookup and insertion share one lock, so two callers with a new label get the same table.
    found = tables.emplace(std::string(label), std::make_shared<ResourceTable>(ids_)).first;
  }
  return found->second;
}

// Unlike table_in, makes no table for an unknown label, so a failed close leaves no empty one
// behind.
std::shared_ptr<ResourceTable> ResourceTables::existing_in(Tables& tables, std::string_view label) {
  std::lock_guard lock(mutex_);
  const auto found = tables.find(label);
  return found == tables.end() ? nullptr : found->second;
}

std::shared_ptr<ResourceTable> ResourceTables::webview(std::string_view label) {
  return table_in(webviews_, label);
}
std::shared_ptr<ResourceTable> ResourceTables::window(std::string_view label) {
  return table_in(windows_, label);
}

void ResourceTables::drop_in(Tables& tables, std::string_view label) {
  std::shared_ptr<ResourceTable> dropped;
  {
    std::lock_guard lock(mutex_);
    if (auto found = tables.find(label); found != tables.end()) {
      dropped = std::move(found->second);
      tables.erase(found);
    }
  }
  // Dropping the map's pointer alone would not release the resources while a call still holds the
  // table, so it is emptied explicitly.
  if (dropped) dropped->clear();
}

void ResourceTables::drop_webview(std::string_view label) { drop_in(webviews_, label); }
void ResourceTables::drop_window(std::string_view label) { drop_in(windows_, label); }

Status ResourceTables::close(std::string_view webview_label, std::string_view window_label, ResourceId id) {
  // Ids are unique only within a table, so the order decides: if the web view and the window both
  // hold this id, only the web view's resource is closed. The list's pointers keep both tables
  // alive during the loop.
  for (const auto& table : {existing_in(webviews_, webview_label), existing_in(windows_, window_label)}) {
    if (table && table->take(id)) return {};
  }
  if (app_.take(id)) return {};
  return invalid_resource_id(id);
}

}  // namespace mervo::bridge
