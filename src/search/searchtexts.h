// The main window's table of message texts, in the core so that the search session and every
// front end (window and command line) fetch the same texts by name in the current language.
#pragma once

#include "lang/texttable.h"
#include "util/qstringlist.h"

namespace vellamor {

// The main window's texts ("%1" stands for the argument of MLTextArg). Numbers 17, 26, 27 and
// 30 have no text.
enum class MainText {
  Label = 0,                  // "MainForm", never shown
  ReadingFolder = 1,          // status prefix while the folders are read
  Match = 2,                  // "Match"
  ChooseFolder = 3,           // title of the folder chooser
  ChooseSecondFolder = 4,     // title of the second folder's chooser
  OutOfMemory = 5,            // "Not enough memory"
  Comparing = 6,              // status prefix while files are compared
  PleaseWait = 7,             // "Please wait"
  FolderInsideFolder = 8,     // "Folder #%1 is a subfolder of the folder"
  AllSubfoldersAnyway = 9,    // "However, ALL subfolders of folder #%1 will be searched anyway."
  ContinueQuestion = 10,      // "Do you want to continue?"
  PathHasSystemFolder = 11,   // "Path #%1 contains a system folder."
  PathHasProgramsFolder = 12, // Path #%1 contains the folder "programs".
  FolderMissing = 13,         // "The folder #%1 does not exist."
  NoFolderChosen = 14,        // "Please select a folder."
  SearchWithoutDeleting = 15, // "The delete function will be deactivated. Search anyway?"
  ComparingFiles = 16,        // "Comparing %1 files"
  Cancelled = 18,             // "Cancelled."
  DeletingDisabled = 19,      // "Therefore, the delete function was deactivated."
  TwoPathsWarning = 20,       // two paths must not lead to the same folders or files, ...
  TwoPathsConsequence = 21,   // ... else a file shows as its own duplicate and is lost
  WholeGroupSelected = 22,    // every file of the activated group is selected: not allowed
  Deleting = 23,              // "Deleting ..."
  FilesDeleted = 24,          // "%1 files deleted"
  FilesNotDeleted = 25,       // "%1 files could not be deleted."
  FindDuplicateFiles = 28,    // the find button's captions: 28, 29, 41, 42, 43
  FindSimilarFiles = 29,
  Continue = 31,              // "Proceed?"
  FileSaved = 32,             // "The file has been saved."
  OpenFileQuestion = 33,      // "Do you want to open the file now?"
  InstallTo = 34,             // "install to"
  OverwriteQuestion = 35,     // "Overwrite existing file?"
  ShortcutsQuestion = 36,     // "Create shortcut icons on the desktop and in the start menu?"
  SaveFailed = 37,            // "Error while writing the file."
  NoDuplicates = 38,          // "No duplicates found."
  NoFullPixelComparison = 39, // no 100 % pixel comparison: choose 95 % or less
  ChooseWhatToCompare = 40,   // choose "Compare file names" and/or "Compare contents"
  FindSimilarNames = 41,
  FindSameNames = 42,
  FindSimilarImages = 43,
  NoFileName = 44,       // the certain file's box is empty
  FileMissing = 45,      // the certain file does not exist
  BadFileName = 46,      // the certain file's name holds forbidden characters
  UnreadablePlaces = 47, // "%1 folders or files could not be read."
  ErrorLog = 48,         // "Error log: %1"
};

// The table (German defaults, created on first use).
const TQStringList* MainWindowTexts();
inline const TQStringList* TextTable(MainText) {
  return MainWindowTexts();
}

// The delete confirmation's texts "AskToDelete", shared by the window's dialog and the command
// line.
enum class AskDeleteText {
  Label = 0,              // "AskToDelete", never shown
  RecycleButton = 1,      // the OK button's caption for the recycle bin: "Yes, recycle bin"
  DeleteButton = 2,       // ... for deleting: "Yes, delete"
  SystemFilesWarning = 3, // deleting files that programs or the system need can break it
  OwnRisk = 4,            // "Deletion at your own risk!"
  RemoveQuestion = 5,     // "Do you want to delete the selected files now?"
  MoveButton = 6,         // ... for moving: "Yes, move"
};

const TQStringList* AskDeleteTexts();
inline const TQStringList* TextTable(AskDeleteText) {
  return AskDeleteTexts();
}

} // namespace vellamor
