#include "tools/kestrane-designer-gui/data_module_view.hpp"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cstdint>
#include <unordered_set>

#include "platform/classes/forms.hpp"
#include "tools/kestrane-designer-gui/message_boxes.hpp"
#include "tools/kestrane-designer-gui/palette_bar.hpp"
#include "tools/kestrane-designer-gui/structure_tree.hpp"

namespace kestrane::designer_gui {

namespace {

constexpr int surface_margin = 48;
constexpr int form_margin = 8;
constexpr int handle_size = 5;
constexpr int icon_gap = 6;          // kept free around an icon put at a free place
constexpr int name_gap = 2;          // kept free between two icons' names
constexpr int free_row_width = 600;  // where free places wrap on a module without a width
constexpr int hash_cell = 64;        // the cells icons are found in when placing

std::int64_t cell_key(int x, int y) { return (static_cast<std::int64_t>(x) << 32) ^ static_cast<std::uint32_t>(y); }

int floor_div(int value, int by) { return value >= 0 ? value / by : -((-value + by - 1) / by); }

// Icons already placed, found by the cells of a coarse grid they touch.
class PlacedIcons {
 public:
  bool hits(const QRect& area) const {
    bool hit = false;
    visit(area, [&](std::size_t) { hit = true; });
    return hit;
  }
  // Calls found with the number (in the order added) of each area that
  // intersects area, once or more.
  template <typename Found>
  void visit(const QRect& area, const Found& found) const {
    for_cells(area, [&](std::int64_t key) {
      const auto cell = cells_.find(key);
      if (cell == cells_.end()) return;
      for (const std::size_t i : cell->second) {
        if (rects_[i].intersects(area)) found(i);
      }
    });
  }
  const QRect& operator[](std::size_t i) const { return rects_[i]; }
  void add(const QRect& area) {
    rects_.push_back(area);
    for_cells(area, [&](std::int64_t key) { cells_[key].push_back(rects_.size() - 1); });
  }

