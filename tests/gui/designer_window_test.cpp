// The visual designer's window driven as a user drives it, on the offscreen
// platform: palette, surface, inspector, boxes, saving.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QToolButton>
#include <QTreeWidget>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>

#include "platform/classes/forms.hpp"
#include "tools/kestrane-designer-gui/data_module_view.hpp"
#include "tools/kestrane-designer-gui/designer_window.hpp"
#include "tools/kestrane-designer-gui/form_layout.hpp"
#include "tools/kestrane-designer-gui/form_text_view.hpp"
#include "tools/kestrane-designer-gui/message_boxes.hpp"
#include "tools/kestrane-designer-gui/properties_panel.hpp"
#include "tools/kestrane-designer-gui/structure_tree.hpp"

namespace gui = kestrane::designer_gui;

namespace {

std::string slurp(const QString& path) {
  std::ifstream in(path.toStdString(), std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// What a modal box showed, as the user saw it.
struct SeenBox {
  QString object_name;
  QString caption;
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QStringList buttons;
};

// Watches every modal box while it lives: records it and presses the
// button named `answer` (the first one when empty).
class BoxWatcher {
 public:
  explicit BoxWatcher(QString answer = {}) : answer_(std::move(answer)) {
    previous_ = gui::set_modal_observer([this](QDialog& box) { seen(box); });
  }
  ~BoxWatcher() { gui::set_modal_observer(previous_); }
  BoxWatcher(const BoxWatcher&) = delete;
  BoxWatcher& operator=(const BoxWatcher&) = delete;

  std::vector<SeenBox> boxes;
  QStringList other_dialogs;  // object names of the other dialogs, each cancelled

 private:
  void seen(QDialog& dialog) {
    auto* box = qobject_cast<QMessageBox*>(&dialog);
    if (box == nullptr) {
      other_dialogs << dialog.objectName();
      dialog.reject();
      return;
    }
    SeenBox record{box->objectName(), box->windowTitle(), box->text(), box->icon(), {}};
    QAbstractButton* press = nullptr;
    for (QAbstractButton* button : box->buttons()) {
      QString text = button->text();
      text.remove('&');
      record.buttons << text;
      if (press == nullptr && (answer_.isEmpty() || text == answer_)) press = button;
    }
    boxes.push_back(record);
    // A box without that button (one a test did not expect) is closed as
    // Escape closes it, so that it shows in the count instead of waiting.
    if (press == nullptr) press = box->escapeButton();
    if (press != nullptr) {
      press->click();
    } else {
      box->reject();
    }
  }
  QString answer_;
  gui::ModalObserver previous_;
};

// Writes bytes to a file whose name may hold any letters.
void write_file_named(const QString& path, const std::string& bytes) {
  QFile out(path);
  if (out.open(QIODevice::WriteOnly | QIODevice::Truncate)) out.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

void write_file(const QString& path, const std::string& bytes) {
  std::ofstream out(path.toStdString(), std::ios::binary | std::ios::trunc);
  out << bytes;
}

// A form as the platform's IDE lays one out: a panel holding a label and a
// check box, a button on the form, a page control showing its second page,
// and a non-visual component.
const char* const laid_out_form =
    "object Form1: TForm1\r\n  Left = 300\r\n  Top = 200\r\n  Caption = 'Orders && '#39'Codes'#39\r\n"
    "  ClientHeight = 300\r\n  ClientWidth = 400\r\n"
    "  object Panel1: TPanel\r\n    Left = 10\r\n    Top = 20\r\n    Width = 200\r\n    Height = 100\r\n"
    "    Caption = 'Panel'\r\n"
    "    object Label1: TLabel\r\n      Left = 5\r\n      Top = 6\r\n      Width = 40\r\n      Height = 13\r\n"
    "      Caption = '&Name'\r\n    end\r\n"
    "    object Check1: TCheckBox\r\n      Left = 5\r\n      Top = 30\r\n      Width = 90\r\n      Height = 17\r\n"
    "      Caption = 'Daily'\r\n      Checked = True\r\n    end\r\n  end\r\n"
    "  object OkButton: TBitBtn\r\n    Left = 300\r\n    Top = 260\r\n    Width = 75\r\n    Height = 25\r\n"
    "    Caption = 'OK'\r\n  end\r\n"
    "  object Pages: TPageControl\r\n    Left = 220\r\n    Top = 20\r\n    Width = 170\r\n    Height = 120\r\n"
    "    ActivePage = Second\r\n"
    "    object First: TTabSheet\r\n      Caption = 'One'\r\n"
    "      object OnFirst: TEdit\r\n        Left = 4\r\n        Top = 4\r\n        Width = 50\r\n        Height = "
    "21\r\n"
    "      end\r\n    end\r\n"
    "    object Second: TTabSheet\r\n      Caption = 'Two'\r\n"
    "      object OnSecond: TEdit\r\n        Left = 4\r\n        Top = 4\r\n        Width = 50\r\n        Height = "
    "21\r\n"
    "      end\r\n    end\r\n  end\r\n"
    "  object Query1: TQuery\r\n    Left = 16\r\n    Top = 200\r\n  end\r\n"
    "  object TableWithALongName1: TTable\r\n    Left = 56\r\n    Top = 200\r\n  end\r\n"
    "end\r\n";

// Runs kestrane-designer with arguments; its exit status.
int run_command_line_designer(const QString& arguments) {
  const std::string command = std::string("'") + KESTRANE_DESIGNER_BIN + "' " + arguments.toStdString() + " >/dev/null";
  return std::system(command.c_str());
}

}  // namespace

class DesignerWindowTest : public QObject {
  Q_OBJECT

 private:
  kestrane::tools::DesignerPackages packages_;
  std::unique_ptr<gui::DesignerWindow> window_;
  QTemporaryDir folder_;

  gui::DesignerWindow& window() { return *window_; }
  gui::PropertiesPanel& inspector() { return window_->inspector(); }
  QString row(const QString& property) { return inspector().value_edit(property)->text(); }

  // Chooses the palette button of a class and clicks the surface at point.
  vcl::TComponent* drop(const char* class_name, QPoint point) {
    auto* button = window().palette().findChild<QToolButton*>(class_name);
    if (button == nullptr) return nullptr;
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::mouseClick(&window().view(), Qt::LeftButton, {}, point);
    return window().view().selected();
  }
  // Types text into a row and presses Enter.
  void type_into(const char* property, const QString& text) {
    gui::RowValueEdit* edit = inspector().value_edit(property);
    QVERIFY(edit != nullptr);
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, text);
    QTest::keyClick(edit, Qt::Key_Return);
  }

 private slots:
  void initTestCase() {
    gui::quiet_offscreen_notices();            // after the test library's own message handler
    QStandardPaths::setTestModeEnabled(true);  // recent files kept apart from the user's
    vcl::RegisterClass(&vcl::TDataModule::ClassInfo);
    packages_.load(MIROVALE_MODULE);
    QVERIFY(folder_.isValid());
  }
  void init() {
    window_ = std::make_unique<gui::DesignerWindow>(packages_);
    window_->show();
    window_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    QVERIFY(window_->new_data_module());
  }
  void cleanup() {
    BoxWatcher discard("Discard");  // nothing a test left is asked about
    window_.reset();
  }

  void paletteShowsThePackagesPageAndDropCreatesAtTheClick() {
    QCOMPARE(window().palette().count(), 1);
    QCOMPARE(window().palette().tabText(0), QString("Varnel"));
    auto* button = window().palette().findChild<QToolButton*>("TKestrane");
    QVERIFY(button != nullptr);
    QCOMPARE(button->toolTip(), QString("TKestrane"));
    QCOMPARE(button->iconSize(), QSize(28, 28));
    QVERIFY(!window().isWindowModified());

    vcl::TComponent* added = drop("TKestrane", {120, 64});
    QVERIFY(added != nullptr);
    QCOMPARE(added->Name(), std::string("Kestrane1"));
    QCOMPARE(added->Owner(), &window().session()->root());
    QCOMPARE(added->ClassName(), std::string_view("TKestrane"));
    QCOMPARE(window().session()->position(*added), (kestrane::tools::DesignPosition{120, 64}));
    QVERIFY(!button->isChecked());  // one drop per choice, as the platform's palette
    QVERIFY(window().isWindowModified());
    QCOMPARE(inspector().component(), added);
    const auto* selector = inspector().findChild<QComboBox*>("ComponentSelector");
    QCOMPARE(selector->count(), 2);
    QCOMPARE(selector->itemText(0), QString("DataModule1: TDataModule"));
    QCOMPARE(selector->currentText(), QString("Kestrane1: TKestrane"));
    QCOMPARE(drop("TKestrane", {200, 64})->Name(), std::string("Kestrane2"));
    // A click without a palette choice selects; on the empty surface, the root.
    QTest::mouseClick(&window().view(), Qt::LeftButton, {}, QPoint(130, 74));
    QCOMPARE(inspector().component(), added);
    QTest::mouseClick(&window().view(), Qt::LeftButton, {}, QPoint(400, 300));
    QCOMPARE(inspector().component(), &window().session()->root());
    // A row with a value list (the module's Boolean) offers the editor's values.
    QVERIFY(inspector().values_button("OldCreateOrder") != nullptr);
    QVERIFY(inspector().values_button("Tag") == nullptr);
    QCOMPARE(window().session()->values(window().session()->root(), "OldCreateOrder"),
             (std::vector<std::string>{"False", "True"}));
    inspector().commit("OldCreateOrder", "true");
    QCOMPARE(row("OldCreateOrder"), QString("True"));
  }

  void typedValuesCommitAndCodeFollows() {
    drop("TKestrane", {40, 40});
    const QString default_code = row("Code");
    QCOMPARE(default_code, QString("1710996161"));
    type_into("Key", "42");
    QCOMPARE(row("Key"), QString("42"));
    QCOMPARE(row("Code"), QString("9115110121"));  // read again at once
    type_into("Date", "2024-02-29T12:00");
    type_into("CodeLength", "6");
    QCOMPARE(row("Code"), QString("816713"));
    QCOMPARE(row("Date"), QString("2024-02-29T12:00:00.000"));
    // Leaving the row commits too; Escape puts the shown value back.
    auto* key = inspector().value_edit("Key");
    key->setFocus();
    key->selectAll();
    QTest::keyClicks(key, "43");
    QTest::keyClick(key, Qt::Key_Escape);
    QCOMPARE(key->text(), QString("42"));
    key->end(false);
    QTest::keyClicks(key, "0");
    inspector().value_edit("Tag")->setFocus();
    QCOMPARE(row("Key"), QString("420"));
    QVERIFY(row("Code") != QString("816713"));
  }

  void refusedAndIgnoredValuesShowTheOldValue() {
    drop("TKestrane", {40, 40});
    {
      BoxWatcher boxes;
      type_into("Key", "abc");
      QCOMPARE(boxes.boxes.size(), std::size_t{1});  // one box, even though the row lost the focus to it
      QCOMPARE(boxes.boxes[0].text, QString("'abc' is not a valid integer value"));
      QCOMPARE(boxes.boxes[0].icon, QMessageBox::Critical);
      QCOMPARE(boxes.boxes[0].buttons, QStringList{"OK"});
    }
    QCOMPARE(row("Key"), QString("1795203846"));
    {
      // A date that has no code: the words kestrane and kestrane-designer say.
      BoxWatcher boxes;
      type_into("Date", "-700000");
      QCOMPARE(boxes.boxes.size(), std::size_t{1});
      QCOMPARE(boxes.boxes[0].text,
               QString("'-' is not a valid integer value (no code for a date before 1 January of year 1)"));
    }
    QCOMPARE(row("Date"), QString("1998-01-01T00:00:00.000"));  // the component's date put back
    BoxWatcher none;
    type_into("CodeLength", "11");  // ignored by the setter, without a message
    QCOMPARE(row("CodeLength"), QString("10"));
    type_into("Key", "-1");
    QCOMPARE(row("Key"), QString("1795203846"));
    QCOMPARE(row("Code"), QString("1710996161"));
    QVERIFY(none.boxes.empty());
  }

  void aboutRowRefusesTypingAndItsEllipsisOpensTheAboutBox() {
    drop("TKestrane", {40, 40});
    auto* about = inspector().value_edit("About");
    QVERIFY(about->isReadOnly());
    about->setFocus();
    QTest::keyClicks(about, "typed");
    QTest::keyClick(about, Qt::Key_Return);
    QCOMPARE(about->text(), QString("click on ..."));
    QVERIFY(inspector().ellipsis_button("Key") == nullptr);

    const auto rows_before = inspector().shown_rows();
    const std::string form_before = window().session()->form_bytes();
    BoxWatcher boxes;
    QTest::mouseClick(inspector().ellipsis_button("About"), Qt::LeftButton);
    QCOMPARE(boxes.boxes.size(), std::size_t{1});
    const SeenBox& box = boxes.boxes[0];
    QCOMPARE(box.caption, QString("About TKestrane"));
    QCOMPARE(box.text, QString("                    TKestrane v1.0\n\nComponent by Varnel Components, Porto Alegre - "
                               "\n\nCodes from date and key"));
    QCOMPARE(box.icon, QMessageBox::Information);
    QCOMPARE(box.buttons, QStringList{"OK"});
    QVERIFY(inspector().shown_rows() == rows_before);
    QCOMPARE(window().session()->form_bytes(), form_before);
    QCOMPARE(row("Code"), QString("1710996161"));
  }

  void messageBoxStylesMapToButtonsIconsAndResults() {
    const struct {
      std::uint32_t flags;
      QMessageBox::Icon icon;
      QStringList buttons;
      QString press;
      int result;
    } cases[] = {
        {vcl::MB_OK | vcl::MB_ICONINFORMATION, QMessageBox::Information, {"OK"}, "OK", vcl::IDOK},
        {vcl::MB_OKCANCEL | vcl::MB_ICONWARNING, QMessageBox::Warning, {"OK", "Cancel"}, "Cancel", vcl::IDCANCEL},
        {vcl::MB_YESNOCANCEL | vcl::MB_ICONQUESTION, QMessageBox::Question, {"Yes", "No", "Cancel"}, "No", vcl::IDNO},
        {vcl::MB_ABORTRETRYIGNORE | vcl::MB_ICONERROR,
         QMessageBox::Critical,
         {"Abort", "Retry", "Ignore"},
         "Ignore",
         vcl::IDIGNORE},
        {vcl::MB_RETRYCANCEL, QMessageBox::NoIcon, {"Retry", "Cancel"}, "Retry", vcl::IDRETRY},
        {vcl::MB_YESNO, QMessageBox::NoIcon, {"Yes", "No"}, "Yes", vcl::IDYES},
    };
    for (const auto& c : cases) {
      BoxWatcher boxes(c.press);
      QCOMPARE(vcl::Application->MessageBox("first\r\nsecond\rthird", "Caption", c.flags), c.result);
      QCOMPARE(boxes.boxes.size(), std::size_t{1});
      QCOMPARE(boxes.boxes[0].caption, QString("Caption"));
      QCOMPARE(boxes.boxes[0].text, QString("first\nsecond\nthird"));
      QCOMPARE(boxes.boxes[0].icon, c.icon);
      QCOMPARE(boxes.boxes[0].buttons, c.buttons);
    }
    // The default-button bits (0x100: the second button).
    QCOMPARE(gui::message_box_parts(vcl::MB_YESNO | 0x100).default_button, 1);
    QCOMPARE(gui::message_box_parts(vcl::MB_OK | 0x200).default_button, 0);  // no third button: the first
    // Closed without a press: Cancel where there is one, OK for OK alone.
    gui::ModalObserver closer = [](QDialog& box) { box.reject(); };
    const gui::ModalObserver previous = gui::set_modal_observer(closer);
    QCOMPARE(vcl::Application->MessageBox("x", "y", vcl::MB_OKCANCEL), vcl::IDCANCEL);
    QCOMPARE(vcl::Application->MessageBox("x", "y", vcl::MB_OK), vcl::IDOK);
    gui::set_modal_observer(previous);
  }

  void draggingMovesAndDeleteRemoves() {
    vcl::TComponent* added = drop("TKestrane", {100, 60});
    const QString path = folder_.filePath("moved.dfm");
    QVERIFY(window().save_as(path, vcl::TFormFormat::Text));
    QVERIFY(!window().isWindowModified());
    gui::DataModuleView& view = window().view();
    const QPoint grip = view.frame_of(*added).center();
    QTest::mousePress(&view, Qt::LeftButton, {}, grip);
    QTest::mouseMove(&view, grip + QPoint(20, 10));
    QTest::mouseMove(&view, grip + QPoint(40, 20));
    QTest::mouseRelease(&view, Qt::LeftButton, {}, grip + QPoint(40, 20));
    QCOMPARE(window().session()->position(*added), (kestrane::tools::DesignPosition{140, 80}));
    QCOMPARE(row("Left"), QString("140"));
    QCOMPARE(row("Top"), QString("80"));
    QVERIFY(window().isWindowModified());
    QVERIFY(window().save());
    QVERIFY(slurp(path).find("    Left = 140\r\n    Top = 80\r\n") != std::string::npos);
    QCOMPARE(view.component_at(grip + QPoint(40, 20)), added);

    view.setFocus();
    QTest::keyClick(&view, Qt::Key_Delete);
    QCOMPARE(window().session()->root().ComponentCount(), 0);
    QCOMPARE(inspector().component(), &window().session()->root());
    QCOMPARE(inspector().findChild<QComboBox*>("ComponentSelector")->count(), 1);
    // Delete typed in a row deletes characters there, not the component.
    drop("TKestrane", {10, 10});
    auto* key = inspector().value_edit("Key");
    key->setFocus();
    key->setCursorPosition(0);
    QTest::keyClick(key, Qt::Key_Delete);
    QCOMPARE(window().session()->root().ComponentCount(), 1);
    QCOMPARE(key->text(), QString("795203846"));
  }

  void savedBytesAreTheCommandLineDesignersAfterTheSameSteps() {
    for (const auto format : {vcl::TFormFormat::Text, vcl::TFormFormat::Binary}) {
      const bool binary = format == vcl::TFormFormat::Binary;
      const QString ours = folder_.filePath(binary ? "gui.bin" : "gui.dfm");
      const QString theirs = folder_.filePath(binary ? "cli.bin" : "cli.dfm");
      QVERIFY(window().new_data_module());
      drop("TKestrane", {40, 40});
      type_into("Key", "42");
      type_into("CodeLength", "6");
      drop("TKestrane", {90, 40});
      type_into("Name", "Yearly");
      QVERIFY(window().save_as(ours, format));

      const QString f = "'" + theirs + "' ";
      QCOMPARE(run_command_line_designer("new " + f + (binary ? "--binary" : "--text")), 0);
      // The command line places a drop itself: the clicked places are typed in.
      QCOMPARE(run_command_line_designer("drop " + f + "TKestrane"), 0);
      QCOMPARE(run_command_line_designer("set " + f + "Kestrane1 Left 40"), 0);
      QCOMPARE(run_command_line_designer("set " + f + "Kestrane1 Top 40"), 0);
      QCOMPARE(run_command_line_designer("set " + f + "Kestrane1 Key 42"), 0);
      QCOMPARE(run_command_line_designer("set " + f + "Kestrane1 CodeLength 6"), 0);
      QCOMPARE(run_command_line_designer("drop " + f + "TKestrane"), 0);
      QCOMPARE(run_command_line_designer("set " + f + "Kestrane2 Left 90"), 0);
      QCOMPARE(run_command_line_designer("set " + f + "Kestrane2 Top 40"), 0);
      QCOMPARE(run_command_line_designer("set " + f + "Kestrane2 Name Yearly"), 0);
      QCOMPARE(slurp(ours), slurp(theirs));
    }
    // Reopened, everything is as it was left.
    QVERIFY(window().open_file(folder_.filePath("gui.bin")));
    QCOMPARE(window().session()->format(), vcl::TFormFormat::Binary);
    QVERIFY(window().select("Kestrane1"));
    QCOMPARE(row("Code"), QString("911511"));
    QVERIFY(window().select("Yearly"));
    QCOMPARE(row("Code"), QString("1710996161"));
    QCOMPARE(row("Left"), QString("90"));
  }

  void theSelectorListsStandInsKeptAsBytesAndMakesTheChosenOne() {
    const QString file = folder_.filePath("nested.dfm");
    {
      std::ofstream out(file.toStdString(), std::ios::binary);
      out << "object Form1: TForm1\r\n  object Panel1: TPanel\r\n    object Box1: TGroupBox\r\n"
             "      object Frame1: TFrame\r\n        object Deep1: TLabel\r\n          Caption = 'deep'\r\n"
             "        end\r\n      end\r\n    end\r\n  end\r\n  object Panel2: TPanel\r\n"
             "    object Label2: TLabel\r\n    end\r\n  end\r\nend\r\n";
    }
    // The surface draws a form up to its limit whole, making every stand-in;
    // past it, the root's children only: this form stands for one past it.
    window().view().set_component_limit(3);
    QVERIFY(window().open_file(file));
    QVERIFY(window().view().limited());
    auto* selector = inspector().findChild<QComboBox*>("ComponentSelector");
    const QStringList listed{"Form1: TForm1", "Panel1: TPanel", "Box1: TGroupBox", "Frame1: TFrame",
                             "Deep1: TLabel", "Panel2: TPanel", "Label2: TLabel"};
    QStringList shown;
    for (int i = 0; i < selector->count(); ++i) shown << selector->itemText(i);
    QCOMPARE(shown, listed);
    const auto made = [&] {
      QStringList components;
      for (const auto& row : window().session()->tree()) {
        if (row.component != nullptr) components << QString::fromStdString(row.name);
      }
      return components;
    };
    QCOMPARE(made(), (QStringList{"Form1", "Panel1", "Panel2"}));
    selector->activated(4);  // as the user chooses Deep1
    QCOMPARE(QString::fromStdString(inspector().component()->Name()), QString("Deep1"));
    QCOMPARE(selector->currentIndex(), 4);
    QCOMPARE(row("Caption"), QString("'deep'"));
    QCOMPARE(made(), (QStringList{"Form1", "Panel1", "Box1", "Frame1", "Deep1", "Panel2"}));  // Label2 stays bytes
    shown.clear();
    for (int i = 0; i < selector->count(); ++i) shown << selector->itemText(i);
    QCOMPARE(shown, listed);
    QVERIFY(window().select("Panel2"));
    QCOMPARE(selector->currentIndex(), 5);
  }

  void aFormWithStandInsOpensAndSavesBackUnchanged() {
    const QString original = QString(KESTRANE_FORM_SAMPLES_DIR) + "/stand_ins.dfm";
    const QString copy = folder_.filePath("stand_ins.dfm");
    QFile::remove(copy);
    QVERIFY(QFile::copy(original, copy));
    QVERIFY(window().open_file(copy));
    const auto* selector = inspector().findChild<QComboBox*>("ComponentSelector");
    QVERIFY(selector->findText("TitleLabel: TLabel") >= 0);
    QVERIFY(selector->findText("RefreshButton: TButton") >= 0);
    QVERIFY(window().select("TitleLabel"));
    const auto* note = inspector().findChild<QLabel*>("InspectorNote");
    QVERIFY(note->isVisibleTo(&inspector()));
    QVERIFY(note->text().contains("TLabel is not installed"));
    QCOMPARE(row("Caption"), QString("'Today'#39's code'"));
    for (const auto& [name, value] : inspector().shown_rows()) QVERIFY(inspector().value_edit(name)->isReadOnly());
    // Dragging a stand-in leaves it where the file records it.
    gui::DataModuleView& view = window().view();
    vcl::TComponent& label = window().session()->find("TitleLabel");
    const QPoint grip = view.frame_of(label).center();
    QCOMPARE(view.component_at(grip), &label);
    {
      BoxWatcher none;
      QTest::mousePress(&view, Qt::LeftButton, {}, grip);
      QTest::mouseMove(&view, grip + QPoint(30, 30));
      QTest::mouseRelease(&view, Qt::LeftButton, {}, grip + QPoint(30, 30));
      QVERIFY(none.boxes.empty());
      QCOMPARE(window().statusBar()->currentMessage(),
               QString("Class TLabel is not installed: TitleLabel stays where its file records it"));
    }
    QCOMPARE(window().session()->position(label), (kestrane::tools::DesignPosition{8, 8}));
    QVERIFY(!window().isWindowModified());
    QVERIFY(window().save());
    const QString again = folder_.filePath("stand_ins_again.dfm");
    QVERIFY(window().save_as(again, vcl::TFormFormat::Text));
    QCOMPARE(slurp(copy), slurp(original));
    QCOMPARE(slurp(again), slurp(original));
    // The form's own component is edited as any other.
    QVERIFY(window().select("DailyCode"));
    type_into("Key", "5");
    QCOMPARE(row("Code"), QString("1213015"));
  }

  void unsavedChangesAreAskedAbout() {
    const QString path = folder_.filePath("asked.dfm");
    drop("TKestrane", {40, 40});
    QVERIFY(window().save_as(path, vcl::TFormFormat::Text));
    QVERIFY(!window().isWindowModified());
    QCOMPARE(window().windowTitle(), QString("asked.dfm[*] - Kestrane Designer"));
    {
      BoxWatcher none;
      QVERIFY(window().close_form());  // nothing to ask
      QVERIFY(none.boxes.empty());
    }
    QVERIFY(window().open_file(path));
    QVERIFY(inspector().value_edit("Key") == nullptr);  // the root is shown
    QVERIFY(window().select("Kestrane1"));
    type_into("Key", "7");
    QVERIFY(window().isWindowModified());
    {
      BoxWatcher cancel("Cancel");
      QVERIFY(!window().new_data_module());
      QVERIFY(!window().close());  // quitting asks too
      QCOMPARE(cancel.boxes.size(), std::size_t{2});
      QStringList buttons = cancel.boxes[0].buttons;
      buttons.sort();
      QCOMPARE(buttons, (QStringList{"Cancel", "Discard", "Save"}));
      QCOMPARE(cancel.boxes[0].text, QString("Save changes to asked.dfm?"));
      QCOMPARE(window().session()->path(), path.toStdString());
    }
    {
      BoxWatcher save("Save");
      QVERIFY(window().close_form());
      QCOMPARE(save.boxes.size(), std::size_t{1});
    }
    QVERIFY(slurp(path).find("Key = 7") != std::string::npos);
    QVERIFY(window().open_file(path));
    QVERIFY(window().select("Kestrane1"));
    type_into("Key", "8");
    {
      BoxWatcher discard("Discard");
      QVERIFY(window().open_file(path));
    }
    QVERIFY(window().select("Kestrane1"));
    QCOMPARE(row("Key"), QString("7"));
    // Opened and saved files head the recent files, each once.
    const QStringList recent = QSettings().value("recentFiles").toStringList();
    QVERIFY(!recent.isEmpty());
    QCOMPARE(recent.front(), QFileInfo(path).absoluteFilePath());
    QCOMPARE(recent.count(recent.front()), 1);
  }

  void keyboardShortcuts() {
    const QString path = folder_.filePath("keys.dfm");
    drop("TKestrane", {40, 40});
    QVERIFY(window().save_as(path, vcl::TFormFormat::Text));
    type_into("Key", "9");
    QVERIFY(window().isWindowModified());
    QTest::keyClick(&window(), Qt::Key_S, Qt::ControlModifier);
    QVERIFY(!window().isWindowModified());
    QVERIFY(slurp(path).find("Key = 9") != std::string::npos);

    window().view().setFocus();
    QTest::keyClick(&window(), Qt::Key_F11);
    QCOMPARE(QApplication::focusWidget(), inspector().value_edit("Name"));

    BoxWatcher boxes("Cancel");
    QTest::keyClick(&window(), Qt::Key_O, Qt::ControlModifier);
    QCOMPARE(boxes.other_dialogs, QStringList{"OpenFile"});
    window().activateWindow();  // back from the dialog
    QVERIFY(QTest::qWaitForWindowActive(&window()));
    type_into("Key", "10");
    QVERIFY(window().isWindowModified());
    QTest::keyClick(&window(), Qt::Key_N, Qt::ControlModifier);  // asks first: Cancel keeps the form
    QCOMPARE(boxes.boxes.size(), std::size_t{1});
    QCOMPARE(window().session()->path(), path.toStdString());
    window().activateWindow();  // back from the box
    QVERIFY(QTest::qWaitForWindowActive(&window()));
    QTest::keyClick(&window(), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(boxes.other_dialogs, (QStringList{"OpenFile", "SaveFileAs"}));
  }

  void aValueBeingTypedIsCommittedBeforeSaveCloseQuitAndAnotherSelection() {
    const QString path = folder_.filePath("pending.dfm");
    vcl::TComponent* first = drop("TKestrane", {40, 40});
    vcl::TComponent* second = drop("TKestrane", {120, 40});
    QVERIFY(window().save_as(path, vcl::TFormFormat::Text));
    // Typed, not committed: each of these takes it as the user left it.
    const auto type_only = [&](const char* property, const QString& text) {
      gui::RowValueEdit* edit = inspector().value_edit(property);
      edit->selectAll();
      QTest::keyClicks(edit, text);
    };
    QVERIFY(window().select("Kestrane2"));
    type_only("Key", "77");
    QTest::keyClick(&window(), Qt::Key_S, Qt::ControlModifier);
    QVERIFY(!window().isWindowModified());
    QVERIFY(slurp(path).find("Key = 77") != std::string::npos);

    type_only("Key", "78");
    window().view().select(first);  // another component chosen on the surface
    QCOMPARE(inspector().component(), first);
    QVERIFY(window().isWindowModified());
    QVERIFY(window().select("Kestrane2"));
    QCOMPARE(row("Key"), QString("78"));
    QVERIFY(window().save());

    for (const bool quitting : {false, true}) {
      type_only("Key", quitting ? "80" : "79");
      BoxWatcher cancel("Cancel");
      QVERIFY(quitting ? !window().close() : !window().close_form());
      QCOMPARE(cancel.boxes.size(), std::size_t{1});  // asked: the typed value is a change
      QCOMPARE(cancel.boxes[0].object_name, QString("UnsavedChanges"));
      QCOMPARE(row("Key"), quitting ? QString("80") : QString("79"));
    }
    // A typed value the component refuses stops the save, and says why.
    type_only("Key", "abc");
    {
      BoxWatcher refused;
      QVERIFY(!window().save());
      QCOMPARE(refused.boxes.size(), std::size_t{1});
    }
    QCOMPARE(row("Key"), QString("80"));
    QVERIFY(window().statusBar()->currentMessage().contains("'abc' is not a valid integer value"));
    QVERIFY(window().statusBar()->currentMessage().contains("back to 80"));
    QVERIFY(slurp(path).find("Key = 78") != std::string::npos);
    QCOMPARE(second->Name(), std::string("Kestrane2"));
  }

  void ignoredAndNotedValuesAreToldInTheStatusBar() {
    drop("TKestrane", {40, 40});
    const struct {
      const char* property;
      const char* typed;
      const char* told;
    } cases[] = {
        {"CodeLength", "11", "TKestrane ignores CodeLength 11: code lengths are 1 to 10; nothing changed"},
        {"Key", "-1", "TKestrane ignores Key -1"},
        {"Key", "5", ""},
    };
    for (const auto& c : cases) {
      BoxWatcher none;
      type_into(c.property, c.typed);
      QVERIFY(none.boxes.empty());
      const QString told = window().statusBar()->currentMessage();
      QVERIFY2(QString(c.told).isEmpty() ? told.isEmpty() : told.startsWith(c.told), qPrintable(told));
    }
  }

  void theStatusBarShowsTheSelectedComponent() {
    vcl::TComponent* added = drop("TKestrane", {40, 56});
    const auto* label = window().findChild<QLabel*>("SelectionStatus");
    QVERIFY(label != nullptr);
    QCOMPARE(label->text(), QString("Kestrane1: TKestrane  at 40, 56"));
    type_into("Left", "64");
    QCOMPARE(label->text(), QString("Kestrane1: TKestrane  at 64, 56"));
    const QString file = folder_.filePath("status.dfm");
    write_file(file, laid_out_form);
    {
      BoxWatcher discard("Discard");
      QVERIFY(window().open_file(file));
    }
    QVERIFY(window().select("Label1"));
    QCOMPARE(label->text(), QString("Label1: TLabel  at 5, 6  size 40 x 13"));
    QCOMPARE(window().selection_text(), label->text());
    Q_UNUSED(added);
  }

  void noSurfaceWhileNoFormIsOpen() {
    QVERIFY(window().surface_shown());
    QVERIFY(window().close_form());
    QVERIFY(!window().surface_shown());
    QVERIFY(window().findChild<QLabel*>("NoFormOpen")->isVisible());
    QVERIFY(!inspector().isEnabled());
    QVERIFY(window().new_data_module());
    QVERIFY(window().surface_shown());
  }

  void thePackagesBoxIsATableThatEnterCloses() {
    const std::size_t loaded = packages_.modules().size();
    int rows = 0;
    QString default_button;
    QStringList headers;
    QString first_package;
    gui::ModalObserver look = [&](QDialog& dialog) {
      auto* table = dialog.findChild<QTableWidget*>("PackageTable");
      QVERIFY(table != nullptr);
      rows = table->rowCount();
      for (int c = 0; c < table->columnCount(); ++c) headers << table->horizontalHeaderItem(c)->text();
      for (int r = 0; r < rows; ++r) {
        if (table->item(r, 0)->text() == "Mirovale") first_package = table->item(r, 1)->text();
      }
      for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
        if (button->isDefault()) default_button = button->text();
      }
      QTest::keyClick(&dialog, Qt::Key_Return);  // closes, unloads nothing
      if (dialog.isVisible()) dialog.reject();
    };
    const gui::ModalObserver previous = gui::set_modal_observer(look);
    QVERIFY(QMetaObject::invokeMethod(&window(), [&] {
      for (QAction* action : window().findChildren<QAction*>()) {
        if (action->text() == "&Packages...") action->trigger();
      }
    }));
    gui::set_modal_observer(previous);
    QVERIFY(rows >= 2);  // the platform's package and Mirovale
    QCOMPARE(headers, (QStringList{"Package", "Description", "Version", "Requires", "File"}));
    QCOMPARE(first_package, QString("Kestrane code component by Varnel Components"));
    QCOMPARE(default_button, QString("Close"));
    QCOMPARE(packages_.modules().size(), loaded);
    QCOMPARE(window().palette().count(), 1);
  }

  void aChangeFromOutsideOffersReload() {
    const QString path = folder_.filePath("watched.dfm");
    drop("TKestrane", {40, 40});
    QVERIFY(window().save_as(path, vcl::TFormFormat::Text));
    {
      // The window's own save is no change from outside.
      BoxWatcher none;
      type_into("Key", "12");
      QVERIFY(window().save());
      QTest::qWait(400);
      QVERIFY(none.boxes.empty());
    }
    std::string changed = slurp(path);
    changed.replace(changed.find("Key = 12"), 8, "Key = 34");
    {
      BoxWatcher reload("Reload");
      write_file(path, changed);
      QTRY_COMPARE_WITH_TIMEOUT(reload.boxes.size(), std::size_t{1}, 5000);
      QCOMPARE(reload.boxes[0].object_name, QString("FileChangedOutside"));
      QVERIFY(reload.boxes[0].text.contains("watched.dfm was changed by another program"));
    }
    QVERIFY(window().select("Kestrane1"));
    QCOMPARE(row("Key"), QString("34"));
    // Kept: the form stays as it is here, and it is not asked again.
    changed.replace(changed.find("Key = 34"), 8, "Key = 56");
    {
      BoxWatcher keep("Keep this form");
      write_file(path, changed);
      QTRY_COMPARE_WITH_TIMEOUT(keep.boxes.size(), std::size_t{1}, 5000);
      QTest::qWait(400);
      QCOMPARE(keep.boxes.size(), std::size_t{1});
    }
    QCOMPARE(row("Key"), QString("34"));
  }

  void aSaveRefusedForAChangeOnDiskOffersReloadOverwriteSaveAsOrCancel() {
    // Each answer: what the file then holds, what the form here holds, and
    // whether the form still has changes to save.
    const struct {
      const char* answer;
      const char* file_key;
      const char* form_key;
      bool saved;
      bool modified;
    } answers[] = {
        {"Cancel", "34", "12", false, true},
        {"Save As...", "34", "12", false, true},  // its file dialog cancelled here
        {"Reload", "34", "34", false, false},
        {"Overwrite", "12", "12", true, false},
    };
    int number = 0;
    for (const auto& a : answers) {
      const QString path = folder_.filePath(QString("refused-%1.dfm").arg(number++));
      {
        BoxWatcher discard("Discard");
        QVERIFY(window().new_data_module());
      }
      drop("TKestrane", {40, 40});
      QVERIFY(window().save_as(path, vcl::TFormFormat::Text));
      type_into("Key", "12");
      std::string outside = slurp(path);
      const std::size_t key = outside.find("Key = ");
      QVERIFY(key != std::string::npos);
      outside.replace(key, outside.find('\n', key) - key, "Key = 34");
      write_file(path, outside);
      BoxWatcher boxes(a.answer);
      QCOMPARE(window().save(), a.saved);
      QCOMPARE(boxes.boxes.size(), std::size_t{1});
      QCOMPARE(boxes.boxes[0].object_name, QString("SaveRefusedFileChanged"));
      QStringList buttons = boxes.boxes[0].buttons;  // in the order the platform's style lays them out
      buttons.sort();
      QCOMPARE(buttons, (QStringList{"Cancel", "Overwrite", "Reload", "Save As..."}));
      QVERIFY2(boxes.boxes[0].text.contains(": the file changed on disk since it was read; nothing saved"),
               qPrintable(boxes.boxes[0].text));
      QCOMPARE(boxes.other_dialogs, std::string(a.answer) == "Save As..." ? QStringList{"SaveFileAs"} : QStringList{});
      QVERIFY(slurp(path).find(std::string("Key = ") + a.file_key) != std::string::npos);
      QVERIFY(window().select("Kestrane1"));
      QCOMPARE(row("Key"), QString(a.form_key));
      QCOMPARE(window().session()->modified(), a.modified);
    }
  }

  void namesBeyondAsciiAreShownAsWrittenAndTypedBackAsUtf8() {
    // Names a later IDE generation writes in UTF-8 show as their letters in
    // the tree, the selector, the inspector's rows and the status bar.
    const QString source = QString(KESTRANE_FORM_SAMPLES_DIR) + "/../../platform/data/utf8_names.txt";
    const QString file = folder_.filePath("utf8_names.dfm");
    QFile::remove(file);
    QVERIFY(QFile::copy(source, file));
    QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
    BoxWatcher none;
    QVERIFY(window().open_file(file));
    QVERIFY(window().select(QString::fromUtf8("ЗаказыКлиента.ТаблицаЗаказов.注文番号")));
    QCOMPARE(row(QString::fromUtf8("Поле")), QString::fromUtf8("Café_µ2"));
    QVERIFY(window().select(QString::fromUtf8("ИсточникЗаказов")));
    QCOMPARE(row(QString::fromUtf8("Режим")), QString::fromUtf8("[читать, писать]"));
    QCOMPARE(row(QString::fromUtf8("DataSet")), QString::fromUtf8("ТаблицаЗаказов"));
    QCOMPARE(row(QString::fromUtf8("Ελληνικά.Όνομα")), QString("'x'"));
    QCOMPARE(window().selection_text(), QString::fromUtf8("ИсточникЗаказов: TDataSource"));
    const auto* selector = inspector().findChild<QComboBox*>("ComponentSelector");
    QCOMPARE(selector->currentText(), QString::fromUtf8("ИсточникЗаказов: TDataSource"));
    QTreeWidgetItem* root = window().structure().topLevelItem(0);
    QCOMPARE(root->text(0), QString::fromUtf8("ЗаказыКлиента: TDataModule"));
    QCOMPARE(root->child(2)->text(0), QString::fromUtf8("ТаблицаЗаказов: TТаблица"));
    QCOMPARE(root->child(2)->child(0)->text(0), QString::fromUtf8("注文番号: TIntegerField"));
    // The first free place leaves room for a long name: drawn whole, inside
    // the surface.
    const vcl::TComponent& source_component = window().session()->find("ИсточникЗаказов");
    QCOMPARE(window().view().shown_name(source_component), QString::fromUtf8("ИсточникЗаказов"));
    const QRect source_name = window().view().name_rect_of(source_component);
    QVERIFY2(source_name.left() >= 0, qPrintable(QString::number(source_name.left())));
    // A name typed in the inspector is stored as UTF-8, and saved so.
    QVERIFY(window().select(QString::fromUtf8("КодЗаказа")));
    // (QTest types keys of Latin-1 only: the text is put in as an input method would.)
    gui::RowValueEdit* name = inspector().value_edit("Name");
    QVERIFY(name != nullptr);
    name->setFocus();
    name->setText(QString::fromUtf8("КодДня"));
    QTest::keyClick(name, Qt::Key_Return);
    QCOMPARE(window().session()->find("КодДня").Name(), std::string("КодДня"));
    QVERIFY(window().save());
    std::ifstream in(file.toStdString(), std::ios::binary);
    const std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    QVERIFY(saved.find("object КодДня: TKestrane") != std::string::npos);
    QVERIFY(saved.find("object ИсточникЗаказов: TDataSource") != std::string::npos);
    // On the clipboard as UTF-8 too, and text with such names pasted from
    // another program keeps them.
    window().view().select(&window().session()->find("КодДня"));
    QVERIFY(window().copy_selection());
    QVERIFY(QApplication::clipboard()->text().startsWith(QString::fromUtf8("object КодДня: TKestrane")));
    QApplication::clipboard()->setText(QString::fromUtf8("object Код: TKestrane\n  Key = 3\nend\n"));
    QVERIFY(window().paste());
    QCOMPARE(window().session()->find("Код").Name(), std::string("Код"));
    QVERIFY2(none.boxes.empty(), qPrintable(none.boxes.empty() ? QString() : none.boxes[0].text));
  }

  void componentsWithoutANameAreShownByTheirPlace() {
    // Unnamed components, as forms of the IDE hold them: shown by their place
    // among their owner's ("Panel1[2]"), as the command line's tree does, in
    // the tree, the selector, the status bar and on the surface.
    const QString file = folder_.filePath("unnamed.dfm");
    write_file(
        file,
        "object Form1: TForm1\r\n  ClientHeight = 200\r\n  ClientWidth = 300\r\n"
        "  object Panel1: TPanel\r\n    Left = 8\r\n    Top = 8\r\n    Width = 200\r\n    Height = 100\r\n"
        "    object Label1: TLabel\r\n      Left = 4\r\n      Top = 4\r\n      Width = 30\r\n      Height = 13\r\n"
        "    end\r\n"
        "    object TLabel\r\n      Left = 4\r\n      Top = 40\r\n      Width = 30\r\n      Height = 13\r\n"
        "      Caption = 'second'\r\n    end\r\n  end\r\n"
        "  object TTimer\r\n    Left = 240\r\n    Top = 150\r\n  end\r\nend\r\n");
    BoxWatcher none;
    QVERIFY(window().open_file(file));
    QTreeWidgetItem* root = window().structure().topLevelItem(0);
    QCOMPARE(root->child(0)->child(1)->text(0), QString("Panel1[2]: TLabel"));
    QCOMPARE(root->child(1)->text(0), QString("Form1[2]: TTimer"));
    QVERIFY(window().select("Panel1[2]"));
    const auto* selector = inspector().findChild<QComboBox*>("ComponentSelector");
    QCOMPARE(selector->currentText(), QString("Panel1[2]: TLabel"));
    QVERIFY2(window().selection_text().startsWith("Panel1[2]: TLabel  at 4, 40"),
             qPrintable(window().selection_text()));
    QStringList listed;
    for (int i = 0; i < selector->count(); ++i) listed << selector->itemText(i);
    QCOMPARE(listed, QStringList({"Form1: TForm1", "Panel1: TPanel", "Label1: TLabel", "Panel1[2]: TLabel",
                                  "Form1[2]: TTimer"}));
    // Chosen in the tree, named the same in the status bar.
    window().structure().setCurrentItem(root->child(1));
    QVERIFY2(window().selection_text().startsWith("Form1[2]: TTimer"), qPrintable(window().selection_text()));
    QVERIFY2(none.boxes.empty(), qPrintable(none.boxes.empty() ? QString() : none.boxes[0].text));
  }

  void aFormInAFolderNamedBeyondLatin1OpensAndSaves() {
    const QString folder = folder_.filePath(QString::fromUtf8("Формы"));
    QVERIFY(QDir().mkpath(folder));
    const QString file = folder + QString::fromUtf8("/Заказы.dfm");
    write_file_named(file, "object Codes: TDataModule\n  object Daily: TKestrane\n    Key = 1\n  end\nend\n");
    BoxWatcher none;
    QVERIFY(window().open_file(file));
    QVERIFY(window().select("Daily"));
    type_into("Key", "2");
    QVERIFY(window().save());
    QFile saved(file);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QVERIFY(saved.readAll().contains("Key = 2"));
    QVERIFY(window().windowTitle().contains(QString::fromUtf8("Заказы.dfm")));
    QVERIFY2(none.boxes.empty(), qPrintable(none.boxes.empty() ? QString() : none.boxes[0].text));
  }

  void textsThatAreNotUtf8StayByteForByte() {
    // Valid UTF-8 decodes; anything else (code-page bytes, overlong forms,
    // surrogates, cut sequences) shows as Latin-1, so no byte is lost.
    const struct {
      const char* bytes;
      bool utf8;
    } cases[] = {{"Label1", true},     {"\xD0\x97\xD0\xB0", true}, {"\xE6\xB3\xA8", true},  {"\xF0\x9F\x98\x80", true},
                 {"Sekt\xF6r", false}, {"\xC0\xAF", false},        {"\xED\xA0\x80", false}, {"\xF4\x90\x80\x80", false},
                 {"\xD0", false},      {"\xE6\xB3", false},        {"\x80", false}};
    for (const auto& c : cases) {
      const std::string bytes = c.bytes;
      QCOMPARE(gui::is_utf8(bytes), c.utf8);
      const QString shown = gui::name_to_display(bytes);
      QCOMPARE(shown, c.utf8 ? QString::fromUtf8(bytes) : QString::fromLatin1(bytes));
      if (c.utf8) QCOMPARE(gui::name_from_display(shown), bytes);
    }
    // String values keep the code page's bytes: a Latin-1 row shows as today.
    QCOMPARE(gui::to_display("'Sekt\xF6r'"), QString::fromUtf8("'Sektör'"));
  }

  void theSurfaceDrawsTheFormAsItsFileLaysItOut() {
    const QString file = folder_.filePath("laid_out.dfm");
    write_file(file, laid_out_form);
    QVERIFY(window().open_file(file));
    gui::DataModuleView& view = window().view();
    kestrane::tools::DesignerSession& session = *window().session();
    QCOMPARE(view.title(), QString("Orders & 'Codes'"));
    const QPoint origin = view.client_origin();
    const auto frame = [&](const char* name) { return view.frame_of(session.find(name)); };
    // Each control at its bounds, inside its parent's box.
    QCOMPARE(frame("Panel1"), QRect(origin + QPoint(10, 20), QSize(200, 100)));
    QCOMPARE(frame("Label1"), QRect(frame("Panel1").topLeft() + QPoint(5, 6), QSize(40, 13)));
    QCOMPARE(frame("Check1"), QRect(frame("Panel1").topLeft() + QPoint(5, 30), QSize(90, 17)));
    QCOMPARE(frame("OkButton"), QRect(origin + QPoint(300, 260), QSize(75, 25)));
    QCOMPARE(QString::fromStdString(view.component_at(frame("Label1").center())->Name()), QString("Label1"));
    QCOMPARE(view.component_at(frame("Panel1").bottomRight() - QPoint(3, 3)), &session.find("Panel1"));
    const struct {
      const char* name;
      gui::ControlKind kind;
    } kinds[] = {{"Panel1", gui::ControlKind::panel}, {"Label1", gui::ControlKind::label},
                 {"Check1", gui::ControlKind::check}, {"OkButton", gui::ControlKind::button},
                 {"Pages", gui::ControlKind::pages},  {"OnSecond", gui::ControlKind::edit}};
    for (const auto& k : kinds) QCOMPARE(view.kind_of(session.find(k.name)), k.kind);
    // The page ActivePage names is shown; the other page's controls are not drawn.
    QVERIFY(frame("OnSecond").isValid());
    QVERIFY(frame("Pages").contains(frame("OnSecond")));
    QVERIFY(!frame("OnFirst").isValid());
    // Non-visual components: icons at their places, names kept apart.
    QCOMPARE(frame("Query1"), QRect(origin + QPoint(16, 200), QSize(32, 32)));
    QCOMPARE(frame("TableWithALongName1").topLeft(), origin + QPoint(56, 200));
    QVERIFY(view.shown_name(session.find("Query1")).startsWith("Qu"));  // 40 pixels apart: both cut short
    const QString cut = view.shown_name(session.find("TableWithALongName1"));
    QVERIFY2(cut.size() > 1 && cut.endsWith(QChar(0x2026)), qPrintable(cut));
    const QFontMetrics metrics = view.fontMetrics();
    const auto name_box = [&](const char* name) {
      const QRect icon = frame(name);
      const int width = metrics.horizontalAdvance(view.shown_name(session.find(name)));
      return QRect(icon.center().x() - width / 2, icon.bottom() + 2, width, metrics.height());
    };
    QVERIFY(!name_box("Query1").intersects(name_box("TableWithALongName1")));
    // Nothing changed by drawing: the file saves back as it was.
    QVERIFY(!window().isWindowModified());
    const QString copy = folder_.filePath("laid_out_again.dfm");
    QVERIFY(window().save_as(copy, vcl::TFormFormat::Text));
    QCOMPARE(slurp(copy), std::string(laid_out_form));
  }

  void componentsWithoutAPlaceGetFreePlaces() {
    const QString file = QString(KESTRANE_FIXTURES_DIR) + "/forms/datamodule.txt";
    if (!QFileInfo::exists(file)) QSKIP("no shared sample files");
    QVERIFY(window().open_file(file));
    gui::DataModuleView& view = window().view();
    const QRect one = view.frame_of(window().session()->find("Kestrane1"));
    const QRect two = view.frame_of(window().session()->find("Kestrane2"));
    QVERIFY(one.isValid() && two.isValid());
    // Apart, with room for their names between them.
    QVERIFY(!one.adjusted(-20, 0, 20, 20).intersects(two));
    QCOMPARE(view.component_at(one.center()), &window().session()->find("Kestrane1"));
    QCOMPARE(view.component_at(two.center()), &window().session()->find("Kestrane2"));
    QVERIFY(!window().isWindowModified());
    // 80 pixels apart, a long name beside shorter ones keeps the room they
    // leave it, and no two meet.
    QVERIFY(window().open_file(QString(KESTRANE_FORM_SAMPLES_DIR) + "/../../../docs/codes-module.dfm"));
    const QFontMetrics metrics = view.fontMetrics();
    QRect before;
    for (const char* name : {"DailyCode", "MonthlyCode", "YearlyCode"}) {
      vcl::TComponent& component = window().session()->find(name);
      QCOMPARE(view.shown_name(component), QString(name));
      const QRect icon = view.frame_of(component);
      const int width = metrics.horizontalAdvance(name);
      const QRect box(icon.center().x() - width / 2, icon.bottom() + 2, width, metrics.height());
      QVERIFY(!box.intersects(before));
      before = box;
    }
  }

  void severalComponentsAtOnce() {
    gui::DataModuleView& view = window().view();
    vcl::TComponent* a = drop("TKestrane", {40, 40});
    vcl::TComponent* b = drop("TKestrane", {120, 40});
    vcl::TComponent* c = drop("TKestrane", {40, 140});
    const auto at = [&](vcl::TComponent* component) { return window().session()->position(*component); };
    using Position = kestrane::tools::DesignPosition;
    // Shift- and Ctrl-click add to the selection and take away from it.
    QTest::mouseClick(&view, Qt::LeftButton, {}, view.frame_of(*a).center());
    QTest::mouseClick(&view, Qt::LeftButton, Qt::ShiftModifier, view.frame_of(*b).center());
    QCOMPARE(view.selection().size(), std::size_t{2});
    QTest::mouseClick(&view, Qt::LeftButton, Qt::ControlModifier, view.frame_of(*a).center());
    QCOMPARE(view.selection(), (std::vector<vcl::TComponent*>{b}));
    // A rubber band from the empty surface selects what it touches.
    QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(20, 20));
    QTest::mouseMove(&view, QPoint(200, 90));
    QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(200, 90));
    QCOMPARE(view.selection().size(), std::size_t{2});
    QVERIFY(view.is_selected(a) && view.is_selected(b) && !view.is_selected(c));
    // Dragging one moves all selected; arrows by a pixel, with Ctrl by the grid.
    const QPoint grip = view.frame_of(*b).center();
    QTest::mousePress(&view, Qt::LeftButton, {}, grip);
    QTest::mouseMove(&view, grip + QPoint(10, 5));
    QTest::mouseRelease(&view, Qt::LeftButton, {}, grip + QPoint(10, 5));
    QCOMPARE(at(a), (Position{50, 45}));
    QCOMPARE(at(b), (Position{130, 45}));
    QCOMPARE(at(c), (Position{40, 140}));
    view.setFocus();
    const struct {
      Qt::Key key;
      Qt::KeyboardModifiers modifiers;
      Position a;
    } steps[] = {{Qt::Key_Right, {}, {51, 45}},
                 {Qt::Key_Down, {}, {51, 46}},
                 {Qt::Key_Left, Qt::ControlModifier, {43, 46}},
                 {Qt::Key_Up, Qt::ControlModifier, {43, 38}}};
    for (const auto& step : steps) {
      QTest::keyClick(&view, step.key, step.modifiers);
      QCOMPARE(at(a), step.a);
      QCOMPARE(at(b).left - at(a).left, 80);
    }
    // Select All, then Delete removes every one.
    QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(view.selection().size(), std::size_t{3});
    QTest::keyClick(&view, Qt::Key_Delete);
    QCOMPARE(window().session()->root().ComponentCount(), 0);
    QCOMPARE(inspector().component(), &window().session()->root());
  }

