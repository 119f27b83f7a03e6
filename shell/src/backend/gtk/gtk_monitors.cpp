// Monitors, the pointer, and the conversion of GTK's logical pixels to the
// physical pixels the platform interface reports.

#include "backend/gtk/gtk_internal.h"

namespace mervo::platform::gtk {

// Answers questions about the screens and the pointer in physical pixels, while GDK reports
// logical ones. The queries take the default display and turn each GdkMonitor they look at into a
// MonitorInfo, multiplying its rectangles by that monitor's own scale factor. Without a display
// the monitor queries succeed with an empty answer, but asking for the pointer is an error.
int window_scale(GtkWidget* widget) { return gtk_widget_get_scale_factor(widget); }

// Keeps the sign, so coordinates below zero stay there: -1920 at scale 2 is -3840.
std::int32_t to_physical(int logical, int scale) { return static_cast<std::int32_t>(logical) * scale; }
// The result is unsigned, so a zero or negative length becomes 0 before the cast; -1 would
// otherwise wrap to a huge value.
std::uint32_t to_physical_length(int logical, int scale) {
  return logical <= 0 ? 0u : static_cast<std::uint32_t>(logical) * static_cast<std::uint32_t>(scale);
}

PhysicalRect physical_rect(const GdkRectangle& r, int scale) {
  return PhysicalRect{{to_physical(r.x, scale), to_physical(r.y, scale)},
                      {to_physical_length(r.width, scale), to_physical_length(r.height, scale)}};
}

MonitorInfo describe_monitor(GdkMonitor* monitor) {
  MonitorInfo info;
  // GDK may not know the model, and a null must not be assigned to a string.
  if (const char* model = gdk_monitor_get_model(monitor)) info.name = model;
  int scale = gdk_monitor_get_scale_factor(monitor);
  GdkRectangle frame;
  gdk_monitor_get_geometry(monitor, &frame);
  GdkRectangle work_area;
  gdk_monitor_get_workarea(monitor, &work_area);
  info.frame = physical_rect(frame, scale);
  info.work_area = physical_rect(work_area, scale);
  info.scale_factor = scale;
  return info;
}

Result<std::vector<MonitorInfo>> GtkBackend::available_monitors() {
  return query<std::vector<MonitorInfo>>([]() -> Result<std::vector<MonitorInfo>> {
    std::vector<MonitorInfo> monitors;
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return monitors;
    for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
      monitors.push_back(describe_monitor(gdk_display_get_monitor(display, i)));
    }
    return monitors;
  });
}

Result<std::optional<MonitorInfo>> GtkBackend::primary_monitor() {
  using Answer = std::optional<MonitorInfo>;
  return query<Answer>([]() -> Result<Answer> {
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
    // X servers without RandR name no primary monitor; the first one is it.
    if (!monitor && display && gdk_display_get_n_monitors(display) > 0) {
      monitor = gdk_display_get_monitor(display, 0);
    }
    if (!monitor) return Answer{};
    return Answer{describe_monitor(monitor)};
  });
}

Result<std::optional<MonitorInfo>> GtkBackend::monitor_from_point(double x, double y) {
  using Answer = std::optional<MonitorInfo>;
  return query<Answer>([x, y]() -> Result<Answer> {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return Answer{};
    for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
      MonitorInfo info = describe_monitor(gdk_display_get_monitor(display, i));
      const PhysicalRect& frame = info.frame;
      // Right and bottom edges are exclusive: a frame at 0 that is 1920 wide holds x = 1919.5,
      // while 1920 falls to a neighbour starting there. Adding in double keeps a negative position
      // from wrapping when the unsigned size is added.
      if (x >= frame.position.x && y >= frame.position.y &&
          x < static_cast<double>(frame.position.x) + frame.size.width &&
          y < static_cast<double>(frame.position.y) + frame.size.height) {
        return Answer{std::move(info)};
      }
    }
    return Answer{};
  });
}

Result<CursorPosition> GtkBackend::cursor_position() {
  return query<CursorPosition>([]() -> Result<CursorPosition> {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return make_error("no display");
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    double x = 0;
    double y = 0;
    gdk_device_get_position_double(pointer, nullptr, &x, &y);
    // The lookup takes whole logical pixels, so the fraction is dropped only for choosing the
    // monitor. The answer keeps it: 100.5 at scale 2 is 201. A null monitor counts as scale 1.
    GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, static_cast<int>(x), static_cast<int>(y));
    double scale = monitor ? gdk_monitor_get_scale_factor(monitor) : 1;
    return CursorPosition{x * scale, y * scale};
  });
}

}  // namespace mervo::platform::gtk