 private:
  template <typename Visit>
  static void for_cells(const QRect& area, const Visit& visit) {
    for (int y = floor_div(area.top(), hash_cell); y <= floor_div(area.bottom(), hash_cell); ++y) {
      for (int x = floor_div(area.left(), hash_cell); x <= floor_div(area.right(), hash_cell); ++x) {
        visit(cell_key(x, y));
      }
    }
  }
  std::vector<QRect> rects_;
  std::unordered_map<std::int64_t, std::vector<std::size_t>> cells_;
};

int font_pixels_of(const std::optional<int>& height) {
  if (!height || *height == 0) return 0;
  // Negative: pixels; positive: the cell height, about a third more.
  const int pixels = *height < 0 ? -*height : *height * 3 / 4;
  return std::clamp(pixels, 6, 72);
}

void raised(QPainter& painter, const QRect& r, const QPalette& colours) {
  painter.setPen(colours.light().color());
  painter.drawLine(r.topLeft(), r.topRight());
  painter.drawLine(r.topLeft(), r.bottomLeft());
  painter.setPen(colours.shadow().color());
  painter.drawLine(r.bottomLeft(), r.bottomRight());
  painter.drawLine(r.topRight(), r.bottomRight());
}

void sunken(QPainter& painter, const QRect& r, const QPalette& colours) {
  painter.setPen(colours.dark().color());
  painter.drawLine(r.topLeft(), r.topRight());
  painter.drawLine(r.topLeft(), r.bottomLeft());
  painter.setPen(colours.light().color());
  painter.drawLine(r.bottomLeft(), r.bottomRight());
  painter.drawLine(r.topRight(), r.bottomRight());
}

// A name in grey in the middle of an area (lists, grids, images...).
void name_inside(QPainter& painter, const QRect& r, const QString& text, const QPalette& colours) {
  painter.setPen(colours.mid().color());
  painter.drawText(r.adjusted(2, 2, -2, -2), Qt::AlignCenter | Qt::TextWordWrap, text);
}

}  // namespace

DataModuleView::DataModuleView(PaletteImages& images, PaletteBar& palette, QWidget* parent)
    : QWidget(parent), images_(images), palette_(palette) {
  setObjectName("DataModuleView");
  setFocusPolicy(Qt::StrongFocus);
  setBackgroundRole(QPalette::Base);
  setAutoFillBackground(true);
}

void DataModuleView::set_session(tools::DesignerSession* session) {
  session_ = session;
  looks_.clear();
  names_.clear();
  selection_.clear();
  selected_ = session != nullptr ? &session->root() : nullptr;
  dragging_ = false;
  banding_ = false;
  refresh();
}

const DataModuleView::Item* DataModuleView::item_of(const vcl::TComponent* component) const {
  const auto found = index_.find(component);
  return found != index_.end() ? &items_[found->second] : nullptr;
}

bool DataModuleView::is_selected(const vcl::TComponent* component) const {
  return std::find(selection_.begin(), selection_.end(), component) != selection_.end();
}

QPoint DataModuleView::offset_of(const Item& item) const {
  if (!dragging_ || !item.movable || !is_selected(item.component)) return {};
  const QPoint moved = drag_now_ - drag_start_;
  return moved;
}

QRect DataModuleView::frame_of(const vcl::TComponent& component) const {
  const Item* item = item_of(&component);
  if (item == nullptr) return {};
  return item->rect.translated(offset_of(*item));
}

ShapeBounds DataModuleView::bounds_of(const vcl::TComponent& component) const {
  if (const Item* item = item_of(&component)) return item->bounds;
  // The root, or a component not drawn (on a page not shown): as recorded.
  if (const auto cached = looks_.find(&component); cached != looks_.end()) return cached->second.bounds;
  if (session_ == nullptr) return {};
  return read_look(*session_, const_cast<vcl::TComponent&>(component)).bounds;
}

ControlKind DataModuleView::kind_of(const vcl::TComponent& component) const {
  const Item* item = item_of(&component);
  return item != nullptr && item->visual ? item->kind : ControlKind::other;
}

QString DataModuleView::shown_name(const vcl::TComponent& component) const {
  const Item* item = item_of(&component);
  return item != nullptr && !item->visual ? item->name : QString();
}

QRect DataModuleView::name_rect_of(const vcl::TComponent& component) const {
  const Item* item = item_of(&component);
  return item != nullptr && !item->visual ? item->label.translated(offset_of(*item)) : QRect();
}

vcl::TComponent* DataModuleView::component_at(QPoint point) const {
  // Icons are drawn over the controls, and a child over its parent.
  for (const bool icons : {true, false}) {
    for (std::size_t i = items_.size(); i-- > 0;) {
      const Item& item = items_[i];
      if (item.visual == icons) continue;
      const QRect r = item.rect.translated(offset_of(item));
      if (r.contains(point) && (icons || item.clip.contains(point))) return item.component;
    }
  }
  return nullptr;
}

QSize DataModuleView::sizeHint() const { return minimumSize().expandedTo(QSize(400, 300)); }

void DataModuleView::select(vcl::TComponent* component) {
  if (component == selected_ && selection_.size() <= 1) return;
  selected_ = component;
  selection_.clear();
  if (component != nullptr && session_ != nullptr && component != &session_->root()) selection_.push_back(component);
  update();
  emit selection_changed(component);
}

void DataModuleView::select_all_of(const std::vector<vcl::TComponent*>& components) {
  selection_.clear();
  for (vcl::TComponent* component : components) {
    if (session_ != nullptr && component != &session_->root() && !is_selected(component)) {
      selection_.push_back(component);
    }
  }
  selected_ = !selection_.empty() ? selection_.front() : (session_ != nullptr ? &session_->root() : nullptr);
  update();
  emit selection_changed(selected_);
}

void DataModuleView::select_all() {
  std::vector<vcl::TComponent*> all;
  all.reserve(items_.size());
  for (const Item& item : items_) all.push_back(item.component);
  select_all_of(all);
}

void DataModuleView::delete_selected() { delete_selected_as("Delete"); }

void DataModuleView::delete_selected_as(const std::string& verb) {
  if (session_ == nullptr || selection_.empty()) return;
  // A component goes with its owner: only the outermost selected ones are
  // removed, the last first.
  std::vector<vcl::TComponent*> gone;
  for (vcl::TComponent* component : selection_) {
    bool inside_another = false;
    for (vcl::TComponent* owner = component->Owner(); owner != nullptr; owner = owner->Owner()) {
      inside_another = inside_another || is_selected(owner);
    }
    if (!inside_another && component != &session_->root()) gone.push_back(component);
  }
  selection_.clear();
  selected_ = &session_->root();
  std::reverse(gone.begin(), gone.end());
  std::vector<std::string> errors;
  {
    // One command for undo, whatever the number of components; closed
    // before anything is shown or told.
    const auto group = session_->group(verb + " " + std::to_string(gone.size()) + " components");
    for (vcl::TComponent* component : gone) {
      try {
        session_->remove(*component);
      } catch (const tools::DesignerError& e) {
        errors.emplace_back(e.what());
      }
    }
  }
  for (const std::string& error : errors) show_error(error);
  reread();  // what was freed may be made again at the same address
  emit components_changed();
  emit selection_changed(selected_);
  emit form_changed();
}

void DataModuleView::move_selected(int dx, int dy) {
  if (session_ == nullptr || (dx == 0 && dy == 0)) return;
  bool moved = false;
  int kept = 0;
  std::vector<std::string> errors;
  {
    // One command for undo, whatever the number of components; closed
    // before anything is shown or told.
    const auto group = session_->group("Move " + std::to_string(selection_.size()) + " components");
    for (vcl::TComponent* component : selection_) {
      const Item* item = item_of(component);
      if (item == nullptr || !item->movable) {
        ++kept;
        continue;
      }
      const QPoint at = item->rect.topLeft() - origin_ + QPoint(dx, dy);
      const tools::DesignPosition target{std::max(0, at.x()), std::max(0, at.y())};
      if (target == session_->position(*component)) continue;
      try {
        session_->move(*component, target);
        moved = true;
      } catch (const tools::DesignerError& e) {
        errors.emplace_back(e.what());
      }
    }
  }
  for (const std::string& error : errors) show_error(error);
  if (kept > 0)
    emit status_message(tr("%n component(s) of classes not installed stay where the file records them", "", kept));
  if (moved) {
    refresh();
    emit form_changed();
  }
}

void DataModuleView::refresh_component(const vcl::TComponent* component) {
  looks_.erase(component);
  names_.erase(component);
  if (session_ != nullptr && component == &session_->root()) looks_.clear();  // the root's font and size are everyone's
  refresh();
}

void DataModuleView::reread() {
  looks_.clear();
  names_.clear();
  refresh();
}

void DataModuleView::refresh() {
  lay_out();
  // What was selected and is gone (deleted, or on a page not shown) is no
  // longer selected.
  std::erase_if(selection_, [&](const vcl::TComponent* component) { return item_of(component) == nullptr; });
  update_size();
  update();
}

void DataModuleView::lay_out() {
  items_.clear();
  index_.clear();
  form_rect_ = {};
  title_.clear();
  origin_ = {};
  form_font_ = font();
  limited_ = false;
  if (session_ == nullptr) return;
  vcl::TComponent& root = session_->root();
  const RecordedLook root_look = read_look(*session_, root);
  // The form's font where this system has it, else one of about its width.
  QStringList families;
  if (!root_look.font_name.isEmpty()) families << root_look.font_name;
  families << "Liberation Sans"
           << "Arial"
           << "Helvetica" << font().family();
  form_font_.setFamilies(families);
  if (const int pixels = font_pixels_of(root_look.font_height); pixels > 0) form_font_.setPixelSize(pixels);
  const bool module = dynamic_cast<const vcl::TDataModule*>(&root) != nullptr;
  const std::optional<int> width = root_look.client_width ? root_look.client_width : root_look.bounds.width;
  const std::optional<int> height = root_look.client_height ? root_look.client_height : root_look.bounds.height;
  QRect client;
  if (!module && width && height && *width > 0 && *height > 0) {
    const int strip = fontMetrics().height() + 8;
    client = QRect(form_margin + 1, form_margin + strip, std::min(*width, 1 << 15), std::min(*height, 1 << 15));
    form_rect_ = client.adjusted(-1, -strip, 1, 1);
    title_ = shown_caption(root_look.caption.value_or(name_to_display(root.Name())));
    origin_ = client.topLeft();
  }
  std::size_t count = 0;
  session_->visit_tree([&](const tools::TreeRow&) { ++count; });
  std::vector<vcl::TComponent*> components;
  if (count <= component_limit_) {
    components = session_->components();
  } else {
    limited_ = true;
    session_->expand_root_children();
    components.reserve(static_cast<std::size_t>(root.ComponentCount()));
    for (int i = 0; i < root.ComponentCount(); ++i) components.push_back(root.Components(i));
  }
  items_.reserve(components.size());
  // Components without a name are shown by their place path ("Panel1[2]").
  const UnnamedLabels unnamed = limited_ ? UnnamedLabels{} : unnamed_labels(*session_);
  std::unordered_set<const vcl::TComponent*> hidden;  // on a page not shown
  std::vector<std::size_t> icons;
  for (vcl::TComponent* component : components) {
    if (component == &root) continue;
    vcl::TComponent* owner = component->Owner();
    if (owner != nullptr && hidden.contains(owner)) {
      hidden.insert(component);
      continue;
    }
    const Item* parent = item_of(owner);
    if (parent != nullptr && !parent->visual) parent = nullptr;  // inside a non-visual one: on the form
    // A form past the limit shows its root's children as icons at their
    // places, as a data module's: nothing else is read of them.
    RecordedLook placed_only;
    if (limited_) {
      const tools::DesignPosition at = session_->position(*component);
      placed_only.bounds.left = at.left;
      placed_only.bounds.top = at.top;
    }
    auto cached = limited_ ? looks_.end() : looks_.find(component);
    if (!limited_ && cached == looks_.end()) {
      cached = looks_.emplace(component, read_look(*session_, *component)).first;
    }
    const RecordedLook& look = limited_ ? placed_only : cached->second;
    Item item{};
    item.component = component;
    if (!limited_) item.class_name = name_to_display(tools::recorded_class_name(*component));
    item.kind = limited_ ? ControlKind::other : control_kind(tools::recorded_class_name(*component));
    item.movable = !tools::is_stand_in(*component);
    item.bounds = look.bounds;
    item.caption = shown_caption(look.caption.value_or(look.text.value_or(QString())));
    item.checked = look.checked;
    item.shape = look.shape;
    item.font_pixels = font_pixels_of(look.font_height);
    item.bold = look.bold;
    item.active_page = look.page_index.value_or(-1);
    item.active_name = look.active_page;
    if (const auto label = unnamed.find(component); label != unnamed.end()) {
      item.name = name_to_display(label->second);
    } else {
      item.name = name_to_display(component->Name());
    }
    const bool page_of_pages = parent != nullptr && parent->kind == ControlKind::pages;
    item.visual = look.bounds.has_size() || (page_of_pages && item.kind == ControlKind::page);
    if (item.visual) {
      const QPoint base = parent != nullptr ? parent->rect.topLeft() : origin_;
      const QPoint at(look.bounds.left.value_or(0), look.bounds.top.value_or(0));
      if (look.bounds.has_size()) {
        item.rect =
            QRect(base + at, QSize(std::min(*look.bounds.width, 1 << 15), std::min(*look.bounds.height, 1 << 15)));
      } else if (look.bounds.has_position()) {
        // A page fills its control but the tabs and the frame.
        item.rect = QRect(base + at, parent->rect.size() - QSize(2 * at.x(), at.y() + at.x()));
      } else {
        // Below the tabs, as its control lays its pages out.
        const int tabs = QFontMetrics(form_font_).height() + 6;
        item.rect = QRect(base + QPoint(4, tabs + 2), parent->rect.size() - QSize(8, tabs + 6));
      }
      item.clip = parent != nullptr ? parent->clip.intersected(parent->rect) : (client.isValid() ? client : QRect());
      if (page_of_pages) {
        auto& pages = items_[index_.at(owner)];
        const int number = static_cast<int>(pages.pages.size());
        pages.pages << (item.caption.isEmpty() ? item.name : item.caption);
        // The page ActivePage names, or the one PageIndex counts, or the first.
        bool shown = number == 0;
        if (!pages.active_name.isEmpty()) {
          shown = pages.active_name.compare(item.name, Qt::CaseInsensitive) == 0;
          if (shown) pages.active_page = number;
        } else if (pages.active_page >= 0) {
          shown = number == pages.active_page;
        }
        if (!shown) {
          hidden.insert(component);
          continue;
        }
      }
    } else {
      if (item.movable) {
        const tools::DesignPosition at = session_->position(*component);
        item.bounds.left = at.left;
        item.bounds.top = at.top;
      }
      icons.push_back(items_.size());
    }
    index_.emplace(component, items_.size());
    items_.push_back(std::move(item));
  }
  place_icons(icons);
}

void DataModuleView::place_icons(std::vector<std::size_t>& icons) {
  const QFontMetrics metrics = fontMetrics();
  PlacedIcons frames;      // the icons' frames
  PlacedIcons footprints;  // their frames and names
  PlacedIcons controls;    // the form's own controls, which a free place avoids
  for (const Item& item : items_) {
    if (item.visual && item.component->Owner() == &session_->root()) controls.add(item.rect);
  }
  const auto footprint = [&](const QRect& frame, int name_width) {
    const int half = std::max(frame.width(), name_width + 4) / 2;
    return QRect(frame.center().x() - half, frame.top(), 2 * half, frame.height() + 2 + metrics.height())
        .adjusted(-icon_gap / 2, 0, icon_gap / 2, 0);
  };
  const int row_width = form_rect_.isValid() ? std::max(form_rect_.width(), 200) : free_row_width;
  int free_x = origin_.x() + 16;
  int free_y = origin_.y() + 16;
  for (const std::size_t i : icons) {
    Item& item = items_[i];
    const int name_width = measured(item).width;
    QRect frame;
    bool fits = false;
    // A known component's 0, 0 is no place recorded: its file has none.
    if (item.bounds.has_position() && !(item.movable && item.bounds.left == 0 && item.bounds.top == 0)) {
      frame = QRect(origin_ + QPoint(*item.bounds.left, *item.bounds.top), QSize(frame_size, frame_size));
      fits = !frames.hits(frame.adjusted(-1, -1, 1, 1));
    }
    if (!fits) {
      // The next free place, row by row from the top left, far enough from
      // the surface's left edge that the name below the frame is whole.
      const int name_overhang =
          std::max(0, footprint(QRect(0, 0, frame_size, frame_size), name_width).width() - frame_size - icon_gap) / 2;
      for (;;) {
        frame = QRect(QPoint(std::max(free_x, origin_.x() + 2 + name_overhang), free_y), QSize(frame_size, frame_size));
        free_x += 8;
        if (free_x + frame_size > origin_.x() + row_width) {
          free_x = origin_.x() + 16;
          free_y += 8;
        }
        const QRect area = footprint(frame, name_width);
        if (!footprints.hits(area) && !controls.hits(area)) break;
      }
    }
    frames.add(frame);
    footprints.add(footprint(frame, name_width));
    item.rect = frame;
  }
  // The names: where a neighbour's would meet its own, a name takes the room
  // its neighbour's leaves, and where both are long each gets half the room
  // between their frames' middles; cut short to fit.
  std::vector<int> full_widths(icons.size());
  for (std::size_t n = 0; n < icons.size(); ++n) full_widths[n] = names_[items_[icons[n]].component].width + 4;
  for (std::size_t n = 0; n < icons.size(); ++n) {
    Item& item = items_[icons[n]];
    const QRect frame = item.rect;
    MeasuredName& name = names_[item.component];
    const int full = name.width;
    int half_room = full;  // none of its neighbours is close
    const QRect reach = footprint(frame, full).adjusted(-full, 0, full, metrics.height());
    frames.visit(reach, [&](std::size_t other) {
      if (other == n) return;
      const QRect& next = frames[other];
      const int dx = std::abs(next.center().x() - frame.center().x());
      const int dy = std::abs(next.top() - frame.top());
      if (dy < metrics.height() + 2) {
        // Names side by side.
        half_room = std::min(half_room, std::max(dx / 2 - name_gap / 2, dx - full_widths[other] / 2 - name_gap));
      } else if (dy < frame_size + metrics.height() + 2) {
        half_room = std::min(half_room, dx - frame_size / 2 - name_gap);  // a name beside a frame
      }
    });
    const int room = std::max(2 * half_room - 4, frame_size / 2);
    int width = full + 4;
    if (half_room < full && room < full && !limited_) {
      if (name.room != room) {
        name.room = room;
        name.cut = metrics.elidedText(name.name, Qt::ElideRight, room);
        name.cut_width = metrics.horizontalAdvance(name.cut);
      }
      item.name = name.cut;
      width = name.cut_width + 4;
    }
    item.label = QRect(frame.center().x() - width / 2, frame.bottom() + 2, width, metrics.height());
  }
}

const DataModuleView::MeasuredName& DataModuleView::measured(const Item& item) {
  MeasuredName& name = names_[item.component];
  if (name.width == 0 || name.name != item.name) {
    // Past the limit a name's width is estimated: shaping hundreds of
    // thousands of names would take seconds.
    const int width = limited_ ? fontMetrics().averageCharWidth() * static_cast<int>(item.name.size())
                               : fontMetrics().horizontalAdvance(item.name);
    name = MeasuredName{item.name, width, -1, {}, 0};
  }
  return name;
}

void DataModuleView::update_size() {
  QRect extent = form_rect_;
  for (const Item& item : items_) {
    if (item.visual) continue;  // controls are inside the form
    extent = extent.united(item.rect.united(item.label));
  }
  setMinimumSize(QSize(std::max(0, extent.right()), std::max(0, extent.bottom())) +
                 QSize(surface_margin, surface_margin));
}

void DataModuleView::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.fillRect(event->rect(), palette().base());
  if (session_ == nullptr) return;
  const QFont& form_font = form_font_;
  if (form_rect_.isValid()) {
    // The form's window: a frame, the title strip with the caption, the
    // client area in the face colour.
    const int strip = origin_.y() - form_rect_.top();
    const QRect bar(form_rect_.topLeft(), QSize(form_rect_.width(), strip));
    painter.fillRect(form_rect_, palette().window());
    painter.fillRect(bar, palette().highlight());
    QFont bold = font();
    bold.setBold(true);
    painter.setFont(bold);
    painter.setPen(palette().highlightedText().color());
    painter.drawText(bar.adjusted(6, 0, -6, 0), Qt::AlignVCenter | Qt::AlignLeft, title_);
    painter.setPen(palette().shadow().color());
    painter.drawRect(form_rect_.adjusted(0, 0, -1, -1));
  } else if (const ShapeBounds area = bounds_of(session_->root()); area.has_size()) {
    // A data module's window as its file records it (Width and Height).
    painter.setPen(QPen(palette().mid().color(), 1, Qt::DotLine));
    painter.drawRect(QRect(0, 0, *area.width, *area.height).adjusted(0, 0, -1, -1));
  }
  for (const Item& item : items_) {
    if (!item.visual) continue;
    const QPoint offset = offset_of(item);
    const QRect r = item.rect.translated(offset);
    if (!event->rect().intersects(r)) continue;
    painter.save();
    if (item.clip.isValid()) painter.setClipRect(item.clip);
    QFont f = form_font;
    if (item.font_pixels > 0) f.setPixelSize(item.font_pixels);
    f.setBold(item.bold);
    painter.setFont(f);
    paint_item(painter, item, offset);
    painter.restore();
  }
  painter.setFont(font());
  const QFontMetrics metrics = painter.fontMetrics();
  for (const Item& item : items_) {
    if (item.visual) continue;
    const QRect r = item.rect.translated(offset_of(item)).united(item.label.translated(offset_of(item)));
    if (!event->rect().intersects(r.adjusted(0, 0, 0, metrics.height() + 2))) continue;
    paint_icon(painter, item, offset_of(item));
  }
  // The selection's handles, over everything.
  painter.setPen(Qt::NoPen);
  for (const vcl::TComponent* component : selection_) {
    const Item* item = item_of(component);
    if (item == nullptr) continue;
    const QRect r = item->rect.translated(offset_of(*item));
    painter.setBrush(component == selected_ ? palette().windowText() : palette().mid());
    const QRect around = item->visual ? r.adjusted(-1, -1, 1, 1) : r.adjusted(-2, -2, 2, 2);
    std::vector<QPoint> handles{around.topLeft(), around.topRight(), around.bottomLeft(), around.bottomRight()};
    if (item->visual) {
      const QPoint c = around.center();
      handles.insert(handles.end(), {QPoint(c.x(), around.top()), QPoint(c.x(), around.bottom()),
                                     QPoint(around.left(), c.y()), QPoint(around.right(), c.y())});
    }
    for (const QPoint corner : handles) {
      painter.drawRect(QRect(corner - QPoint(handle_size / 2, handle_size / 2), QSize(handle_size, handle_size)));
    }
  }
  if (banding_) {
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(palette().windowText().color(), 1, Qt::DashLine));
    painter.drawRect(QRect(band_start_, band_now_).normalized());
  }
}

