/*
 * Installs the running program by copying it to InstalledProgramFile and writing freedesktop
 * .desktop launchers. Each folder comes from a SetupUnit() override when one is set, else from the
 * system: /opt/, the xdg-user-dir answer or ~/Desktop, and $XDG_DATA_HOME or ~/.local/share.
 * InstallProgram drives the steps: it skips the copy when the source already is the installed
 * file, asks before overwriting, copies through a QSaveFile, then asks about launchers. Launcher
 * Exec values pass through two escapes: shell-style quoting of the path, then the desktop-entry
 * string escape.
 */
#include "ui/setup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

#include "platform/paths.h"
#include "ui/msgdlg.h"
#include "ui/translate.h"

namespace vellamor {
namespace {

QString WithSlash(QString path) {
  // An empty path stays empty instead of becoming "/", the root folder.
  if (!path.isEmpty() && !path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
  return path;
}

// A desktop-entry string value: backslash is the value's own escape character.
QString EscapeValue(const QString& s) {
  QString out;
  for (QChar c : s) {
    if (c == QLatin1Char('\\'))
      out += QStringLiteral("\\\\");
    else if (c == QLatin1Char('\n'))
      out += QStringLiteral("\\n");
    else if (c == QLatin1Char('\t'))
      out += QStringLiteral("\\t");
    else if (c == QLatin1Char('\r'))
      out += QStringLiteral("\\r");
    else
      out += c;
  }
  return out;
}

// Whether two paths name the same file (links resolved when the files exist).
bool SameFile(const QString& a, const QString& b) {
  // canonicalFilePath is empty for a file that does not exist, as the target is before a first
  // install; then the absolute paths are compared instead.
  const QString ca = QFileInfo(a).canonicalFilePath();
  const QString cb = QFileInfo(b).canonicalFilePath();
  if (!ca.isEmpty() && !cb.isEmpty()) return ca == cb;
  return PathsEqual(S(QFileInfo(a).absoluteFilePath()), S(QFileInfo(b).absoluteFilePath()));
}

} // namespace

SetupState& SetupUnit() {
  static SetupState state;
  return state;
}

void ResetSetupUnit() {
  SetupUnit() = SetupState{};
}

QString ProgramFilesFolder() {
  // An override gets a trailing slash added; the default already ends in one.
  if (!SetupUnit().programFilesFolder.isEmpty()) return WithSlash(SetupUnit().programFilesFolder);
  return QStringLiteral("/opt/");
}

bool InstalledByPackage(const QString& programPath) {
  if (programPath.isEmpty()) return false;
  // The absolute path resolves a relative program path against the working folder before the
  // "/usr/" prefix test.
  return PathHasPrefix(S(QFileInfo(programPath).absoluteFilePath()), "/usr/");
}

QString InstallFolder() {
  return ProgramFilesFolder() + QStringLiteral("Vellamor/");
}

QString InstalledProgramFile() {
  return InstallFolder() + QStringLiteral("vellamor");
}

QString DesktopFolder() {
  if (!SetupUnit().desktopFolder.isEmpty()) return SetupUnit().desktopFolder;
  QProcess p;
  p.start(QStringLiteral("xdg-user-dir"), {QStringLiteral("DESKTOP")});
  // If xdg-user-dir is missing, fails, or runs longer than 3000 ms, the ~/Desktop fallback is
  // used.
  if (p.waitForFinished(3000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0) {
    const QString dir = QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
    // trimmed drops the newline that ends the command's output.
    if (!dir.isEmpty()) return dir;
  }
  return QDir::homePath() + QStringLiteral("/Desktop");
}

QString StartMenuFolder() {
  if (!SetupUnit().startMenuFolder.isEmpty()) return SetupUnit().startMenuFolder;
  QString data = qEnvironmentVariable("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is ignored like an unset one.
  if (data.isEmpty() || !QDir::isAbsolutePath(data))
    data = QDir::homePath() + QStringLiteral("/.local/share");
  return data + QStringLiteral("/applications");
}

bool DirExists(const QString& path) {
  return QFileInfo(path).isDir();
}

bool ForceDirs(const QString& path) {
  // mkpath also succeeds for a folder that already exists; the DirExists check requires that a
  // folder stands there afterwards.
  return QDir().mkpath(path) && DirExists(path);
}

bool CopyProgramFile(const QString& source, const QString& target) {
  QFile in(source);
  if (!in.open(QIODevice::ReadOnly)) return false;
  // The result is ignored here; a folder that could not be made shows up as the open failure
  // below.
  ForceDirs(QFileInfo(target).absolutePath());
  // Written beside the target and renamed over it at the end: a failed copy leaves an earlier
  // installation whole, and a running installed copy can be replaced.
  QSaveFile out(target);
  if (!out.open(QIODevice::WriteOnly)) return false;
  constexpr qint64 kBlock = 16384;
  QByteArray block(kBlock, '\0');
  for (;;) {
    const qint64 n = in.read(block.data(), kBlock);
    // On a read or write error the QSaveFile is never committed, so its temporary file is
    // discarded and the target is left untouched.
    if (n < 0) return false;
    if (n == 0) break;
    if (out.write(block.constData(), n) != n) return false;
  }
  // commit renames the finished temporary file over the target.
  if (!out.commit()) return false;
  // A program file that can't be executed would not be installed at all.
  QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                    QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                    QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                    QFileDevice::ExeOther);
  return true;
}

// Worked example: the program /opt/a$b%c is first quoted as "/opt/a\$b%%c", then EscapeValue
// doubles the backslash, giving "/opt/a\\$b%%c".
QString DesktopExecValue(const QString& program, const QString& arguments) {
  // Inside double quotes the characters " ` $ and \ take a backslash; "%" is doubled.
  QString quoted;
  for (QChar c : program) {
    if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
        c == QLatin1Char('\\'))
      quoted += QLatin1Char('\\');
    if (c == QLatin1Char('%')) quoted += QLatin1Char('%');
    quoted += c;
  }
  QString exec = QLatin1Char('"') + quoted + QLatin1Char('"');
  // Arguments are appended as given, outside the quotes; only EscapeValue applies to them.
  if (!arguments.isEmpty()) exec += QLatin1Char(' ') + arguments;
  return EscapeValue(exec);
}

bool CreateShortcut(const QString& target, const QString& arguments, const QString& folder,
                    const QString& name) {
  if (!ForceDirs(folder)) return false;
  QString file = name;
  // The test ignores case, so a name ending in ".DESKTOP" gets no second extension.
  if (!file.endsWith(QStringLiteral(".desktop"), Qt::CaseInsensitive))
    file += QStringLiteral(".desktop");
  const QString path = WithSlash(folder) + file;
  QFile out(path);
  // Truncate replaces an existing launcher of the same name.
  if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  const QString text = QStringLiteral("[Desktop Entry]\n"
                                      "Type=Application\n"
                                      "Version=1.0\n"
                                      "Name=Vellamor\n"
                                      "Comment=Find and remove duplicate files\n"
                                      "Exec=%1\n"
                                      "Terminal=false\n"
                                      "Categories=Utility;FileTools;\n")
                           .arg(DesktopExecValue(target, arguments));
  const QByteArray bytes = text.toUtf8();
  // A short write or a failed flush counts as failure, and the launcher is not marked executable.
  if (out.write(bytes) != bytes.size() || !out.flush()) return false;
  // Desktops start only launchers that are marked executable.
  out.setPermissions(out.permissions() | QFileDevice::ExeOwner);
  return true;
}

void CreateShortcuts(const QString& target) {
  const QString name = QStringLiteral("Vellamor");
  // Results are ignored: a failure in one folder does not prevent the other launcher.
  CreateShortcut(target, QString(), DesktopFolder(), name);
  CreateShortcut(target, QString(), StartMenuFolder(), name);
}

InstallResult InstallProgram(const QString& source, const QString& overwriteQuestion,
                             const QString& shortcutQuestion, const QString& writeError) {
  const QString target = InstalledProgramFile();
  // When the installed copy itself is running, the copy is skipped but launchers are still
  // offered.
  if (!SameFile(source, target)) {
    // The overwrite question is asked only when a target file exists; any answer but Yes cancels
    // before anything is written.
    if (QFileInfo::exists(target) && YesCancelDlg(overwriteQuestion) != QMessageBox::Yes)
      return InstallResult::Cancelled;
    if (!CopyProgramFile(source, target)) {
      ErrorDlg(writeError);
      return InstallResult::CopyFailed;
    }
  }
  if (YesNoDlg(shortcutQuestion) == QMessageBox::Yes) CreateShortcuts(target);
  return InstallResult::Installed;
}

} // namespace vellamor
