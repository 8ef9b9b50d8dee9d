// The main window's desktop habits: folders and files dropped from a file manager fill the
// folder and certain-file boxes, the window's place, size and column split persist in the
// settings, and the window never gets so small that a caption is cut off in any language.
#pragma once

#include <QList>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>

class QMimeData;

namespace vellamor {

// Names of the settings that keep the window's place.
inline constexpr char kWindowRectSetting[] = "Window";
inline constexpr char kWindowMaximizedSetting[] = "WindowMaximized";
inline constexpr char kInfoBoxWidthSetting[] = "InfoBoxWidth";

// Where a window saved at saved (its frameless geometry) goes, given the screens' available
// areas (the first one is the primary screen): a window that lies wholly on a screen stays where
// it was; one that overlaps screens is moved onto the screen it overlaps most; one that lies
// off every screen is centred on the primary screen. It is shrunk to fit that screen, but never
// below minimum.
QRect PlaceOnScreens(const QRect& saved, const QList<QRect>& screens, const QSize& minimum);

// A rectangle as the settings keep it ("x,y,width,height") and back; nothing for a text that
// is not four whole numbers with a positive size.
QString RectText(const QRect& rect);
std::optional<QRect> ParseRect(const QString& text);

// The local files and folders of a drop from a file manager (text/uri-list), as absolute paths;
// empty when the drop holds no URLs or any of them is not a local file.
QStringList DroppedPaths(const QMimeData* mime);

} // namespace vellamor
