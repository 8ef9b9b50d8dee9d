#include "app/windowhabits.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QUrl>

#include <algorithm>
#include <vector>

#include "app/mainwindow.h"
#include "app/resultlist.h"
#include "lang/multilingua.h"
#include "platform/paths.h"
#include "search/searchtexts.h"
#include "ui/settings.h"
#include "ui/setup.h"
#include "ui/translate.h"
#include "ui/widgets.h"

namespace vellamor {
namespace {

// The texts of the find button, one of which it shows depending on the options.
constexpr MainText kFindCaptions[] = {MainText::FindDuplicateFiles, MainText::FindSimilarFiles,
                                      MainText::FindSimilarNames, MainText::FindSameNames,
                                      MainText::FindSimilarImages};

long long Area(const QRect& r) {
  return r.isEmpty() ? 0 : static_cast<long long>(r.width()) * r.height();
}

QString FolderText(const QString& path) {
  return Q(WithTrailingDelim(S(path)));
}

// The texts a language switch changes in a window (captions, hints, the widths that captions
// widened), kept so that the window can be measured in another language and be put back
// exactly as it was.
class CaptionSnapshot {
public:
  explicit CaptionSnapshot(QWidget* window) : window_(window), title_(window->windowTitle()) {
    for (QWidget* w : window->findChildren<QWidget*>())
      widgets_.push_back({w, TextOf(w), w->toolTip(), w->minimumWidth()});
    for (QAction* a : window->findChildren<QAction*>())
      actions_.push_back({a, a->text(), a->statusTip()});
  }

  // Puts the texts back, and with widths also the widths that captions widened.
  void Restore(bool widths) const {
    if (window_->windowTitle() != title_) window_->setWindowTitle(title_);
    for (const WidgetTexts& t : widgets_) {
      if (TextOf(t.widget) != t.text) SetTextOf(t.widget, t.text);
      if (t.widget->toolTip() != t.hint) t.widget->setToolTip(t.hint);
      if (widths && t.widget->minimumWidth() != t.minimumWidth)
        t.widget->setMinimumWidth(t.minimumWidth);
    }
    for (const ActionTexts& t : actions_) {
      if (t.action->text() != t.text) t.action->setText(t.text);
      if (t.action->statusTip() != t.hint) t.action->setStatusTip(t.hint);
    }
  }

private:
  struct WidgetTexts {
    QWidget* widget;
    QString text;
    QString hint;
    int minimumWidth;
  };
  struct ActionTexts {
    QAction* action;
    QString text;
    QString hint;
  };

  static QString TextOf(const QWidget* w) {
    if (const auto* b = qobject_cast<const QAbstractButton*>(w)) return b->text();
    if (const auto* l = qobject_cast<const QLabel*>(w)) return l->text();
    if (const auto* g = qobject_cast<const QGroupBox*>(w)) return g->title();
    return QString();
  }
  static void SetTextOf(QWidget* w, const QString& text) {
    if (auto* b = qobject_cast<QAbstractButton*>(w))
      b->setText(text);
    else if (auto* l = qobject_cast<QLabel*>(w))
      l->setText(text);
    else if (auto* g = qobject_cast<QGroupBox*>(w))
      g->setTitle(text);
  }

  QWidget* window_;
  QString title_;
  std::vector<WidgetTexts> widgets_;
  std::vector<ActionTexts> actions_;
};

// The widest of the find button's captions in a language.
QString WidestFindCaption(const tMLSystem& ml, const std::string& code, const QFontMetrics& fm) {
  const TQStringList* table = MainWindowTexts();
  QString widest;
  for (int i = 0; i < table->Count(); ++i) {
    const auto name = static_cast<MainText>(table->ObjectAt(i));
    if (std::find(std::begin(kFindCaptions), std::end(kFindCaptions), name) ==
        std::end(kFindCaptions))
      continue;
    const QString text = Q(ml.Translate(table->String(i), ml.DefaultCode, code));
    if (fm.horizontalAdvance(text) > fm.horizontalAdvance(widest)) widest = text;
  }
  return widest;
}

// Takes drops from a file manager on the folder and certain-file boxes (and their rows) for the
// window. Only URL drops are its business; a dragged text still goes into an edit as usual.
class TDropFilter : public QObject {
public:
  explicit TDropFilter(TForm1* form) : QObject(form), form_(form) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop) return false;
    auto* drop = static_cast<QDropEvent*>(event); // the base of the drag events
    if (!drop->mimeData() || !drop->mimeData()->hasUrls()) return false;
    // The files stay where they are: the drop is taken as a copy (or link), never as a move
    // that the file manager might finish by removing the source.
    Qt::DropAction action = Qt::IgnoreAction;
    if (drop->possibleActions() & Qt::CopyAction)
      action = Qt::CopyAction;
    else if (drop->possibleActions() & Qt::LinkAction)
      action = Qt::LinkAction;
    auto* target = qobject_cast<QWidget*>(watched);
    if (action == Qt::IgnoreAction ||
        !form_->DropOnBox(target, drop->mimeData(), type == QEvent::Drop)) {
      drop->ignore();
      return true;
    }
    drop->setDropAction(action);
    drop->accept();
    return true;
  }

private:
  TForm1* form_;
};

} // namespace

