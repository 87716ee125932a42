// The form's surface, drawn as its file lays it out: a form at its client
// size under a title strip with its caption; each control at its recorded
// bounds inside its parent's box (a control recorded inside a panel is drawn
// inside the panel), drawn as its kind looks (label, button, edit, check
// box, panel...); each non-visual component as the platform's designer draws
// one: its palette image in a small raised frame, its name under it, at its
// design position, or at a free place when it records none or that place is
// taken. A data module has no title strip: its components sit from the top
// left corner.
//
// Click selects, Shift- or Ctrl-click adds to the selection or takes away
// from it, dragging on the empty surface selects what the band touches,
// dragging a selected component moves every selected one, arrow keys move
// the selection by a pixel (by the grid with Ctrl), a click with a palette
// button down drops a component there.
#pragma once

#include <QFont>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QWidget>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/designer_session.hpp"
#include "tools/kestrane-designer-gui/form_layout.hpp"

class QAction;

namespace kestrane::designer_gui {

class PaletteBar;
class PaletteImages;

class DataModuleView : public QWidget {
  Q_OBJECT

 public:
  // The frame around a component's image, in pixels.
  static constexpr int frame_size = 32;
  // The step of the arrow keys with Ctrl.
  static constexpr int grid_step = 8;
  // Up to this many components the surface draws every one, nested ones
  // inside their parents; a larger form shows its root's children only, so
  // that what the root's children own stays as its file's bytes.
  static constexpr std::size_t default_component_limit = 20000;
  void set_component_limit(std::size_t limit) { component_limit_ = limit; }
  // True when the form has more components than the limit.
  bool limited() const { return limited_; }

  DataModuleView(PaletteImages& images, PaletteBar& palette, QWidget* parent = nullptr);

  // The form to show (nullptr: none).
  void set_session(tools::DesignerSession* session);
  // The component the inspector shows: the one clicked last.
  vcl::TComponent* selected() const { return selected_; }
  // Every selected component, in the order they were selected.
  const std::vector<vcl::TComponent*>& selection() const { return selection_; }
  bool is_selected(const vcl::TComponent* component) const;
  // Where a component is drawn: a control's box, a non-visual component's
  // frame; empty for one not drawn (on a page not shown).
  QRect frame_of(const vcl::TComponent& component) const;
  // The component drawn at point, the topmost one, or nullptr (the form).
  vcl::TComponent* component_at(QPoint point) const;
  // Where the form's own area begins: a component's Left and Top count from
  // here.
  QPoint client_origin() const { return origin_; }
  // A component's recorded bounds, as drawn.
  ShapeBounds bounds_of(const vcl::TComponent& component) const;
  // The form's caption as the title strip shows it (empty for a data
  // module).
  QString title() const { return title_; }
  // The kind a component is drawn as; ControlKind::other for a non-visual
  // one or one not drawn.
  ControlKind kind_of(const vcl::TComponent& component) const;
  // The name drawn under a non-visual component (shortened where the full
  // one would run into a neighbour's).
  QString shown_name(const vcl::TComponent& component) const;
  // Where that name is drawn; empty for a control or one not drawn.
  QRect name_rect_of(const vcl::TComponent& component) const;
  // The actions the surface's context menu offers.
  void set_context_actions(const QList<QAction*>& actions) { context_actions_ = actions; }

  QSize sizeHint() const override;

 public slots:
  void select(vcl::TComponent* component);
  // Selects these (the first is the one the inspector shows).
  void select_all_of(const std::vector<vcl::TComponent*>& components);
  // Selects every component of the form but the root.
  void select_all();
  // Deletes every selected component (not the root).
  void delete_selected();
  // The same, as one command labelled "VERB N components" (a cut).
  void delete_selected_as(const std::string& verb);
  // Moves every selected component that can move by dx, dy.
  void move_selected(int dx, int dy);
  // Lays the components out again (after a change elsewhere), each from
  // what was read of it before where it was read.
  void refresh();
  // The same, after a change to one component's values (an inspector
  // commit): only that one is read again.
  void refresh_component(const vcl::TComponent* component);
  // The same, every component read again (after a deletion, or a package
  // installed or unloaded).
  void reread();

 signals:
  void selection_changed(vcl::TComponent* component);
  // The form changed: a drop, a move or a deletion.
  void form_changed();
  // A component was dropped or deleted (emitted before form_changed).
  void components_changed();
  // Something to tell in the status bar.
  void status_message(const QString& text);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  struct Item {
    vcl::TComponent* component;
    ControlKind kind;
    bool visual;   // drawn at its bounds; else as an icon
    bool movable;  // a known component: the window can move it
    QRect rect;    // on the surface
    QRect clip;    // what of the surface it may draw on (its parent's box)
    QRect label;   // an icon's name under it
    QString name;  // an icon's name as drawn
    QString caption;
    QString class_name;
    QStringList pages;     // a page control's page captions
    int active_page = -1;  // PageIndex; -1 when not recorded
    QString active_name;   // ActivePage
    bool checked = false;
    QString shape;
    int font_pixels = 0;  // 0: the form's
    bool bold = false;
    ShapeBounds bounds;
  };
  void lay_out();
  void place_icons(std::vector<std::size_t>& icons);
  void paint_item(QPainter& painter, const Item& item, QPoint offset) const;
  void paint_icon(QPainter& painter, const Item& item, QPoint offset) const;
  const Item* item_of(const vcl::TComponent* component) const;
  QPoint offset_of(const Item& item) const;  // of a selected one being dragged
  void drop_at(vcl::TClass component_class, QPoint point);
  void update_size();

  PaletteImages& images_;
  PaletteBar& palette_;
  tools::DesignerSession* session_ = nullptr;
  vcl::TComponent* selected_ = nullptr;
  std::vector<vcl::TComponent*> selection_;
  std::vector<Item> items_;
  std::unordered_map<const vcl::TComponent*, std::size_t> index_;
  // What each component's rows gave, read once: reading them through the
  // property editors is the costly part of a layout.
  std::unordered_map<const vcl::TComponent*, RecordedLook> looks_;
  // An icon's name as measured: shaping text is the costly part of placing
  // thousands of icons.
  struct MeasuredName {
    QString name;
    int width = 0;
    int room = -1;  // what it was cut short to, and how
    QString cut;
    int cut_width = 0;
  };
  std::unordered_map<const vcl::TComponent*, MeasuredName> names_;
  const MeasuredName& measured(const Item& item);
  QList<QAction*> context_actions_;
  QPoint origin_;
  QRect form_rect_;  // the form's window, title strip included; empty for none
  QString title_;
  QFont form_font_;
  std::size_t component_limit_ = default_component_limit;
  bool limited_ = false;
  // A drag in progress: where it started and where the mouse is.
  bool dragging_ = false;
  QPoint drag_start_;
  QPoint drag_now_;
  // A rubber band in progress.
  bool banding_ = false;
  bool band_adds_ = false;
  QPoint band_start_;
  QPoint band_now_;
};

}  // namespace kestrane::designer_gui