void DataModuleView::paint_item(QPainter& painter, const Item& item, QPoint offset) const {
  const QRect r = item.rect.translated(offset).adjusted(0, 0, -1, -1);
  const QPalette& colours = palette();
  const QString& caption = item.caption;
  switch (item.kind) {
    case ControlKind::label:
      painter.setPen(colours.windowText().color());
      // A label sizes itself to its text in its own font: drawn whole, as
      // far as its parent's box lets it.
      painter.drawText(r, Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, caption);
      break;
    case ControlKind::button:
      painter.fillRect(r, colours.button());
      raised(painter, r, colours);
      painter.setPen(colours.buttonText().color());
      painter.drawText(r, Qt::AlignCenter, caption);
      break;
    case ControlKind::edit:
    case ControlKind::combo:
    case ControlKind::memo: {
      painter.fillRect(r, colours.base());
      sunken(painter, r, colours);
      QRect inside = r.adjusted(3, 2, -2, -2);
      if (item.kind == ControlKind::combo) {
        const int side = std::min(r.height() - 4, 18);
        const QRect arrow(r.right() - side - 1, r.top() + 2, side, r.height() - 4);
        painter.fillRect(arrow, colours.button());
        raised(painter, arrow, colours);
        painter.setPen(colours.buttonText().color());
        painter.drawText(arrow, Qt::AlignCenter, QStringLiteral("\u25BE"));
        inside.setRight(arrow.left() - 2);
      }
      painter.setPen(colours.text().color());
      const QString shown = caption.isEmpty() && item.kind == ControlKind::memo ? item.name : caption;
      const Qt::Alignment align =
          item.kind == ControlKind::memo ? Qt::AlignTop | Qt::AlignLeft : Qt::AlignVCenter | Qt::AlignLeft;
      painter.drawText(inside, static_cast<int>(align.toInt()), shown);
      break;
    }
    case ControlKind::check:
    case ControlKind::radio: {
      const int side = std::min(13, r.height());
      const QRect mark(r.left(), r.center().y() - side / 2, side, side);
      painter.setBrush(colours.base());
      painter.setPen(colours.dark().color());
      if (item.kind == ControlKind::radio) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.drawEllipse(mark);
        if (item.checked) {
          painter.setBrush(colours.text());
          painter.drawEllipse(mark.adjusted(3, 3, -3, -3));
        }
        painter.setRenderHint(QPainter::Antialiasing, false);
      } else {
        painter.drawRect(mark);
        if (item.checked) {
          painter.setPen(QPen(colours.text().color(), 2));
          painter.drawPolyline(
              QPolygon({mark.topLeft() + QPoint(3, 6), mark.topLeft() + QPoint(5, 9), mark.topLeft() + QPoint(10, 3)}));
        }
      }
      painter.setBrush(Qt::NoBrush);
      painter.setPen(colours.windowText().color());
      painter.drawText(r.adjusted(side + 4, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, caption);
      break;
    }
    case ControlKind::panel:
      painter.fillRect(r, colours.window());
      raised(painter, r, colours);
      painter.setPen(colours.windowText().color());
      painter.drawText(r, Qt::AlignCenter, caption);
      break;
    case ControlKind::group: {
      const QFontMetrics metrics = painter.fontMetrics();
      const int line = r.top() + metrics.height() / 2;
      const QRect frame(r.left(), line, r.width(), r.bottom() - line);
      painter.setPen(colours.dark().color());
      painter.drawRect(frame);
      painter.setPen(colours.light().color());
      painter.drawRect(frame.translated(1, 1));
      if (!caption.isEmpty()) {
        const QRect text(r.left() + 8, r.top(), metrics.horizontalAdvance(caption) + 4, metrics.height());
        painter.fillRect(text, colours.window());
        painter.setPen(colours.windowText().color());
        painter.drawText(text, Qt::AlignCenter, caption);
      }
      break;
    }
    case ControlKind::bevel: {
      const QString& s = item.shape;
      const auto etched = [&](QPoint a, QPoint b, QPoint step) {
        painter.setPen(colours.dark().color());
        painter.drawLine(a, b);
        painter.setPen(colours.light().color());
        painter.drawLine(a + step, b + step);
      };
      if (s == "bsTopLine") {
        etched(r.topLeft(), r.topRight(), {0, 1});
      } else if (s == "bsBottomLine") {
        etched(r.bottomLeft() - QPoint(0, 1), r.bottomRight() - QPoint(0, 1), {0, 1});
      } else if (s == "bsLeftLine") {
        etched(r.topLeft(), r.bottomLeft(), {1, 0});
      } else if (s == "bsRightLine") {
        etched(r.topRight() - QPoint(1, 0), r.bottomRight() - QPoint(1, 0), {1, 0});
      } else if (s != "bsSpacer") {
        painter.setPen(colours.dark().color());
        painter.drawRect(r.adjusted(0, 0, -1, -1));
        painter.setPen(colours.light().color());
        painter.drawRect(r.adjusted(1, 1, 0, 0));
      }
      break;
    }
    case ControlKind::shape:
      painter.setPen(colours.windowText().color());
      painter.setBrush(colours.base());
      if (item.shape.contains("Circle") || item.shape.contains("Ellipse")) {
        painter.setRenderHint(QPainter::Antialiasing);
        const int side = std::min(r.width(), r.height());
        painter.drawEllipse(
            item.shape.contains("Circle") ? QRect(r.center() - QPoint(side / 2, side / 2), QSize(side, side)) : r);
      } else if (item.shape.contains("Round")) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.drawRoundedRect(r, 8, 8);
      } else {
        painter.drawRect(r);
      }
      break;
    case ControlKind::list:
    case ControlKind::grid:
      painter.fillRect(r, colours.base());
      sunken(painter, r, colours);
      if (item.kind == ControlKind::grid) {
        painter.setPen(colours.midlight().color());
        for (int y = r.top() + 24; y < r.bottom(); y += 24) painter.drawLine(r.left() + 1, y, r.right() - 1, y);
        for (int x = r.left() + 64; x < r.right(); x += 64) painter.drawLine(x, r.top() + 1, x, r.bottom() - 1);
      }
      name_inside(painter, r, item.name, colours);
      break;
    case ControlKind::image:
      painter.setPen(QPen(colours.mid().color(), 1, Qt::DashLine));
      painter.drawRect(r);
      name_inside(painter, r, item.name, colours);
      break;
    case ControlKind::pages: {
      const QFontMetrics metrics = painter.fontMetrics();
      const int tab_height = metrics.height() + 6;
      const QRect body = r.adjusted(0, tab_height - 1, 0, 0);
      painter.fillRect(body, colours.window());
      raised(painter, body, colours);
      int x = r.left() + 2;
      const int active = item.active_page >= 0 ? item.active_page : 0;
      for (int i = 0; i < static_cast<int>(item.pages.size()); ++i) {
        const int width = metrics.horizontalAdvance(item.pages[i]) + 12;
        const QRect tab(x, r.top() + (i == active ? 0 : 2), width, tab_height - (i == active ? 0 : 2));
        painter.fillRect(tab, colours.window());
        painter.setPen(colours.light().color());
        painter.drawLine(tab.bottomLeft(), tab.topLeft());
        painter.drawLine(tab.topLeft(), tab.topRight());
        painter.setPen(colours.shadow().color());
        painter.drawLine(tab.topRight(), tab.bottomRight());
        painter.setPen(colours.windowText().color());
        painter.drawText(tab, Qt::AlignCenter, item.pages[i]);
        x += width;
      }
      if (item.pages.isEmpty()) name_inside(painter, body, item.name, colours);
      break;
    }
    case ControlKind::page:
      break;  // its control draws its frame and tab
    case ControlKind::other:
      painter.fillRect(r, colours.window());
      painter.setPen(colours.dark().color());
      painter.drawRect(r);
      name_inside(painter, r, item.name + ": " + item.class_name, colours);
      break;
  }
}

