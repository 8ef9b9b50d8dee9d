// The file filter dialog: size edits with their fallbacks and MB labels, the images switch and
// the image list, and that only OK stores the settings (Cancel keeps them, also the never list).
#include "ui/filterform.h"

#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <vector>

#include "filter/filter.h"
#include "ui/qt_fixture.h"
#include "ui/translate.h"
#include "ui/widgets.h"

namespace vellamor {
namespace {

// The ready image list. The images switch fills the positive edit with it, and the combo offers it
// as item 1, so the tests compare against this exact text and spacing.
const QString kImages = QStringLiteral("jpg jpeg jpe gif bmp tif tiff png");

// Each test runs under US English number formatting, so the MB labels use a comma thousands
// separator and a dot decimal. The default locale in force before the test is put back afterwards.
class FilterFormTest : public testing::QtTest {
protected:
  void SetUp() override {
    QtTest::SetUp();
    // Saved before the change so that TearDown can restore whatever default was set before this
    // test ran.
    savedLocale_ = QLocale();
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  }
  void TearDown() override {
    QLocale::setDefault(savedLocale_);
    QtTest::TearDown();
  }

  // Opens the dialog and lets act work on it; act returns whether it confirmed.
  void Open(const std::function<void(TFilterForm*)>& act) {
    // The hook takes the place of the modal exec. act drives the widgets in place of the user, and
    // the form's result, set by OK's accept or Cancel's reject, is handed back as exec's return
    // value. ShowFilterDialog then takes the same branch it would after a real modal run.
    FilterFormHooks().exec = [&](TFilterForm* form) {
      act(form);
      return form->result();
    };
    ShowFilterDialog();
  }