QRect PlaceOnScreens(const QRect& saved, const QList<QRect>& screens, const QSize& minimum) {
  const QRect wanted(saved.topLeft(), saved.size().expandedTo(minimum));
  if (screens.isEmpty()) return wanted;
  qsizetype best = -1;
  long long bestArea = 0;
  for (qsizetype i = 0; i < screens.size(); ++i) {
    const long long area = Area(wanted & screens[i]);
    if (area > bestArea) {
      best = i;
      bestArea = area;
    }
  }
  const QRect screen = screens[best < 0 ? 0 : best];
  if (best >= 0 && screen.contains(wanted)) return wanted;
  QRect placed(wanted.topLeft(), wanted.size().boundedTo(screen.size()).expandedTo(minimum));
  if (best < 0) placed.moveCenter(screen.center());
  // Right and bottom edges first, then left and top: a window larger than the screen keeps its
  // top-left corner, and with it the title bar, on the screen.
  if (placed.right() > screen.right()) placed.moveRight(screen.right());
  if (placed.bottom() > screen.bottom()) placed.moveBottom(screen.bottom());
  if (placed.left() < screen.left()) placed.moveLeft(screen.left());
  if (placed.top() < screen.top()) placed.moveTop(screen.top());
  return placed;
}

QString RectText(const QRect& rect) {
  return QStringLiteral("%1,%2,%3,%4")
      .arg(rect.x())
      .arg(rect.y())
      .arg(rect.width())
      .arg(rect.height());
}

std::optional<QRect> ParseRect(const QString& text) {
  const QStringList parts = text.split(QLatin1Char(','));
  if (parts.size() != 4) return std::nullopt;
  int v[4];
  for (int i = 0; i < 4; ++i) {
    bool ok = false;
    v[i] = parts[i].trimmed().toInt(&ok);
    if (!ok) return std::nullopt;
  }
  if (v[2] <= 0 || v[3] <= 0) return std::nullopt;
  return QRect(v[0], v[1], v[2], v[3]);
}

QStringList DroppedPaths(const QMimeData* mime) {
  QStringList paths;
  if (!mime || !mime->hasUrls()) return paths;
  for (const QUrl& url : mime->urls()) {
    if (!url.isLocalFile()) return {};
    const QString path = url.toLocalFile();
    if (path.isEmpty()) return {};
    paths.push_back(path);
  }
  return paths;
}

// ---------------------------------------------------------------------------------------------
// The window's side

void TForm1::InstallWindowHabits() {
  auto* drops = new TDropFilter(this);
  for (QWidget* w : {static_cast<QWidget*>(DirPanel1), static_cast<QWidget*>(DirPanel2),
                     certainRow_, static_cast<QWidget*>(FolderEd->lineEdit()),
                     static_cast<QWidget*>(FolderEd2), static_cast<QWidget*>(CertainFileEd)}) {
    w->setAcceptDrops(true);
    w->installEventFilter(drops);
  }
  // A program installed by the package manager is installed already.
  if (InstalledByPackage(ProgramPath)) InstallTo1->setVisible(false);
  setMinimumSize(MinimumSizeOverLanguages());
}

