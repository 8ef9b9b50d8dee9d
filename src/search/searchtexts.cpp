#include "search/searchtexts.h"

#include "lang/texttable.h"

namespace vellamor {

const TQStringList* MainWindowTexts() {
  // Messages 1, 41 and 43 and the Linux wording of 11 are the keys of lang/Vellamor.lng.
  static const auto table = MakeTextTable({
      "MainForm",                                                             // 0
      "lese Ordner",                                                          // 1
      "Übereinstimmung",                                                      // 2
      "Basis-Ordner auswählen",                                               // 3
      "Zweiten Basis-Ordner auswählen",                                       // 4
      "zu wenig Speicher",                                                    // 5
      "vergleiche",                                                           // 6
      "Bitte warten",                                                         // 7
      "Ordner #%1 ist ein Unterordner des Ordners",                           // 8
      "Es werden jedoch sowieso ALLE Unterordner von Ordner #%1 durchsucht.", // 9
      "Möchten Sie fortsetzen?",                                              // 10
      "Pfad #%1 enthält einen System-Ordner.",                                // 11
      "Pfad #%1 enthält den Ordner \"Programme\".",                           // 12
      "Der Ordner #%1 existiert nicht.",                                      // 13
      "Bitte wählen Sie einen Ordner aus.",                                   // 14
      "Die Löschfunktion wird deaktiviert. Trotzdem suchen?",                 // 15
      "vergleiche %1 Dateien",                                                // 16
      "",                                                                     // 17
      "Abgebrochen.",                                                         // 18
      "Die Löschfunktion wurde deshalb deaktiviert.",                         // 19
      "Allgemeiner Warnhinweis:#13#Sie haben 2 Pfadangaben verwendet. Stellen Sie sicher, "
      "dass#13#die Pfade nicht auf dieselben Ordner/Dateien zeigen,", // 20
      "denn sonst würde eine Datei fälschlicherweise als ihr eigenes Duplikat#13#angezeigt "
      "und dann beim Löschen vollständig verloren gehen!", // 21
      "In dem Block mit der Zeile, die jetzt aktiviert wurde (blau), sind alle Dateien "
      "ausgewählt.#13#Das ist zum Schutz vor Dateiverlust jedoch nicht gestattet.",    // 22
      "Lösche ...",                                                                    // 23
      "%1 Dateien gelöscht",                                                           // 24
      "%1 Dateien konnten nicht gelöscht werden.",                                     // 25
      "",                                                                              // 26
      "",                                                                              // 27
      "nach doppelten Dateien suchen",                                                 // 28
      "nach ähnlichen Dateien suchen",                                                 // 29
      "",                                                                              // 30
      "Fortsetzen?",                                                                   // 31
      "Die Datei wurde gespeichert.",                                                  // 32
      "Wollen Sie die Datei jetzt öffnen?",                                            // 33
      "installieren in",                                                               // 34
      "Vorhandene Datei überschreiben?",                                               // 35
      "Verknüpfungen auf dem Desktop und im Startmenü anlegen?",                       // 36
      "Fehler beim Speichern der Datei.",                                              // 37
      "Keine Duplikate gefunden.",                                                     // 38
      "Es gibt leider keinen 100%-Pixelvergleich.#13#Bitte wähle 95% oder weniger",    // 39
      "Bitte wählen Sie \"Dateinamen vergleichen\" und/oder \"Inhalte vergleichen\".", // 40
      "nach ähnlichen Namen suchen",                                                   // 41
      "nach doppelten Namen suchen",                                                   // 42
      "nach ähnlichen Bildern suchen",                                                 // 43
      "Es wurde kein Dateiname eingegeben.",                                           // 44
      "Die eingegebene Datei existiert nicht.",                                        // 45
      "Der Dateiname enthält unerlaubte Zeichen.",                                     // 46
      "%1 Ordner oder Dateien konnten nicht gelesen werden.",                          // 47
      "Fehlerprotokoll: %1",                                                           // 48
  });
  return table.get();
}

const TQStringList* AskDeleteTexts() {
  static const auto table = MakeTextTable({
      "AskToDelete",
      "Ja, Papierkorb",
      "Ja, Löschen",
      "Das Löschen von Dateien, die Programme oder das Betriebssystem zum Laufen benötigen, "
      "kann Ihr System beschädigen und unbrauchbar machen.",
      "Löschen auf eigene Gefahr!",
      "Wollen Sie die ausgewählten Dateien jetzt entfernen?",
      "Ja, Verschieben",
  });
  return table.get();
}

std::string MainWindowText(int n) {
  return MLText(MainWindowTexts(), n);
}

std::string MainWindowTextArg(int n, std::string_view arg) {
  return MLTextArg(MainWindowTexts(), n, arg);
}

} // namespace vellamor
