#include "search/export.h"

#include "util/runcontrol.h"

namespace vellamor {

std::string ResultClipboardText(const TResultList& list) {
  std::string text;
  std::uint32_t previous = 0;
  for (int i = 0; i < list.Count(); ++i) {
    const TCandidateRec* r = list.Record(i);
    if (r != nullptr && r->Colour != previous) {
      previous = r->Colour;
      text += "-\r\n";
    }
    text += list.Path(i);
    text += "\r\n";
  }
  if (!text.empty()) text += "-\r\n";
  return text;
}

void BuildResultSheet(TNativeXLS& xls, const TResultList& list, int dateView) {
  const int view = dateView == 2 ? 2 : 1;
  xls.BeginDocument();
  xls.SetRow(1);
  xls.SetCol(1);
  xls.SetColWidth(1, 8);
  xls.SetColumnWidth(2, 3, 40);
  xls.SetColumnWidth(6, 7, 16);
  for (const char* header : {"Match%", "File 1", "File 2", "Size 1", "Size 2", "Date 1", "Date 2"})
    xls.WriteText(header);
  xls.NewLine();

  int previousGroup = -1;
  for (int i = 0; i < list.Count() && xls.Row() != TNativeXLS::kMaxRow; ++i) {
    if (i % 256 == 0) ProcessMessages();
    const TCandidateRec* member = list.Record(i);
    if (member == nullptr || member->Group == i) continue; // a group head has no line of its own
    const TCandidateRec* head = list.Record(member->Group);
    if (head == nullptr) continue;
    if (member->Group != previousGroup) {
      previousGroup = member->Group;
      xls.NewLine();
    }
    xls.WriteInteger(member->MatchPercent);
    xls.WriteText(list.Path(member->Group));
    xls.WriteText(list.Path(i));
    xls.WriteInteger(head->Size); // above 65535 the writer makes a number cell
    xls.WriteInteger(member->Size);
    xls.WriteText(ResultDateText(*head, view));
    xls.WriteText(ResultDateText(*member, view));
    xls.NewLine();
  }
}

bool WriteResultSheet(const std::string& fileName, const TResultList& list, int dateView) {
  TNativeXLS xls;
  BuildResultSheet(xls, list, dateView);
  // The new sheet replaces an existing file in one step; deleting the old one first would lose
  // it whenever the new one then cannot be written.
  return xls.SaveToFile(fileName);
}

bool WriteResultSheet(const std::string& fileName) {
  return WriteResultSheet(fileName, Results().list, Results().dateView);
}

} // namespace vellamor