  QLocale savedLocale_;
};

// Each text goes into both edits. Anything that is not a whole number from 1 to 2097151 stores 0
// as the minimum and kNoMaxSizeKB as the maximum: empty, zero, negative, exponent, hex, an inner
// space, overflow or 2097152. Outer spaces and a leading plus sign are accepted.
TEST_F(FilterFormTest, SizeTextsFallBackToNoLimit) {
  struct Case {
    const char* text;
    std::int32_t asMin;
    std::int32_t asMax;
  } cases[] = {
      {"", 0, kNoMaxSizeKB},
      {"0", 0, kNoMaxSizeKB},
      {"abc", 0, kNoMaxSizeKB},
      {"2097152", 0, kNoMaxSizeKB},
      {"2097151", 2097151, 2097151},
      {"1", 1, 1},
      {" 50 ", 50, 50},
      {"-5", 0, kNoMaxSizeKB},
      {"+7", 7, 7},
      {"1e3", 0, kNoMaxSizeKB},
      {"0x10", 0, kNoMaxSizeKB},
      {"5 0", 0, kNoMaxSizeKB},
      {"99999999999999999999", 0, kNoMaxSizeKB},
  };
  for (const Case& c : cases) {
    Open([&](TFilterForm* form) {
      form->minKbEd->setText(QString::fromUtf8(c.text));
      form->maxKbEd->setText(QString::fromUtf8(c.text));
      form->OkBtn->click();
    });
    // The text goes into the failure message, so a failing case can be told apart from the others.
    EXPECT_EQ(Filter().MinSizeKB, c.asMin) << c.text;
    EXPECT_EQ(Filter().MaxSizeKB, c.asMax) << c.text;
  }
}

TEST_F(FilterFormTest, MbLabelsInTheLocalesNumberFormat) {
  // 50 KB is 50 / 1024 ≈ 0.049 MB, which one decimal place would round to 0.0. Zero itself still
  // shows as 0.0, and 1536 KB gives exactly 1.5.
  EXPECT_EQ(MbLabelText(50, true), "( >= 0.1 MB )"); // 0.05 MB is raised to 0.1
  EXPECT_EQ(MbLabelText(0, true), "( >= 0.0 MB )");
  EXPECT_EQ(MbLabelText(1536, true), "( >= 1.5 MB )");
  // The no-limit value shows as 2,048.0 MB, which is 2048 × 1024 = 2097152 KB. The locale is read
  // at call time, so under German grouping the same value reads 2.048,0.
  EXPECT_EQ(MbLabelText(kNoMaxSizeKB, false), "( <= 2,048.0 MB )");
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  EXPECT_EQ(MbLabelText(kNoMaxSizeKB, false), "( <= 2.048,0 MB )");

  // Restored before opening, since the form builds its labels with the default locale.
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  Open([](TFilterForm* form) {
    EXPECT_EQ(form->minMbLabel->text(), "( >= 0.0 MB )");
    EXPECT_EQ(form->maxMbLabel->text(), "( <= 2,048.0 MB )");
    form->minKbEd->setText("50");
    EXPECT_EQ(form->minMbLabel->text(), "( >= 0.1 MB )");
    form->maxKbEd->setText("2097152"); // out of range: no limit
    EXPECT_EQ(form->maxMbLabel->text(), "( <= 2,048.0 MB )");
    form->EscBtn->click();
  });
}

// The form must open showing the stored values with OK disabled. Then each of the seven kinds of
// edit, one per run, must enable OK.
TEST_F(FilterFormTest, OpeningShowsTheSettingsAndOkStaysOffUntilAChange) {
  StoreFilterSettings(10, 500, "doc pdf", "tmp", "exe dll");
  Filter().ImagesOnly = true;
  const std::vector<std::function<void(TFilterForm*)>> changes = {
      [](TFilterForm* f) { f->minKbEd->setText("11"); },
      [](TFilterForm* f) { f->maxKbEd->setText("12"); },
      [](TFilterForm* f) { f->PositivEd->setEditText("doc"); },
      [](TFilterForm* f) { f->PositivEd->setCurrentIndex(2); },
      [](TFilterForm* f) { f->NegativEd->setText("bak"); },
      [](TFilterForm* f) { f->NeverEd->setText("exe"); },
      [](TFilterForm* f) { f->ImagesCheck->click(); },
  };
  // Each run opens a fresh form from the same stored settings, since Cancel stores nothing. The
  // index i is streamed out to name the change that failed.
  for (std::size_t i = 0; i < changes.size(); ++i) {
    Open([&](TFilterForm* form) {
      EXPECT_EQ(form->minKbEd->text(), "10");
      EXPECT_EQ(form->maxKbEd->text(), "500");
      EXPECT_EQ(form->PositivEd->currentText(), "doc pdf");
      EXPECT_EQ(form->NegativEd->text(), "tmp");
      EXPECT_TRUE(form->ImagesCheck->isChecked());
      // OK starts disabled, so an unchanged dialog cannot be confirmed.
      EXPECT_FALSE(form->OkBtn->isEnabled());
      changes[i](form);
      EXPECT_TRUE(form->OkBtn->isEnabled()) << "change " << i;
      form->EscBtn->click();
    });
  }
}

// The same edit is made twice, cancelled the first time and confirmed the second time.
TEST_F(FilterFormTest, CancelChangesNothingOkStoresEverything) {
  StoreFilterSettings(10, 500, "doc pdf", "tmp", "exe dll");
  // A copy of the whole state, compared field by field once the dialog has been cancelled.
  const FilterState before = Filter();
  auto edit = [](TFilterForm* form) {
    form->minKbEd->setText("1");
    form->maxKbEd->setText("");
    form->PositivEd->setEditText("  ");
    form->NegativEd->setText("  bak Tmp ");
    form->NeverEd->setText(" exe  com ");
    form->ImagesCheck->click();
  };
  Open([&](TFilterForm* form) {
    edit(form);
    form->EscBtn->click();
  });
  EXPECT_EQ(Filter().MinSizeKB, before.MinSizeKB);
  EXPECT_EQ(Filter().MaxSizeKB, before.MaxSizeKB);
  EXPECT_EQ(Filter().PositiveExts, before.PositiveExts);
  EXPECT_EQ(Filter().PositiveKey, before.PositiveKey);
  EXPECT_EQ(Filter().NegativeExts, before.NegativeExts);
  EXPECT_EQ(Filter().NeverKey, before.NeverKey);
  // The cancelled click on the images switch changed only the form, not the stored ImagesOnly.
  EXPECT_FALSE(Filter().ImagesOnly);

  Open([&](TFilterForm* form) {
    edit(form);
    form->ImagesCheck->click(); // off again: the image list it filled in goes again
    form->OkBtn->click();
  });
  EXPECT_EQ(Filter().MinSizeKB, 1);
  // An empty maximum edit stores the no-limit value.
  EXPECT_EQ(Filter().MaxSizeKB, kNoMaxSizeKB);
  // The positive edit was blank, so the first click filled in the image list and the second click
  // removed it again. This leaves an empty list and an empty key to store.
  EXPECT_EQ(Filter().PositiveExts, "");
  EXPECT_EQ(Filter().PositiveKey, "");
  EXPECT_EQ(Filter().NegativeExts, "bak Tmp");
  // The key forms are upper-cased, with one space between words and one at each end: "  bak Tmp "
  // becomes " BAK TMP ". The plain NegativeExts keeps the typed case and only trims the outer
  // spaces.
  EXPECT_EQ(Filter().NegativeKey, " BAK TMP ");
  EXPECT_EQ(Filter().NeverKey, " EXE COM ");
  // With no positive list, the negative and never lists decide. jpg is in neither list. A leading
  // dot and letter case make no difference for tmp and COM, and dll is admitted because the new
  // never text dropped it.
  EXPECT_TRUE(ExtensionAdmitted("jpg"));
  EXPECT_FALSE(ExtensionAdmitted(".tmp"));
  EXPECT_FALSE(ExtensionAdmitted("COM"));
  EXPECT_TRUE(ExtensionAdmitted("dll"));
}

// A non-blank positive list disables the negative label and paints the negative edit in the
// panel's window colour. A positive list of only spaces turns both back.
TEST_F(FilterFormTest, NegativeListOnlyCountsWithoutAPositiveList) {
  Open([](TFilterForm* form) {
    EXPECT_TRUE(form->NegLabel->isEnabled());
    EXPECT_EQ(form->NegativEd->palette().color(QPalette::Base), QColor(Qt::white));
    form->PositivEd->setEditText("jpg");
    EXPECT_FALSE(form->NegLabel->isEnabled());
    EXPECT_EQ(form->NegativEd->palette().color(QPalette::Base),
              form->ExtPanel->palette().color(QPalette::Window));
    form->PositivEd->setEditText("   ");
    EXPECT_TRUE(form->NegLabel->isEnabled());
    EXPECT_EQ(form->NegativEd->palette().color(QPalette::Base), QColor(Qt::white));
    form->PositivEd->setEditText("jpg");
    form->NegativEd->setText("bmp");
    form->OkBtn->click();
  });
  // The typed negative list is kept as text, but its key stays empty while a positive list exists.
  // The description still names both lists.
  EXPECT_EQ(Filter().NegativeExts, "bmp");
  EXPECT_EQ(Filter().NegativeKey, "");
  EXPECT_EQ(FilterDescription(), "jpg, NICHT bmp");
}

// Checking the switch fills in the image list only when the positive edit is blank. Unchecking
// clears the edit only when it holds that list, ignoring case and outer spaces, so other lists
// stay as typed.
TEST_F(FilterFormTest, ImagesCheckFillsAndClearsOnlyTheImageList) {
  struct Case {
    const char* before;
    bool check;
    const char* after;
  } cases[] = {
      {"", true, "jpg jpeg jpe gif bmp tif tiff png"},
      {"  ", true, "jpg jpeg jpe gif bmp tif tiff png"},
      {"doc", true, "doc"},
      {"JPG JPEG JPE GIF BMP TIF TIFF PNG", false, ""},
      {" jpg jpeg jpe gif bmp tif tiff png ", false, ""},
      {"jpg gif", false, "jpg gif"},
  };
  for (const Case& c : cases) {
    Open([&](TFilterForm* form) {
      // Preset to the opposite state before the positive text is set, so that the click alone
      // decides what the edit ends up holding.
      form->ImagesCheck->setChecked(!c.check);
      form->PositivEd->setEditText(QString::fromUtf8(c.before));
      form->ImagesCheck->click();
      EXPECT_EQ(form->ImagesCheck->isChecked(), c.check);
      EXPECT_EQ(form->PositivEd->currentText(), QString::fromUtf8(c.after)) << c.before;
      form->EscBtn->click();
    });
  }
}

// With ImagesOnly stored, the combo opens on item 1, the image list. This counts as the unchanged
// state, so OK stays disabled.
TEST_F(FilterFormTest, OpeningWithImagesOnlyOffersTheImageList) {
  Filter().ImagesOnly = true;
  Open([](TFilterForm* form) {
    EXPECT_EQ(form->PositivEd->currentIndex(), 1);
    EXPECT_EQ(form->PositivEd->currentText(), kImages);
    EXPECT_FALSE(form->OkBtn->isEnabled());
    form->EscBtn->click();
  });
  // Loading an unchecked box must not empty a stored image list: the dialog shows the settings
  // as they are, and an OK after another edit keeps the list.
  Filter().ImagesOnly = false;
  StoreFilterSettings(0, kNoMaxSizeKB, S(kImages), "", "exe");
  Open([](TFilterForm* form) {
    EXPECT_FALSE(form->ImagesCheck->isChecked());
    EXPECT_EQ(form->PositivEd->currentText(), kImages);
    form->minKbEd->setText("3");
    form->OkBtn->click();
  });
  EXPECT_EQ(Filter().PositiveExts, S(kImages));
  EXPECT_EQ(Filter().MinSizeKB, 3);
}

// The never edit keeps its cancelled text. The next opening shows it again, and a later OK stores
// it even though Cancel did not.
TEST_F(FilterFormTest, CancelledNeverListStaysInTheEditForTheNextOpening) {
  Open([](TFilterForm* form) {
    EXPECT_EQ(form->NeverEd->text(), "exe dll com drv vxd 386 ocx sys inf ini lnk");
    form->NeverEd->setText("exe foo");
    form->EscBtn->click();
  });
  EXPECT_EQ(Filter().NeverKey, kDefaultNeverKey);
  Open([](TFilterForm* form) {
    EXPECT_EQ(form->NeverEd->text(), "exe foo");
    form->minKbEd->setText("2");
    form->OkBtn->click();
  });
  EXPECT_EQ(Filter().NeverKey, " EXE FOO ");
}

// With the decoders reported missing, OK shows exactly one error box with only an OK button.
// Everything except ImagesOnly is still stored, including the image list that the switch filled
// into the positive edit.
TEST_F(FilterFormTest, ImagesRefusedWithoutDecodersOtherSettingsStored) {
  FilterFormHooks().decodersAvailable = [] { return false; };
  QStringList shown;
  // Stands in for the message box: it checks the kind and buttons, records the text and answers
  // OK.
  MsgDlg().answer = [&](const QString& text, TMsgDlgType kind, QMessageBox::StandardButtons b) {
    EXPECT_EQ(kind, TMsgDlgType::Error);
    EXPECT_EQ(b, QMessageBox::Ok);
    shown << text;
    return QMessageBox::Ok;
  };
  Open([](TFilterForm* form) {
    form->ImagesCheck->click();
    form->maxKbEd->setText("100");
    form->OkBtn->click();
  });
  ASSERT_EQ(shown.size(), 1);
  EXPECT_TRUE(shown[0].startsWith("Die Bild-Decoder sind nicht verfügbar")) << S(shown[0]);
  EXPECT_FALSE(Filter().ImagesOnly);
  EXPECT_EQ(Filter().MaxSizeKB, 100);
  EXPECT_EQ(Filter().PositiveExts, S(kImages));

  // Once the decoders are available, the same click is stored and no further message appears.
  FilterFormHooks().decodersAvailable = [] { return true; };
  Open([](TFilterForm* form) {
    form->ImagesCheck->click();
    form->OkBtn->click();
  });
  EXPECT_TRUE(Filter().ImagesOnly);
  EXPECT_EQ(shown.size(), 1);
}

// Here ShowFilterDialog runs the real exec. The zero-delay timer fires only once the modal event
// loop is running, so the form is already visible when the lambda drives it.
TEST_F(FilterFormTest, RunsModallyAndOkClosesWithTheOkResult) {
  // The real modal loop: the edit and the click arrive while the dialog runs.
  QTimer::singleShot(0, [] {
    TFilterForm* form = FilterForm();
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(form->isVisible());
    form->NegativEd->setText("bak");
    form->OkBtn->click();
  });
  ShowFilterDialog();
  // The form outlives its closing, so its result can still be read afterwards.
  EXPECT_FALSE(FilterForm()->isVisible());
  EXPECT_EQ(FilterForm()->result(), QDialog::Accepted);
  EXPECT_EQ(Filter().NegativeKey, " BAK ");
  // With no positive list, the description names only the negative list, in the German texts.
  EXPECT_EQ(FilterDescription(), "alle prüfen, AUSSER bak");

  // The Esc key cancels, like the cancel button.
  QTimer::singleShot(0, [] {
    TFilterForm* form = FilterForm();
    form->NegativEd->setText("zip");
    // A key press sent straight to the form, with no button click, must reject the dialog.
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(form, &esc);
  });
  ShowFilterDialog();
  EXPECT_EQ(FilterForm()->result(), QDialog::Rejected);
  // The cancelled "zip" leaves the list stored by the first run in place.
  EXPECT_EQ(Filter().NegativeExts, "bak");
}

// A form built after switching from German to English carries English captions, while the combo's
// ready image list stays as it is.
TEST_F(FilterFormTest, CaptionsInEnglish) {
  LoadShippedLanguage();
  ASSERT_TRUE(MLSwitchLanguage("DE", "EN"));
  TFilterForm form;
  EXPECT_EQ(form.windowTitle(), "Filter files by extension");
  EXPECT_EQ(form.Label1->text(), "Which files do you want to find and check?");
  EXPECT_EQ(form.Label3->text(), "Minimum file size");
  EXPECT_EQ(form.Label7->text(), "Maximum file size");
  EXPECT_EQ(form.Label2->text(), "Only files with the following extensions");
  EXPECT_EQ(form.ImagesCheck->text(), "Compare images (pixels)");
  EXPECT_EQ(form.NegLabel->text(), "NOT with the following extensions");
  EXPECT_EQ(form.Label10->text(), "additionally by default NOT");
  EXPECT_EQ(form.Label4->text(), "Please only enter the extension, without a preceding full stop");
  EXPECT_EQ(form.Label5->text(), "Do not use any wild-cards as e.g. ? or *");
  EXPECT_EQ(form.Label6->text(),
            "When listing more than one extension, separate them with a space");
  EXPECT_EQ(form.EscBtn->text(), "Cancel");
  EXPECT_EQ(form.PositivEd->itemText(1), kImages); // the ready lists are data
}

} // namespace
} // namespace vellamor
