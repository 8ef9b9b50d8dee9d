// The about window's credit panels: the current language's translators come right after the
// developers, the others in an order that changes between showings.
#include "ui/infoform.h"

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QWheelEvent>

#include "ui/qt_fixture.h"
#include "ui/widgets.h"

namespace vellamor {
namespace {

// Checks the about window. ArrangeCreditPanels keeps PersPanel1 first, puts the panel for the
// given language code second, stacks all seven panels one pitch apart, and varies the rest between
// calls. Prepare fills the labels from the loaded language table, each link label hands its
// address to the Shell open hook, and a wheel event over the scroll box moves the bar by half the
// delta. Names turns a panel list into its object names, so one arrangement can be compared and
// collected as a single joined string. Each test builds its own form after the QtTest fixture has
// reset the language to German and replaced the desktop and dialog hooks.
class InfoFormTest : public testing::QtTest {
protected:
  // The names keep the list's order, so two calls give equal joined strings only for the same
  // arrangement.
  static QStringList Names(const QList<TPanel*>& panels) {
    QStringList names;
    for (TPanel* p : panels)
      names << p->objectName();
    return names;
  }
};

TEST_F(InfoFormTest, OwnLanguagePanelFollowsTheDevelopersOthersVary) {
  TInfoForm form;
  struct Case {
    std::string code;
    QString second; // "" = none of the translators is fixed
  } cases[] = {{"HU", "PersPanel3"},
               {"DE", "PersPanel2"},
               {"EN", "PersPanel2"},
               {"EO", "PersPanel7"},
               {"FR", ""}};
  for (const Case& c : cases) {
    QSet<QString> orders;
    // Thirty draws per code make it very unlikely that a real shuffle repeats the same order every
    // time, so an order that never changes stands out.
    for (int i = 0; i < 30; ++i) {
      const QList<TPanel*> order = form.ArrangeCreditPanels(c.code);
      ASSERT_EQ(order.size(), 7);
      EXPECT_EQ(order[0]->objectName(), "PersPanel1");
      if (!c.second.isEmpty()) {
        EXPECT_EQ(order[1]->objectName(), c.second) << c.code;
      }
      for (int k = 0; k < order.size(); ++k)
        EXPECT_EQ(order[k]->y(), k * kCreditPanelPitch);
      const QStringList names = Names(order);
      // Seven distinct names out of seven panels means no panel is placed twice or left out.
      EXPECT_EQ(QSet<QString>(names.begin(), names.end()).size(), 7);
      orders.insert(names.join(','));
    }
    // More than one joined order across the thirty draws shows that the panels after the fixed
    // ones vary between showings.
    EXPECT_GT(orders.size(), 1) << c.code;
  }
}

TEST_F(InfoFormTest, TextsComeFromTheTableInTheCurrentLanguage) {
  LoadShippedLanguage();
  // After the switch, Prepare has to take the label texts from the loaded table rather than keep
  // the form's built-in German texts.
  ASSERT_TRUE(MLSwitchLanguage("DE", "EN"));
  TInfoForm form;
  form.Prepare();
  EXPECT_EQ(form.ENStaticText->text(), "English translation:");
  EXPECT_EQ(form.HUStaticText->text(), "Hungarian translation:");
  EXPECT_TRUE(form.LngStaticText->text().startsWith("If you would like to translate this program"))
      << form.LngStaticText->text().toStdString();
  EXPECT_EQ(form.wwwLabel->text(), kProjectHelpAddress);
}

TEST_F(InfoFormTest, LinksOpenTheProjectsPages) {
  TInfoForm form;
  QList<QUrl> opened;
  // The hook records each URL instead of launching it, and the expected list below depends on the
  // click order.
  Shell().open = [&](const QUrl& url) {
    opened << url;
    return true;
  };
  form.wwwLabel->clicked();
  form.MakerLabel->clicked();
  form.MakerImage->clicked();
  form.Label19->clicked();
  form.findChild<TLinkLabel*>("MailLabel3")->clicked();
  const QUrl home(kProjectAddress);
  // Three of the five links lead to the project's home page.
  EXPECT_EQ(opened, (QList<QUrl>{QUrl(QString("https://") + kProjectHelpAddress), home, home, home,
                                 QUrl(kProjectContactPage)}));
  for (TLinkLabel* link : form.findChildren<TLinkLabel*>())
    EXPECT_TRUE(link->isEnabled());
}

TEST_F(InfoFormTest, WheelScrollsByHalfTheDelta) {
  TInfoForm form;
  form.resize(460, 400);
  form.show();
  form.Prepare();
  // Processing events lets the shown form lay out its contents, so the scroll bar gets its range
  // before anything is measured.
  QApplication::processEvents();
  QScrollBar* bar = form.ScrollBox->verticalScrollBar();
  // A maximum above 200 keeps the expected values 120, 140 and 80 from being clamped at either
  // end.
  ASSERT_GT(bar->maximum(), 200);
  const auto wheel = [&](int delta) {
    QWheelEvent event(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(form.ScrollBox->viewport(), &event);
  };
  // A negative delta scrolls down by half its size: 240 / 2 = 120 from the top.
  wheel(-240);
  EXPECT_EQ(bar->value(), 120);
  wheel(-41); // 20.5 rounds toward zero
  EXPECT_EQ(bar->value(), 140);
  // A positive delta scrolls back up: 140 - 120 / 2 = 80.
  wheel(120);
  EXPECT_EQ(bar->value(), 80);
}

} // namespace
} // namespace vellamor