void DataModuleView::paint_icon(QPainter& painter, const Item& item, QPoint offset) const {
  const QRect frame = item.rect.translated(offset);
  const QRect label = item.label.translated(offset);
  // The raised frame: light top and left edges, dark bottom and right.
  painter.fillRect(frame, palette().button());
  raised(painter, frame, palette());
  const bool stand_in = !item.movable;
  const QPixmap& image = stand_in ? PaletteImages::plain_image() : images_.image(item.component->ClassType());
  painter.drawPixmap(frame.center() - QPoint(image.width() / 2, image.height() / 2) + QPoint(1, 1), image);
  painter.fillRect(label, palette().base());
  painter.setPen(palette().windowText().color());
  painter.drawText(label, Qt::AlignCenter, item.name);
}

void DataModuleView::mousePressEvent(QMouseEvent* event) {
  if (session_ == nullptr || event->button() != Qt::LeftButton) return;
  const QPoint point = event->position().toPoint();
  if (const vcl::TClass chosen = palette_.chosen_class()) {
    drop_at(chosen, point);
    return;
  }
  vcl::TComponent* hit = component_at(point);
  const bool adding = (event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier)) != 0;
  if (hit == nullptr) {
    // The empty form: a rubber band, which selects what it touches.
    if (!adding) select(&session_->root());
    banding_ = true;
    band_adds_ = adding;
    band_start_ = point;
    band_now_ = point;
    return;
  }
  if (adding) {
    // Shift- or Ctrl-click: in or out of the selection.
    std::vector<vcl::TComponent*> now = selection_;
    if (is_selected(hit)) {
      std::erase(now, hit);
    } else {
      now.insert(now.begin(), hit);
    }
    select_all_of(now);
    return;
  }
  if (!is_selected(hit)) select(hit);
  if (selected_ != hit) {
    selected_ = hit;
    emit selection_changed(hit);
  }
  // Stand-ins stay where their file records them: their classes are not
  // installed. The known ones among the selection move together.
  drag_start_ = point;
  drag_now_ = point;
  dragging_ = std::any_of(selection_.begin(), selection_.end(), [&](const vcl::TComponent* component) {
    const Item* item = item_of(component);
    return item != nullptr && item->movable;
  });
  if (const Item* item = item_of(hit); item != nullptr && !item->movable) {
    emit status_message(
        tr("Class %1 is not installed: %2 stays where its file records it").arg(item->class_name, item->name));
  }
}

