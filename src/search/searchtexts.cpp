/*
 * Builds the German default texts of the main window and of the delete confirmation as two tables.
 * Each table is made once, on the first call of its function, and is then kept in a function-local
 * static for the rest of the program. The TextTable overloads in the header choose the table from
 * the enum type alone, so a caller names only an enum value such as MainText::Deleting. Entry 0 of
 * each table, Label, holds the table's own name and is not a message.
 */
#include "search/searchtexts.h"

namespace vellamor {

// Every call returns the same pointer. The first call builds the table, and C++ runs a
// function-local static's initialisation only once, even when first calls happen at the same time.
const TQStringList* MainWindowTexts() {
  // The texts of ReadingFolder, FindSimilarNames and FindSimilarImages and the Linux wording of
  // PathHasSystemFolder are the keys of lang/Vellamor.lng.
  using enum MainText;
  // Texts containing %1 take one argument through MLTextArg. For example, FilesDeleted with "3"
  // gives the line for three deleted files. Texts without %1 are fetched with MLText.
  static const auto table = MakeTextTable({
      {Label, "MainForm"},
      {ReadingFolder, "lese Ordner"},
      {Match, "Übereinstimmung"},
      {ChooseFolder, "Basis-Ordner auswählen"},
      {ChooseSecondFolder, "Zweiten Basis-Ordner auswählen"},
      {OutOfMemory, "zu wenig Speicher"},
      {Comparing, "vergleiche"},
      {PleaseWait, "Bitte warten"},
      {FolderInsideFolder, "Ordner #%1 ist ein Unterordner des Ordners"},
      {AllSubfoldersAnyway, "Es werden jedoch sowieso ALLE Unterordner von Ordner #%1 durchsucht."},
      {ContinueQuestion, "Möchten Sie fortsetzen?"},
      {PathHasSystemFolder, "Pfad #%1 enthält einen System-Ordner."},
      {PathHasProgramsFolder, "Pfad #%1 enthält den Ordner \"Programme\"."},
      {FolderMissing, "Der Ordner #%1 existiert nicht."},
      {NoFolderChosen, "Bitte wählen Sie einen Ordner aus."},
      {SearchWithoutDeleting, "Die Löschfunktion wird deaktiviert. Trotzdem suchen?"},
      {ComparingFiles, "vergleiche %1 Dateien"},
      {Cancelled, "Abgebrochen."},
      {DeletingDisabled, "Die Löschfunktion wurde deshalb deaktiviert."},
      {TwoPathsWarning,
       "Allgemeiner Warnhinweis:#13#Sie haben 2 Pfadangaben verwendet. Stellen Sie sicher, "
       "dass#13#die Pfade nicht auf dieselben Ordner/Dateien zeigen,"},
      {TwoPathsConsequence,
       "denn sonst würde eine Datei fälschlicherweise als ihr eigenes Duplikat#13#angezeigt "
       "und dann beim Löschen vollständig verloren gehen!"},
      {WholeGroupSelected,
       "In dem Block mit der Zeile, die jetzt aktiviert wurde (blau), sind alle Dateien "
       "ausgewählt.#13#Das ist zum Schutz vor Dateiverlust jedoch nicht gestattet."},
      {Deleting, "Lösche ..."},
      {FilesDeleted, "%1 Dateien gelöscht"},
      {FilesNotDeleted, "%1 Dateien konnten nicht gelöscht werden."},
      {FindDuplicateFiles, "nach doppelten Dateien suchen"},
      {FindSimilarFiles, "nach ähnlichen Dateien suchen"},
      {Continue, "Fortsetzen?"},
      {FileSaved, "Die Datei wurde gespeichert."},
      {OpenFileQuestion, "Wollen Sie die Datei jetzt öffnen?"},
      {InstallTo, "installieren in"},
      {OverwriteQuestion, "Vorhandene Datei überschreiben?"},
      {ShortcutsQuestion, "Verknüpfungen auf dem Desktop und im Startmenü anlegen?"},
      {SaveFailed, "Fehler beim Speichern der Datei."},
      {NoDuplicates, "Keine Duplikate gefunden."},
      {NoFullPixelComparison,
       "Es gibt leider keinen 100%-Pixelvergleich.#13#Bitte wähle 95% oder weniger"},
      {ChooseWhatToCompare,
       "Bitte wählen Sie \"Dateinamen vergleichen\" und/oder \"Inhalte vergleichen\"."},
      {FindSimilarNames, "nach ähnlichen Namen suchen"},
      {FindSameNames, "nach doppelten Namen suchen"},
      {FindSimilarImages, "nach ähnlichen Bildern suchen"},
      {NoFileName, "Es wurde kein Dateiname eingegeben."},
      {FileMissing, "Die eingegebene Datei existiert nicht."},
      {BadFileName, "Der Dateiname enthält unerlaubte Zeichen."},
      {UnreadablePlaces, "%1 Ordner oder Dateien konnten nicht gelesen werden."},
      {ErrorLog, "Fehlerprotokoll: %1"},
  });
  // The static table keeps ownership, so callers may hold the returned pointer for the program's
  // lifetime but must not free it.
  return table.get();
}

// Works like MainWindowTexts with its own static, so both tables can be built on their own and in
// either order.
const TQStringList* AskDeleteTexts() {
  using enum AskDeleteText;
  // The six messages follow Label. None of them takes an argument, so they are fetched with
  // MLText.
  static const auto table = MakeTextTable({
      {Label, "AskToDelete"},
      {RecycleButton, "Ja, Papierkorb"},
      {DeleteButton, "Ja, Löschen"},
      {SystemFilesWarning,
       "Das Löschen von Dateien, die Programme oder das Betriebssystem zum Laufen benötigen, "
       "kann Ihr System beschädigen und unbrauchbar machen."},
      {OwnRisk, "Löschen auf eigene Gefahr!"},
      {RemoveQuestion, "Wollen Sie die ausgewählten Dateien jetzt entfernen?"},
      {MoveButton, "Ja, Verschieben"},
  });
  // The pointer stays valid after return because the table is static.
  return table.get();
}

} // namespace vellamor
