// The terminal side of vellamor-cli: messages on stderr, questions on the controlling terminal,
// a paced progress line, and the rows of the result list.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "cli/cli.h"

namespace vellamor::cli {

// Text for one terminal line: every character that is not printable (and every byte that is
// not valid UTF-8) becomes "?", cut to at most columns characters.
std::string DisplayText(const std::string& text, std::size_t columns);

// The progress line on stderr: a bar with the percentage and the running count line during the
// comparison, the folder being read and the files listed during the walk.
class ProgressLine {
public:
  // Installs the report hooks of the core (the passes' progress and status log, the status
  // hook and the message pump).
  void Install();
  // Removes the line from the terminal.
  void Clear();
  // Draws when enough time has passed since the last drawing (or always with force).
  void Draw(bool force = false);

private:
  int maximum_ = 0; // 0 until the comparison sets it
  int position_ = 0;
  std::string statusLine_; // the status log's latest line
  std::string busyLine_;   // the status hook's latest line
  bool shown_ = false;
  std::chrono::steady_clock::time_point last_{};
};

class TerminalFrontEnd : public SearchFrontEnd {
public:
  // removing: the command removes files, so the deletion lock and its warnings concern it.
  TerminalFrontEnd(bool yes, bool messagesToTerminal, bool removing = false)
      : yes_(yes), verbose_(messagesToTerminal), removing_(removing) {}

  void ShowError(const std::string& text, SearchControl focus) override;
  void ShowInfo(const std::string& text) override;
  void ShowWarning(const std::string& text) override;
  bool AskYesCancel(const std::string& text) override;
  void ClearResults() override;
  int ShowResults() override;
  bool OffersDeletion() const override { return removing_; }
  void EndBusy() override;

  void SetProgress(ProgressLine* progress) { progress_ = progress; }
  bool ErrorShown() const { return errorShown_; }
  bool Declined() const { return declined_; }
  const std::vector<ResultRow>& Rows() const { return rows_; }

private:
  bool yes_;
  bool verbose_;
  bool removing_;
  bool errorShown_ = false;
  bool declined_ = false;
  ProgressLine* progress_ = nullptr;
  std::vector<ResultRow> rows_;
};

// Prints a message of the core ("\r" line breaks) on stderr.
void PrintMessage(const std::string& text);

} // namespace vellamor::cli