void DataModuleView::mouseMoveEvent(QMouseEvent* event) {
  if (banding_) {
    band_now_ = event->position().toPoint();
    update();
    return;
  }
  if (!dragging_) return;
  const QPoint moved = event->position().toPoint();
  // None of the moved ones goes past the form's top left corner.
  QPoint delta = moved - drag_start_;
  for (const vcl::TComponent* component : selection_) {
    const Item* item = item_of(component);
    if (item == nullptr || !item->movable) continue;
    delta.setX(std::max(delta.x(), origin_.x() - item->rect.left()));
    delta.setY(std::max(delta.y(), origin_.y() - item->rect.top()));
  }
  drag_now_ = drag_start_ + delta;
  update();
}

void DataModuleView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  if (banding_) {
    banding_ = false;
    const QRect band = QRect(band_start_, event->position().toPoint()).normalized();
    std::vector<vcl::TComponent*> chosen = band_adds_ ? selection_ : std::vector<vcl::TComponent*>{};
    if (band.width() > 2 || band.height() > 2) {
      // What the band touches among the form's own components (not what is
      // inside a touched panel), as a designer selects.
      for (const Item& item : items_) {
        const bool top_level = item.component->Owner() == &session_->root();
        if (top_level && item.rect.intersects(band) && !is_selected(item.component)) chosen.push_back(item.component);
      }
    }
    if (!chosen.empty() || band_adds_) {
      select_all_of(chosen);
    }
    update();
    return;
  }
  if (!dragging_) return;
  const QPoint delta = drag_now_ - drag_start_;
  dragging_ = false;
  if (delta.isNull()) {
    update();
    return;
  }
  move_selected(delta.x(), delta.y());
  refresh();
}

