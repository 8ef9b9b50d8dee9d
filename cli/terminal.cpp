/*
 * Drives the command-line front end on a terminal. Core messages are written to stderr with "\r"
 * turned into "\n", and yes/no questions are asked on the controlling terminal. A single progress
 * line on stderr is redrawn in place from the core's report hooks. ProgressLine::Install points
 * the passes' progress and status hooks, the file search's status hook and the run control's
 * message pump at Draw, which limits redraws to one per 100 ms unless forced. TerminalFrontEnd
 * clears that line before each message or prompt, but only once SetProgress has handed it the
 * ProgressLine; it also records errors shown, questions declined and the result rows.
 */
#include "cli/terminal.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "lang/texttable.h"
#include "search/passes.h"
#include "search/results.h"
#include "util/runcontrol.h"
#include "util/text.h"
#include "util/utf8.h"

namespace vellamor::cli {

namespace {

// Draw skips a redraw that comes sooner than this after the last one, unless it is forced or
// nothing is on screen yet.
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
constexpr std::size_t kBarWidth = 24;

// Width of the terminal behind stderr, where the line is drawn; 80 when stderr is no terminal or
// reports zero columns.
std::size_t TerminalColumns() {
  winsize size{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

// Loops because write may take only part of the text. A call interrupted by a signal is retried;
// any other error, or a zero write, gives up silently with the rest unwritten.
void WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

std::string WithLineBreaks(std::string text) {
  for (char& ch : text)
    if (ch == '\r') ch = '\n';
  return text;
}

// The answer typed: yes when it is the translated "Ja", its first letter, or "y"/"yes".
bool IsYes(const std::string& answer, const std::string& yesWord) {
  // Both sides are lowered first, so "JA", "Ja" and "j" all match the word "Ja".
  const std::string typed = Utf8Lower(answer);
  const std::string word = Utf8Lower(yesWord);
  // An empty answer (just Enter) is No.
  if (typed.empty()) return false;
  if (typed == word || typed == "y" || typed == "yes") return true;
  // DecodeUtf8 moves pos past one whole character, so the prefix is the first letter even when it
  // takes several bytes; for "ja" pos becomes 1 and "j" counts as Yes.
  std::size_t pos = 0;
  DecodeUtf8(word, pos);
  return typed == word.substr(0, pos);
}

} // namespace

std::string DisplayText(const std::string& text, std::size_t columns) {
  std::string out;
  std::size_t pos = 0;
  std::size_t count = 0;
  // count counts characters, not bytes, so a multi-byte character takes a single column.
  while (pos < text.size() && count < columns) {
    const std::size_t start = pos;
    const char32_t c = DecodeUtf8(text, pos);
    // A value in the raw-byte range that came from exactly one byte marks input the decoder could
    // not read as UTF-8. C0 controls, DEL and C1 controls are masked too, so no escape sequence
    // reaches the terminal.
    const bool raw = c >= kRawByteBase + 0x80 && c <= kRawByteBase + 0xFF && pos == start + 1;
    if (raw || c < 0x20 || (c >= 0x7F && c < 0xA0))
      out += '?';
    else
      out.append(text, start, pos - start);
    ++count;
  }
  return out;
}

void PrintMessage(const std::string& text) {
  std::string out = WithLineBreaks(text);
  out += '\n';
  WriteAll(STDERR_FILENO, out);
}

void ProgressLine::Install() {
  // Every lambda captures this, so the ProgressLine must outlive any use of these hooks by the
  // core; nothing here resets them.
  PassReportHooks& hooks = Passes().hooks;
  hooks.setProgressMax = [this](int maximum) {
    maximum_ = maximum;
    Draw(true); // the bar appears as the comparison starts
  };
  hooks.setProgressPosition = [this](int position) {
    position_ = position;
    Draw();
  };
  // Only the latest status line is shown, so appending and replacing both overwrite statusLine_;
  // the returned index 0 and the index given back to replaceStatusLine are not used.
  hooks.appendStatusLine = [this](const std::string& line) {
    statusLine_ = line;
    Draw();
    return 0;
  };
  hooks.replaceStatusLine = [this](int, const std::string& line) {
    statusLine_ = line;
    Draw();
  };
  FileSearch().StatusHook = [this](const std::string& line) {
    busyLine_ = line;
    Draw();
  };
  RunControl().processMessages = [this] { Draw(); };
}

void ProgressLine::Clear() {
  if (!shown_) return;
  // "\r" goes back to column 0 and ESC [K erases to the line's end, so the next message starts on
  // a blank line.
  WriteAll(STDERR_FILENO, "\r\x1b[K");
  shown_ = false;
}

void ProgressLine::Draw(bool force) {
  const auto now = std::chrono::steady_clock::now();
  if (!force && shown_ && now - last_ < kRedrawInterval) return;
  last_ = now;
  // One column short of the width, so the drawn text never reaches the last column.
  const std::size_t columns = TerminalColumns() - 1;
  std::string line;
  if (maximum_ > 0) {
    // 100LL keeps the product from overflowing int, and the cap holds a position past the maximum
    // at 100. Example: position 37 of 200 gives 18, then filled = 18*24/100 = 4, drawn as
    // "[####....................]  18% ".
    const long long percent = std::min<long long>(100, 100LL * position_ / maximum_);
    const std::size_t filled = static_cast<std::size_t>(percent) * kBarWidth / 100;
    line.assign(1, '[');
    line.append(filled, '#');
    line.append(kBarWidth - filled, '.');
    line += "] ";
    const std::string number = std::to_string(percent);
    // Right-aligns the number in three places: "18" gets one space, "100" none.
    line.append(3 - std::min<std::size_t>(3, number.size()), ' ');
    line += number;
    line += "% ";
    line += DisplayText(statusLine_, columns);
  } else {
    // Before a comparison sets the maximum, the line shows the count of candidates listed so far
    // and the walk's latest line, or the status log's line while the walk has none.
    const TCandidateList* list = FileSearch().CandidateList.get();
    line = std::to_string(list != nullptr ? list->Count() : 0);
    line += " | ";
    line += DisplayText(busyLine_.empty() ? statusLine_ : busyLine_, columns);
  }
  std::string out(1, '\r');
  // Cut again as a whole, because the prefix plus the status text can exceed the width.
  out += DisplayText(line, columns);
  out += "\x1b[K";
  WriteAll(STDERR_FILENO, out);
  shown_ = true;
}

// The focus hint has no use on a terminal; errorShown_ is read back through ErrorShown().
void TerminalFrontEnd::ShowError(const std::string& text, SearchControl) {
  errorShown_ = true;
  if (progress_ != nullptr) progress_->Clear();
  PrintMessage(text);
}

void TerminalFrontEnd::ShowInfo(const std::string& text) {
  // Info messages appear only when the front end was made with messagesToTerminal.
  if (!verbose_) return;
  if (progress_ != nullptr) progress_->Clear();
  PrintMessage(text);
}

void TerminalFrontEnd::ShowWarning(const std::string& text) {
  if (progress_ != nullptr) progress_->Clear();
  PrintMessage(text);
}

bool TerminalFrontEnd::AskYesCancel(const std::string& text) {
  // With yes set, every question is answered Yes without a prompt and declined_ is left unchanged.
  if (yes_) return true;
  const std::string yesWord = MLTranslateDefault("Ja");
  const std::string noWord = MLTranslateDefault("Nein");
  // Asking on the terminal device rather than stdin or stderr still works when those are
  // redirected. O_NOCTTY keeps the open from making it the controlling terminal; O_CLOEXEC keeps
  // it out of child processes.
  const int tty = open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (tty < 0) {
    // No terminal to ask on: the answer is No, and the user is told how to answer Yes.
    PrintMessage(text);
    PrintMessage("no terminal to answer on: taken as No (--yes answers Yes)");
    declined_ = true;
    return false;
  }
  if (progress_ != nullptr) progress_->Clear();
  std::string prompt = WithLineBreaks(text);
  prompt += " [";
  prompt += yesWord;
  prompt += '/';
  prompt += noWord;
  prompt += "] ";
  WriteAll(tty, prompt);
  std::string answer;
  char ch = 0;
  for (;;) {
    // One byte at a time, so nothing after the newline is consumed; the newline itself is not part
    // of the answer.
    const ssize_t n = read(tty, &ch, 1);
    if (n <= 0 || ch == '\n') break; // end of input or Ctrl-C: No
    answer += ch;
  }
  close(tty);
  // Surrounding blanks are trimmed, and any answer that is not Yes is remembered for Declined().
  const bool yes = IsYes(TrimText(answer), yesWord);
  if (!yes) declined_ = true;
  return yes;
}

void TerminalFrontEnd::ClearResults() {
  rows_.clear();
  // Qualified because the unqualified name here would mean this member; the core's list is cleared
  // as well as the copied rows.
  vellamor::ClearResults();
}

int TerminalFrontEnd::ShowResults() {
  // The core's results are transferred first, then the rows are copied out; the return value is
  // the row count.
  TransferResults();
  rows_ = ResultRows();
  return static_cast<int>(rows_.size());
}

void TerminalFrontEnd::EndBusy() {
  if (progress_ != nullptr) progress_->Clear();
}

} // namespace vellamor::cli
