// The shared window helpers: a named control, and the one instance of a dialog that is kept,
// made again after its owner deleted it, and that answers Cancel when its owner goes away while
// it is open.
#include "ui/formtools.h"

#include <QDialog>
#include <QPushButton>

#include <memory>
#include <string>
#include <vector>

#include "ui/deleteform.h"
#include "ui/folderlistform.h"
#include "ui/qt_fixture.h"

namespace vellamor {
namespace {

class TProbeForm : public QWidget {
public:
  using QWidget::QWidget;
};
using ProbeInstance = TFormInstance<TProbeForm>;

class FormToolsTest : public testing::QtTest {
protected:
  void SetUp() override {
    QtTest::SetUp();
    ProbeInstance::Reset();
  }
  void TearDown() override {
    ProbeInstance::Reset();
    QtTest::TearDown();
  }
};

TEST_F(FormToolsTest, NamedNamesTheObjectItReturns) {
  QWidget owner;
  QPushButton* button = Named(new QPushButton(&owner), "OkBtn");
  EXPECT_EQ(button->objectName(), "OkBtn");
  EXPECT_EQ(owner.findChild<QPushButton*>("OkBtn"), button);
}

TEST_F(FormToolsTest, OneInstanceKeptUntilResetOrItsOwnerGoes) {
  EXPECT_EQ(ProbeInstance::Get(), nullptr);
  auto owner = std::make_unique<QWidget>();
  const QPointer<TProbeForm> first = ProbeInstance::Make(owner.get());
  ASSERT_TRUE(first);
  EXPECT_EQ(first->parentWidget(), owner.get());
  // Later uses get the same window, whatever owner they name.
  QWidget other;
  EXPECT_EQ(ProbeInstance::Make(&other), first);
  EXPECT_EQ(ProbeInstance::Get(), first);

  // Deleted with its owner: the instance and every pointer handed out read null, and the next
  // use makes a new window for the new owner.
  owner.reset();
  EXPECT_FALSE(first);
  EXPECT_EQ(ProbeInstance::Get(), nullptr);
  const QPointer<TProbeForm> second = ProbeInstance::Make(&other);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->parentWidget(), &other);

  ProbeInstance::Reset();
  EXPECT_FALSE(second);
  EXPECT_EQ(ProbeInstance::Get(), nullptr);
}

// The main window may go (the program is closing) while a kept dialog runs modally; the dialog
// goes with it, and the question must come back as not confirmed, not touch the freed dialog.
TEST_F(FormToolsTest, DialogsDeletedWithTheirOwnerWhileOpenAnswerCancel) {
  auto owner = std::make_unique<QWidget>();
  MsgDlg().mainWindow = owner.get();
  AskDeleteHooks().exec = [&](TAskDeleteForm*) {
    owner.reset();
    return int(QDialog::Accepted);
  };
  EXPECT_FALSE(AskDeleteMode().has_value());
  EXPECT_EQ(AskDeleteForm(), nullptr);

  owner = std::make_unique<QWidget>();
  MsgDlg().mainWindow = owner.get();
  std::vector<std::string> keep{"/kept/"};
  FoldersFormHooks().exec = [&](TFoldersForm*) {
    owner.reset();
    return int(QDialog::Accepted);
  };
  EXPECT_FALSE(ChooseDeletionFolders({"/a/x", "/b/y"}, keep));
  EXPECT_EQ(keep, std::vector<std::string>{"/kept/"});
  EXPECT_EQ(FoldersForm(), nullptr);
  MsgDlg().mainWindow = nullptr;
}

} // namespace
} // namespace vellamor