  void literalsAndCaptionsAsShown() {
    const struct {
      const char* value;
      QString shown;
    } literals[] = {
        {"'It'#39's'", "It's"}, {"'one' + 'two'", "onetwo"},
        {"'don''t'", "don't"},  {"#1092#1099", QString::fromUtf8("фы")},
        {"clRed", "clRed"},     {"'unclosed", "'unclosed"},
        {"#99999", "#99999"},
    };
    for (const auto& l : literals) QCOMPARE(gui::literal_text(l.value), l.shown);
    QCOMPARE(gui::shown_caption("&OK"), QString("OK"));
    QCOMPARE(gui::shown_caption("Save && close"), QString("Save & close"));
    QCOMPARE(gui::shown_caption("end&"), QString("end"));
    const struct {
      const char* class_name;
      gui::ControlKind kind;
    } classes[] = {{"TRadioButton", gui::ControlKind::radio}, {"TSpeedButton", gui::ControlKind::button},
                   {"TDBEdit", gui::ControlKind::edit},       {"TRadioGroup", gui::ControlKind::group},
                   {"TStringGrid", gui::ControlKind::grid},   {"TTabbedNotebook", gui::ControlKind::pages},
                   {"TQuery", gui::ControlKind::other}};
    for (const auto& c : classes) QCOMPARE(gui::control_kind(c.class_name), c.kind);
  }

