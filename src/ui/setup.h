// Self-installation: copies the running program into its own folder under the programs folder
// (/opt/Vellamor/) and puts freedesktop launchers on the desktop and in the applications menu.
#pragma once

#include <QString>

namespace vellamor {

struct SetupState {
  // Overrides of the system folders (tests point them at temporary folders); empty = system.
  QString programFilesFolder;
  QString desktopFolder;
  QString startMenuFolder;
};

SetupState& SetupUnit();
void ResetSetupUnit();

// The folder under which programs are installed, ending in "/": /opt/.
QString ProgramFilesFolder();
// The program's install folder (ProgramFilesFolder + "Vellamor/") and the installed file.
QString InstallFolder();
QString InstalledProgramFile();
// The desktop folder: `xdg-user-dir DESKTOP`, else ~/Desktop.
QString DesktopFolder();
// The applications-menu folder: $XDG_DATA_HOME/applications, else ~/.local/share/applications.
QString StartMenuFolder();

// True when the program file lies under /usr/, where the package manager installed it and owns
// its installation.
bool InstalledByPackage(const QString& programPath);

bool DirExists(const QString& path);
// Creates the folder with all missing parents; true when it exists afterwards.
bool ForceDirs(const QString& path);
// Copies source to target in blocks of 16 KiB, creating the target's folder; the copy is made
// executable. False when the source can't be read or the target can't be written.
bool CopyProgramFile(const QString& source, const QString& target);
// Writes a launcher "folder/name.desktop" (".desktop" added unless present) that starts target
// with arguments; the folder is created. False when it can't be written.
bool CreateShortcut(const QString& target, const QString& arguments, const QString& folder,
                    const QString& name);
// Launchers named "Vellamor" on the desktop and in the applications menu.
void CreateShortcuts(const QString& target);
// The Exec line value for a program path: quoted and escaped as desktop entries require.
QString DesktopExecValue(const QString& program, const QString& arguments);

enum class InstallResult { Installed, Cancelled, CopyFailed };

// The install command: when source is not already the installed file, asks overwriteQuestion
// (Yes/Cancel) for an existing target and copies (showing writeError on failure); then asks
// shortcutQuestion (Yes/No) and creates the launchers on Yes.
InstallResult InstallProgram(const QString& source, const QString& overwriteQuestion,
                             const QString& shortcutQuestion, const QString& writeError);

} // namespace vellamor
