// The wait state: what DisableControls switches off, RestoreControls switches on again.
#include "ui/waitstate.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>

#include "ui/qt_fixture.h"
#include "ui/widgets.h"

namespace vellamor {
namespace {

// A window with a central area holding a button, a panel (switch, edit, nested panel with a
// button) and a control that is already off.
class WaitStateTest : public testing::QtTest {
protected:
  void SetUp() override {
    QtTest::SetUp();
    window_ = std::make_unique<QMainWindow>();
    window_->menuBar()->addMenu("Datei");
    auto* central = new QWidget(window_.get());
    window_->setCentralWidget(central);
    find_ = new QPushButton("Suchen", central);
    panel_ = new TPanel(central);
    option_ = new QCheckBox("Option", panel_);
    edit_ = new QLineEdit(panel_);
    inner_ = new TPanel(panel_);
    innerButton_ = new QPushButton("Innen", inner_);
    wasOff_ = new QPushButton("Löschen", central);
    wasOff_->setEnabled(false);
  }

  std::unique_ptr<QMainWindow> window_;
  QPushButton* find_;
  TPanel* panel_;
  QCheckBox* option_;
  QLineEdit* edit_;
  TPanel* inner_;
  QPushButton* innerButton_;
  QPushButton* wasOff_;
};

TEST_F(WaitStateTest, DisableThenRestoreKeepsEarlierDisabledControlsOff) {
  std::unique_ptr<TControlList> list;
  DisableControls(window_.get(), list);
  ASSERT_TRUE(list);
  for (QWidget* w : {static_cast<QWidget*>(find_), static_cast<QWidget*>(option_),
                     static_cast<QWidget*>(edit_), static_cast<QWidget*>(innerButton_)})
    EXPECT_FALSE(w->isEnabled()) << w->metaObject()->className();
  EXPECT_FALSE(list->contains(QPointer<QWidget>(wasOff_)));
  // The menu bar is left to the caller; panels stay on so single controls can come back.
  EXPECT_TRUE(window_->menuBar()->isEnabled());
  EXPECT_TRUE(OwnEnabled(panel_));

  RestoreControls(window_.get(), list, true);
  EXPECT_FALSE(list);
  for (QWidget* w : {static_cast<QWidget*>(find_), static_cast<QWidget*>(option_),
                     static_cast<QWidget*>(edit_), static_cast<QWidget*>(innerButton_)})
    EXPECT_TRUE(w->isEnabled()) << w->metaObject()->className();
  EXPECT_FALSE(wasOff_->isEnabled());
}

TEST_F(WaitStateTest, AControlSwitchedOnDuringTheWaitCanBeUsed) {
  std::unique_ptr<TControlList> list;
  DisableControls(window_.get(), list);
  innerButton_->setEnabled(true); // e.g. the cancel button inside an area
  EXPECT_TRUE(innerButton_->isEnabled());
  RestoreControls(window_.get(), list, true);
  EXPECT_TRUE(innerButton_->isEnabled());
}

TEST_F(WaitStateTest, AllExceptSparesTheSwitchAndWhatItHolds) {
  DisableAllExcept(panel_, option_);
  EXPECT_TRUE(option_->isEnabled());
  EXPECT_FALSE(edit_->isEnabled());
  EXPECT_FALSE(innerButton_->isEnabled());
  EXPECT_TRUE(find_->isEnabled()); // outside the panel

  EnableAllExcept(window_->centralWidget(), nullptr);
  for (QWidget* w :
       {static_cast<QWidget*>(find_), static_cast<QWidget*>(option_), static_cast<QWidget*>(edit_),
        static_cast<QWidget*>(innerButton_), static_cast<QWidget*>(wasOff_)})
    EXPECT_TRUE(w->isEnabled()) << w->metaObject()->className();

  DisableAllExcept(window_->centralWidget(), inner_);
  EXPECT_TRUE(innerButton_->isEnabled()); // inside the excepted panel
  EXPECT_FALSE(option_->isEnabled());
  EXPECT_FALSE(find_->isEnabled());
}

} // namespace
} // namespace vellamor
