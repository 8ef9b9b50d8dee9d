// The file filter dialog: the user edits the size range, the extension lists and the images
// switch of the file admission; the settings change only when the dialog is confirmed.
#pragma once

#include <QDialog>
#include <QString>

#include <cstdint>
#include <functional>

class QCheckBox;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;

namespace vellamor {

class TPanel;

// The ready lists of the extension combo box, in their order (the second is the image list).
inline constexpr const char* kReadyExtensionLists[] = {
    "doc dot odt sxw rtf pdf",     "jpg jpeg jpe gif bmp tif tiff png",
    "mp3 wma ogg au aif aiff wav", "avi mpg mpeg wmv mov divx mp4 m4v asf",
    "iso bin cue vcd img ccd",
};

class TFilterForm : public QDialog {
  Q_OBJECT

public:
  explicit TFilterForm(QWidget* parent = nullptr);

  // Loads the current filter settings into the controls; OkBtn stays off until one changes.
  void Prepare();

  QWidget* TitlePanel;
  QLabel* Label1; // the question, in bold
  TPanel* SizePanel;
  QLabel* Label3;     // "Minimum file size"
  QLineEdit* minKbEd; // minimum size in KiB (empty = none)
  QLabel* Label8;     // "kb"
  QLabel* minMbLabel; // the minimum in MB
  QLabel* Label7;     // "Maximum file size"
  QLineEdit* maxKbEd; // maximum size in KiB (empty = none)
  QLabel* Label9;     // "kb"
  QLabel* maxMbLabel; // the maximum in MB
  TPanel* ExtPanel;
  QLabel* Label2;         // "Only files with the following extensions"
  QComboBox* PositivEd;   // the only extensions checked, with the ready lists
  QCheckBox* ImagesCheck; // compare images pixel by pixel
  QLabel* NegLabel;       // "NOT with the following extensions"
  QLineEdit* NegativEd;   // the extensions left out
  QLabel* Label10;        // "additionally by default NOT"
  QLineEdit* NeverEd;     // the extensions never checked
  QLabel* Label4;         // hint: extensions without a full stop
  QLabel* Label5;         // hint: no wild-cards
  QLabel* Label6;         // hint: separate extensions by blanks
  QPushButton* OkBtn;     // stores the settings; off until something changes
  QPushButton* EscBtn;    // closes without changing the settings

  // The sizes parsed from the edits (defaults for empty or bad input).
  std::int32_t MinKb() const { return minKb_; }
  std::int32_t MaxKb() const { return maxKb_; }

  // Both size edits parsed again (bad input gives the defaults) and shown in MB.
  void ReadSizes();
  // With a positive list the negative list has no effect: it is shown as inactive.
  void ShowNegativeListState();
  // The images switch puts the image list into an empty positive list, or takes it out again.
  void ApplyImagesSwitch();
  // Stores the dialog's settings in the filter (images only when the decoders work) and
  // closes the dialog with OK.
  void StoreSettings();

  // The event handlers; every change enables OkBtn.
  void minKbEdChange();
  void PositivEdChange();
  void OtherEdChange();
  void ImagesCheckClick();
  void OkBtnClick() { StoreSettings(); }
  void EscBtnClick();

private:
  // Builders of the dialog from the top, called in this order (it is the tab order).
  QWidget* CreateTitlePanel();
  TPanel* CreateSizePanel();
  TPanel* CreateExtPanel();
  QHBoxLayout* CreateButtonRow();
  void ConnectHandlers();

  std::int32_t minKb_ = 0;
  std::int32_t maxKb_ = 0;
};

// A size edit's value: the trimmed text as a whole number in 1 .. 2,097,151, else fallback.
std::int32_t ParseSizeKb(const QString& text, std::int32_t fallback);
// "( >= 0.1 MB )" / "( <= 2,048.0 MB )": kb in MB with one decimal in the default locale's
// number format; a size above 0 never shows as less than 0.1.
QString MbLabelText(std::int32_t kb, bool minimum);

struct FilterFormState {
  // When set, replaces the modal run of the dialog: gets the prepared dialog, acts on it and
  // returns the dialog's result (tests).
  std::function<int(TFilterForm* form)> exec;
  // When set, replaces the check that the image decoders are usable (tests).
  std::function<bool()> decodersAvailable;
};
FilterFormState& FilterFormHooks();
// Frees the dialog and clears the hooks (tests).
void ResetFilterForm();

// Shows the filter dialog modally (made on first use and kept); the caller reads the filter
// settings afterwards.
void ShowFilterDialog();
// The dialog once made (null before).
TFilterForm* FilterForm();

} // namespace vellamor
