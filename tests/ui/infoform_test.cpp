// The about window's credit panels: the current language's translators come right after the
// developers, the others in an order that changes between showings.
#include "ui/infoform.h"

#include <QLabel>
#include <QSet>

#include "ui/qt_fixture.h"
#include "ui/widgets.h"

namespace vellamor {
namespace {

class InfoFormTest : public testing::QtTest {
protected:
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
      EXPECT_EQ(QSet<QString>(names.begin(), names.end()).size(), 7);
      orders.insert(names.join(','));
    }
    EXPECT_GT(orders.size(), 1) << c.code;
  }
}

TEST_F(InfoFormTest, TextsComeFromTheTableInTheCurrentLanguage) {
  LoadShippedLanguage();
  ASSERT_TRUE(MLSwitchLanguage("DE", "EN"));
  TInfoForm form;
  form.Prepare();
  EXPECT_EQ(form.ENStaticText->text(), "English translation:");
  EXPECT_EQ(form.HUStaticText->text(), "Hungarian translation:");
  EXPECT_FALSE(form.LngStaticText->text().isEmpty());
  EXPECT_NE(form.LngStaticText->text(), QString::fromStdString(InfoTexts()->String(2)));
  EXPECT_EQ(form.wwwLabel->text(), kProjectHelpAddress);
}

} // namespace
} // namespace vellamor