bool TForm1::DropOnBox(QWidget* target, const QMimeData* mime, bool apply) {
  const QStringList paths = DroppedPaths(mime);
  if (!target || paths.isEmpty()) return false;
  auto within = [target](QWidget* area) { return target == area || area->isAncestorOf(target); };
  if (within(certainRow_)) {
    if (paths.size() != 1 || !QFileInfo(paths[0]).isFile()) return false;
    if (!apply) return true;
    CertainFileRadio->setChecked(true);
    CertainFileEd->setText(paths[0]);
    CertainFileEd->setFocus();
    return true;
  }
  if (!std::all_of(paths.begin(), paths.end(),
                   [](const QString& p) { return QFileInfo(p).isDir(); }))
    return false;
  if (within(DirPanel2)) {
    if (paths.size() != 1) return false;
    if (!apply) return true;
    FolderEd2->setText(FolderText(paths[0]));
    FolderTwoCheckBox->setChecked(true);
    FolderEd2->setFocus();
    return true;
  }
  // Two folders dropped on the base folder fill both folder boxes.
  if (!within(DirPanel1) || paths.size() > 2) return false;
  if (!apply) return true;
  FolderEd->setEditText(FolderText(paths[0]));
  if (paths.size() == 2) {
    FolderEd2->setText(FolderText(paths[1]));
    FolderTwoCheckBox->setChecked(true);
  }
  FolderEd->setFocus();
  return true;
}

QSize TForm1::MinimumSizeNow() const {
  // The layouts keep the sizes they last asked of their widgets until they run again, which a
  // window not shown yet never does: every widget tells its layout to ask anew.
  for (QWidget* w : findChildren<QWidget*>())
    w->updateGeometry();
  QSize need = minimumSizeHint();
  // The menu bar would hide the menus that do not fit behind an overflow button.
  need.setWidth(std::max(need.width(), menuBar()->sizeHint().width()));
  return need;
}

QSize TForm1::MinimumSizeOverLanguages() {
  const tMLSystem* ml = MLSystem();
  if (!ml || ml->Groups.empty()) return MinimumSizeNow();
  const std::string from = ml->CurrentCode;
  const CaptionSnapshot snapshot(this);
  QSize need;
  // A translation widens check boxes and radio buttons to their caption and never narrows them
  // again, so after a few switches each has the width of its widest caption. The first round
  // gives them those widths; the second measures every language with them.
  for (const bool measure : {false, true}) {
    for (const auto& language : ml->Languages) {
      if (language->Code != language->BaseCode) continue;
      TranslateComponent(this, from, language->Code);
      if (measure) {
        FindBtn->setText(WidestFindCaption(*ml, language->Code, FindBtn->fontMetrics()));
        AlignColumns();
        PlaceCertainFileEd();
        need = need.expandedTo(MinimumSizeNow());
      }
      snapshot.Restore(false);
    }
  }
  snapshot.Restore(true);
  AlignColumns();
  PlaceCertainFileEd();
  return need.expandedTo(MinimumSizeNow());
}

QString TForm1::FirstStartFolder() const {
  // /usr/bin/ is no place to look for duplicates: the packaged program starts at home.
  if (InstalledByPackage(ProgramPath)) return FolderText(QDir::homePath());
  return FolderText(QFileInfo(ProgramPath).absolutePath());
}

bool TForm1::RestorePlacement() {
  const std::optional<QRect> saved =
      ParseRect(ReadSetting(QString::fromLatin1(kWindowRectSetting)));
  if (!saved) return false;
  QList<QRect> screens;
  QScreen* primary = QGuiApplication::primaryScreen();
  if (primary) screens.push_back(primary->availableGeometry());
  for (QScreen* s : QGuiApplication::screens())
    if (s != primary) screens.push_back(s->availableGeometry());
  if (screens.isEmpty()) return false;
  setGeometry(PlaceOnScreens(*saved, screens, minimumSize()));
  bool ok = false;
  const int info = ReadSetting(QString::fromLatin1(kInfoBoxWidthSetting)).toInt(&ok);
  if (ok && info > 0) ResultArea->SetInfoBoxWidth(info);
  if (ReadSetting(QString::fromLatin1(kWindowMaximizedSetting)) == QLatin1String("1"))
    setWindowState(windowState() | Qt::WindowMaximized);
  return true;
}

void TForm1::SavePlacement() {
  if (!centred_) return; // never shown: the last place stays
  const QRect normal = isMaximized() || isFullScreen() ? normalGeometry() : geometry();
  if (normal.isValid()) WriteSetting(QString::fromLatin1(kWindowRectSetting), RectText(normal));
  WriteSetting(QString::fromLatin1(kWindowMaximizedSetting),
               isMaximized() ? QStringLiteral("1") : QStringLiteral("0"));
  const int info = ResultArea->InfoBox->width();
  if (info > 0) WriteSetting(QString::fromLatin1(kInfoBoxWidthSetting), QString::number(info));
}

} // namespace vellamor