  void undoAndRedoTakeEditsBackToTheOpenedBytes() {
    const QString original = QString(KESTRANE_FORM_SAMPLES_DIR) + "/../../../docs/codes-module.dfm";
    const QString path = folder_.filePath("undone.dfm");
    QFile::remove(path);
    QVERIFY(QFile::copy(original, path));
    const std::string opened = slurp(path);
    QVERIFY(window().open_file(path));
    auto* undo = window().findChild<QAction*>("UndoAction");
    auto* redo = window().findChild<QAction*>("RedoAction");
    QVERIFY(!undo->isEnabled() && !redo->isEnabled());
    gui::DataModuleView& view = window().view();
    // Drop, type, move with a key, delete: each one step back.
    vcl::TComponent* added = drop("TKestrane", {300, 200});
    type_into("Key", "31");
    view.setFocus();
    QTest::keyClick(&view, Qt::Key_Right);
    QVERIFY(window().select("DailyCode"));
    view.select(&window().session()->find("DailyCode"));
    view.setFocus();
    QTest::keyClick(&view, Qt::Key_Delete);
    QVERIFY(window().isWindowModified());
    QVERIFY(undo->isEnabled());
    QCOMPARE(undo->text(), QString("&Undo Delete DailyCode"));
    QTest::keyClick(&view, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(view.selected(), &window().session()->find("DailyCode"));  // back, and selected
    QVERIFY(window().undo());                                           // the move
    QCOMPARE(window().session()->position(*added), (kestrane::tools::DesignPosition{300, 200}));
    QVERIFY(window().undo());  // the typed Key
    QVERIFY(window().select(QString::fromStdString(added->Name())));
    QCOMPARE(row("Key"), QString("1795203846"));
    QVERIFY(window().redo());
    QVERIFY(window().select(QString::fromStdString(added->Name())));
    QCOMPARE(row("Key"), QString("31"));
    view.setFocus();
    QTest::keyClick(&view, Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(&view, Qt::Key_Z, Qt::ControlModifier);  // the drop
    QVERIFY(!window().isWindowModified());
    QVERIFY(!undo->isEnabled());
    QCOMPARE(inspector().findChild<QComboBox*>("ComponentSelector")->count(), 4);
    QVERIFY(view.frame_of(*added).isNull());  // out of the form, not drawn
    {
      BoxWatcher told;
      QVERIFY(!window().undo());  // nothing left: said so
      QCOMPARE(told.boxes.size(), std::size_t{1});
    }
    QVERIFY(window().save());
    QCOMPARE(slurp(path), opened);
    QVERIFY(redo->isEnabled());
  }

  void copyCutAndPasteComponentsAsText() {
    gui::DataModuleView& view = window().view();
    vcl::TComponent* first = drop("TKestrane", {40, 40});
    type_into("Key", "606");
    QClipboard* clipboard = QApplication::clipboard();
    view.select(first);
    view.setFocus();
    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
    QVERIFY(clipboard->text().startsWith("object Kestrane1: TKestrane"));
    QVERIFY(clipboard->text().contains("Key = 606"));
    QTest::keyClick(&view, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(window().session()->root().ComponentCount(), 2);
    QCOMPARE(view.selected()->Name(), std::string("Kestrane2"));  // a free name, as the IDE makes it
    QCOMPARE(row("Key"), QString("606"));
    // Text from elsewhere (another designer, an editor): several blocks,
    // unknown classes as stand-ins.
    clipboard->setText("object Kestrane1: TKestrane\n  Key = 7\nend\nobject Title: TLabel\n  Caption = 'Hi'\nend\n");
    QVERIFY(window().paste());
    QCOMPARE(view.selection().size(), std::size_t{2});
    QCOMPARE(window().session()->root().ComponentCount(), 4);
    QVERIFY(window().select("Kestrane3"));
    QCOMPARE(row("Key"), QString("7"));
    QVERIFY(window().select("Title"));
    QCOMPARE(row("Caption"), QString("'Hi'"));
    // Text that does not read: told with its line, nothing added.
    clipboard->setText("object Broken: TKestrane\n  Key = 'open\nend\n");
    {
      BoxWatcher told;
      QVERIFY(!window().paste());
      QCOMPARE(told.boxes.size(), std::size_t{1});
      QVERIFY2(told.boxes[0].text.contains("line 2"), qPrintable(told.boxes[0].text));
    }
    QCOMPARE(window().session()->root().ComponentCount(), 4);
    // Cut: on the clipboard and out of the form; undo puts it back.
    view.select(first);
    QVERIFY(window().cut_selection());
    QVERIFY(clipboard->text().startsWith("object Kestrane1: TKestrane"));
    QCOMPARE(window().session()->root().ComponentCount(), 3);
    QVERIFY(window().undo());
    QCOMPARE(window().session()->root().ComponentCount(), 4);
    QCOMPARE(&window().session()->find("Kestrane1"), first);
  }

  void anEditOfSeveralComponentsIsOneUndo() {
    BoxWatcher discard("Discard");
    QVERIFY(window().new_data_module());
    gui::DataModuleView& view = window().view();
    kestrane::tools::DesignerSession& session = *window().session();
    drop("TKestrane", {40, 40});
    drop("TKestrane", {140, 40});
    drop("TKestrane", {240, 40});
    const std::string dropped = session.text();
    auto* undo = window().findChild<QAction*>("UndoAction");
    const auto count = [&] { return session.root().ComponentCount(); };
    // Each edit of the whole selection, then one undo: the form as before it.
    const struct {
      const char* what;
      std::function<void()> edit;
      QString label;
      int count_after;
    } edits[] = {
        {"arrow key", [&] { QTest::keyClick(&view, Qt::Key_Right); }, "&Undo Move 3 components", 3},
        {"Delete", [&] { QTest::keyClick(&view, Qt::Key_Delete); }, "&Undo Delete 3 components", 0},
        {"Cut", [&] { QVERIFY(window().cut_selection()); }, "&Undo Cut 3 components", 0},
    };
    for (const auto& e : edits) {
      view.select_all();
      view.setFocus();
      e.edit();
      QVERIFY2(count() == e.count_after, e.what);
      QVERIFY2(session.text() != dropped, e.what);
      QCOMPARE(undo->text(), e.label);
      QVERIFY(window().undo());
      QVERIFY2(session.text() == dropped, e.what);
      QCOMPARE(count(), 3);
      QCOMPARE(undo->text(), QString("&Undo Drop Kestrane3"));
    }
    // Pasting the three: one command too.
    view.select_all();
    QVERIFY(window().copy_selection());
    QVERIFY(window().paste());
    QCOMPARE(count(), 6);
    QVERIFY(window().undo());
    QVERIFY(session.text() == dropped);
  }

  void theStructureTreeNestsTheFormAndFollowsTheSelection() {
    const QString file = folder_.filePath("tree.dfm");
    write_file(file, laid_out_form);
    QVERIFY(window().open_file(file));
    gui::StructureTree& tree = window().structure();
    // The file's nesting: the root, a panel holding its controls, the pages
    // of a page control, the non-visual components under the form.
    QCOMPARE(tree.topLevelItemCount(), 1);
    QTreeWidgetItem* root = tree.topLevelItem(0);
    QCOMPARE(root->text(0), QString("Form1: TForm1"));
    QStringList children;
    for (int i = 0; i < root->childCount(); ++i) children << root->child(i)->text(0);
    QCOMPARE(children, (QStringList{"Panel1: TPanel", "OkButton: TBitBtn", "Pages: TPageControl", "Query1: TQuery",
                                    "TableWithALongName1: TTable"}));
    QCOMPARE(root->child(0)->childCount(), 2);
    QCOMPARE(root->child(0)->child(1)->text(0), QString("Check1: TCheckBox"));
    QCOMPARE(root->child(2)->child(0)->child(0)->text(0), QString("OnFirst: TEdit"));
    // Surface to tree.
    kestrane::tools::DesignerSession& session = *window().session();
    const QRect label = window().view().frame_of(session.find("Label1"));
    QTest::mouseClick(&window().view(), Qt::LeftButton, {}, label.center());
    QCOMPARE(tree.currentItem()->text(0), QString("Label1: TLabel"));
    // Tree to surface and inspector, a control on a page not shown too.
    tree.setCurrentItem(root->child(1));
    QCOMPARE(window().view().selected(), &session.find("OkButton"));
    QCOMPARE(inspector().component(), &session.find("OkButton"));
    tree.setCurrentItem(root->child(2)->child(0)->child(0));
    QCOMPARE(inspector().component(), &session.find("OnFirst"));
    QCOMPARE(window().selection_text(), QString("OnFirst: TEdit  at 4, 4  size 50 x 21"));  // as recorded
    // The inspector's selector moves the tree too; a drop and a rename are listed.
    BoxWatcher discard("Discard");
    QVERIFY(window().new_data_module());
    drop("TKestrane", {40, 40});
    QCOMPARE(tree.topLevelItem(0)->childCount(), 1);
    type_into("Name", "Daily");
    QCOMPARE(tree.topLevelItem(0)->child(0)->text(0), QString("Daily: TKestrane"));
    QCOMPARE(tree.currentItem(), tree.topLevelItem(0)->child(0));
    // The Edit keys work in the tree on its selection.
    tree.setFocus();
    QTest::keyClick(&tree, Qt::Key_C, Qt::ControlModifier);
    QVERIFY(QApplication::clipboard()->text().startsWith("object Daily: TKestrane"));
    QTest::keyClick(&tree, Qt::Key_Delete);
    QCOMPARE(tree.topLevelItem(0)->childCount(), 0);
    QTest::keyClick(&tree, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(tree.topLevelItem(0)->childCount(), 1);
    QVERIFY(window().undo());
    QVERIFY(window().undo());
    QCOMPARE(tree.topLevelItem(0)->childCount(), 0);
  }

  void theFormAsTextIsReadBackAndAnErrorKeepsTheText() {
    const QString original = QString(KESTRANE_FORM_SAMPLES_DIR) + "/../../../docs/codes-module.dfm";
    const QString path = folder_.filePath("as_text.dfm");
    // With CR LF line ends, and saved once, so that it records the Codes a
    // save writes.
    std::string crlf;
    for (const char c : slurp(original)) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    const QString source = folder_.filePath("as_text_source.dfm");
    write_file(source, crlf);
    QVERIFY(window().open_file(source));
    QVERIFY(window().save_as(path, vcl::TFormFormat::Text));
    QVERIFY(window().open_file(path));
    const std::string opened = slurp(path);
    QVERIFY(opened.find("\r\n") != std::string::npos);
    auto* action = window().findChild<QAction*>("ViewAsTextAction");
    QCOMPARE(action->shortcut(), QKeySequence(Qt::ALT | Qt::Key_F12));
    QTest::keyClick(&window(), Qt::Key_F12, Qt::AltModifier);
    QVERIFY(window().text_shown());
    QPlainTextEdit& editor = window().text_view().editor();
    QVERIFY(editor.toPlainText().startsWith("object CodesModule: TDataModule\n"));
    QVERIFY(!inspector().isEnabled() && !window().palette().isEnabled());
    QVERIFY(!editor.document()->firstBlock().layout()->formats().isEmpty());  // highlighted as shown
    // Back unchanged: nothing read, nothing changed.
    QVERIFY(window().view_as_form());
    QVERIFY(window().surface_shown());
    QVERIFY(!window().isWindowModified());

    // A value changed in the text: the form follows, and a save changes that
    // line alone (the file's CR LF kept).
    QVERIFY(window().view_as_text());
    editor.setPlainText(editor.toPlainText().replace("Key = 1717", "Key = 1818"));
    QTest::keyClick(&window(), Qt::Key_F12, Qt::AltModifier);
    QVERIFY(window().surface_shown());
    QVERIFY(window().isWindowModified());
    QCOMPARE(window().windowTitle(), QString("as_text.dfm[*] - Kestrane Designer"));
    QVERIFY(window().select("MonthlyCode"));
    QCOMPARE(row("Key"), QString("1818"));
    const std::string new_code = row("Code").toStdString();
    {
      // Another program changed the file meanwhile: the save asks first.
      BoxWatcher cancel("Cancel");
      write_file(path, opened + "\r\n");
      QVERIFY(!window().save());
      QCOMPARE(cancel.boxes.size(), std::size_t{1});
      QCOMPARE(cancel.boxes[0].object_name, QString("SaveRefusedFileChanged"));
      QCOMPARE(slurp(path), opened + "\r\n");
    }
    {
      BoxWatcher keep("Keep this form");
      write_file(path, opened);
      QTest::qWait(400);  // the file watch's question, if it asks, answered here
    }
    QVERIFY(window().save());
    QVERIFY(!window().isWindowModified());
    // That Key's line, and its component's Code, which follows it.
    std::string expected = opened;
    expected.replace(expected.find("Key = 1717"), 10, "Key = 1818");
    const std::size_t monthly = expected.find("MonthlyCode");
    const std::size_t code = expected.find("Code = '", monthly) + 8;
    expected.replace(code, expected.find('\'', code) - code, new_code);
    QCOMPARE(slurp(path), expected);
    QCOMPARE(window().session()->path(), path.toStdString());  // the form's own file again

    // Text that does not read: the text stays, at the line, with the message;
    // nothing is saved.
    QVERIFY(window().view_as_text());
    QString broken = editor.toPlainText();
    broken.replace("Key = 1818", "Key = 'open");
    editor.setPlainText(broken);
    QVERIFY(!window().view_as_form());
    QVERIFY(window().text_shown());
    const int line = static_cast<int>(broken.left(broken.indexOf("Key = 'open")).count('\n')) + 1;
    QCOMPARE(window().text_view().cursor_line(), line);
    QVERIFY2(window().text_view().error_text().startsWith(QString("Line %1: ").arg(line)),
             qPrintable(window().text_view().error_text()));
    QVERIFY(!window().save());
    QCOMPARE(slurp(path), expected);
    {
      BoxWatcher discard("Discard");
      QVERIFY(window().close_form() == false);  // the text is read first, and does not read
    }
    editor.setPlainText(broken.replace("Key = 'open", "Key = 1717"));
    QVERIFY(window().view_as_form());
    QVERIFY(window().save());
    QCOMPARE(slurp(path), opened);
  }

  void theFormTextIsHighlighted() {
    QTextDocument document;
    gui::FormTextHighlighter highlighter(&document);
    document.setPlainText(
        "object Codes: TDataModule\n  Caption = 'a 12'#39\n  Tag = 42\n  Data = {\n    0A0B\n  }\nend");
    highlighter.rehighlight();
    const auto format_at = [&](int block, int column) {
      for (const QTextLayout::FormatRange& range : document.findBlockByNumber(block).layout()->formats()) {
        if (column >= range.start && column < range.start + range.length) return range.format;
      }
      return QTextCharFormat();
    };
    QCOMPARE(format_at(0, 0).fontWeight(), int(QFont::Bold));                 // object
    QVERIFY(format_at(1, 2).foreground() != format_at(1, 12).foreground());   // Caption, the string
    QCOMPARE(format_at(1, 14).foreground(), format_at(1, 12).foreground());   // 12 inside the string is text
    QCOMPARE(format_at(1, 18).foreground(), format_at(1, 12).foreground());   // #39
    QVERIFY(format_at(2, 8).foreground() != QTextCharFormat().foreground());  // 42
    QCOMPARE(format_at(4, 4).foreground(), format_at(3, 9).foreground());     // binary data over lines
    QCOMPARE(format_at(6, 0).fontWeight(), int(QFont::Bold));                 // end
  }

  void packagesInstallAndUnloadTheirPalettePages() {
    drop("TKestrane", {40, 40});
    const vcl::HMODULE mirovale = packages_.modules().front();
    {
      BoxWatcher refused;
      QVERIFY(!window().unload_package(mirovale));  // the form holds a TKestrane
      QCOMPARE(refused.boxes.size(), std::size_t{1});
    }
    QCOMPARE(window().palette().count(), 1);
    {
      BoxWatcher discard("Discard");
      QVERIFY(window().close_form());
    }
    QVERIFY(window().unload_package(mirovale));
    QCOMPARE(window().palette().count(), 0);
    QVERIFY(window().install_package(MIROVALE_MODULE));
    QCOMPARE(window().palette().count(), 1);
    QVERIFY(window().palette().findChild<QToolButton*>("TKestrane") != nullptr);
    {
      BoxWatcher refused;
      QVERIFY(!window().install_package(folder_.filePath("no-such-package.so")));
      QCOMPARE(refused.boxes.size(), std::size_t{1});
    }
  }
};

int main(int argc, char** argv) {
  // No display needed: the offscreen platform unless one is named.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  DesignerWindowTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "designer_window_test.moc"