void DataModuleView::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Delete)) {
    delete_selected();
    return;
  }
  const int step = (event->modifiers() & Qt::ControlModifier) != 0 ? grid_step : 1;
  switch (event->key()) {
    case Qt::Key_Left:
      move_selected(-step, 0);
      return;
    case Qt::Key_Right:
      move_selected(step, 0);
      return;
    case Qt::Key_Up:
      move_selected(0, -step);
      return;
    case Qt::Key_Down:
      move_selected(0, step);
      return;
    default:
      break;
  }
  QWidget::keyPressEvent(event);
}

void DataModuleView::contextMenuEvent(QContextMenuEvent* event) {
  if (session_ == nullptr) return;
  vcl::TComponent* hit = component_at(event->pos());
  if (hit == nullptr) {
    select(&session_->root());
  } else if (!is_selected(hit)) {
    select(hit);
  }
  QMenu menu(this);
  if (context_actions_.isEmpty()) {
    QAction* remove = menu.addAction(tr("&Delete"), this, &DataModuleView::delete_selected);
    remove->setShortcut(QKeySequence::Delete);
    remove->setEnabled(!selection_.empty());
  } else {
    for (QAction* action : context_actions_) {
      if (action == nullptr) {
        menu.addSeparator();
      } else {
        menu.addAction(action);
      }
    }
  }
  menu.exec(event->globalPos());
}

void DataModuleView::drop_at(vcl::TClass component_class, QPoint point) {
  try {
    const QPoint at = point - origin_;
    vcl::TComponent& added = session_->drop(std::string(component_class->ClassName),
                                            tools::DesignPosition{std::max(0, at.x()), std::max(0, at.y())});
    palette_.release();
    refresh();
    emit components_changed();
    select(&added);
    emit form_changed();
  } catch (const tools::DesignerError& e) {
    show_error(e.what());
  } catch (const vcl::Exception& e) {
    show_error(e.what());
  }
}

}  // namespace kestrane::designer_gui
