// The remote folder browser against real servers: the tree fills from the
// server's listings, an unknown or changed certificate is asked about
// before anything of the login is sent, and a server that hangs leaves
// the dialog answering and cancellable.
#include "ui/transfer/FtpDirDlg.h"

#include <QAbstractItemModel>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTreeView>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/FtpTestServer.h"
#include "support/UiTestSupport.h"
#include "support/SilentServer.h"

namespace {

using zvuitest::Find;

// The folder browser is run in two ways. ShowFtpDirDialog gets ParamsFor and talks to a server on
// this machine, with the answers to its windows queued before the call; TFtpDirDialog::Start gets
// a TFakeDirs, which replies from fixed lists and records each request for a folder. Either way
// the tree fills some time after the start, so the tests poll Children with qWaitFor before they
// look at rows or select one. The chosen path is then read from SubDir or SelectedPath.
TFtpParams ParamsFor(uint16_t Port, const std::string& User, const std::string& Password, int SecureMode) {
  TFtpParams Par;
  ResetFtpParams(Par);
  Par.Host = "127.0.0.1";
  Par.Port = Port;
  Par.Username = User;
  Par.Password = Password;
  Par.SecureMode = SecureMode;
  Par.CertVerify = 1;
  // These 60 s lie far above the 15 s limits of the test with the silent server, so that test
  // cannot pass merely because a timeout ran out.
  Par.ConnTimeout = 60000;
  Par.ResponseTimeOut = 60000;
  return Par;
}

// The names below a node of the tree.
std::vector<std::string> Children(QTreeView* Tree, const QModelIndex& Node) {
  // Rows are read from the model as it stands now. A folder whose listing has not arrived yet
  // gives an incomplete answer, so callers have to poll.
  std::vector<std::string> Names;
  for (int i = 0; i < Tree->model()->rowCount(Node); ++i)
    Names.push_back(Tree->model()->index(i, 0, Node).data().toString().toStdString());
  return Names;
}

TEST(FtpDirDialog, FillsTheTreeFromTheServerAfterTheCertificateWasAccepted) {
  zvtest::FtpTestServer Server(zvtest::FtpTls::Explicit, true);
  ASSERT_TRUE(Server.Ok()) << Server.Error();
  // The order counts: mkdir makes no parent folders, so "beta" must come before "beta/inner".
  for (const char* Dir : {"alpha", "beta", "beta/inner", "beta/other", "Zeta"})
    ASSERT_EQ(::mkdir((Server.Home() + "/" + Dir).c_str(), 0755), 0);
  // If files were shown too, the top level would have four rows and the wait for exactly three
  // would run out.
  zvtest::WriteFileBytes(Server.Home() + "/file.txt", "not a folder");

  bool Asked = false;
  std::vector<std::string> Top, Inner;
  // Answers are used in the order they were queued. This one is for the browser, which opens
  // first; the one queued below is for the certificate question that comes up while it connects.
  zvuitest::AnswerNextDialog([&](QDialog* D) {
    auto* Tree = Find<QTreeView>(D, "tvDirs");
    const QModelIndex Root = Tree->model()->index(0, 0);
    // The root index is fetched again on each poll, because a QModelIndex is not meant to be kept
    // while the model changes.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Children(Tree, Tree->model()->index(0, 0)).size() == 3; }, 20000));
    Top = Children(Tree, Tree->model()->index(0, 0));
    EXPECT_EQ(Find<QLineEdit>(D, "edRoot")->text().toStdString(),
              "ftps://127.0.0.1:" + std::to_string(Server.Port()) + "/");
    // Row 1 is "beta", as the rows are alpha, beta, Zeta.
    const QModelIndex Beta = Tree->model()->index(1, 0, Tree->model()->index(0, 0));
    Tree->setCurrentIndex(Beta);
    // The subfolders are waited for only after expanding, since their names come from a further
    // listing.
    Tree->expand(Beta);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Children(Tree, Beta) == std::vector<std::string>{"inner", "other"}; },
                                20000));
    Inner = Children(Tree, Beta);
    // Row 0 below "beta" is "inner", and selecting it must put the full path into the field, the
    // same path that OK hands back in SubDir.
    Tree->setCurrentIndex(Tree->model()->index(0, 0, Beta));
    EXPECT_EQ(Find<QLineEdit>(D, "edSel")->text(), "/beta/inner");
    (void)Root;
    zvuitest::Click(D, "OKBtn");
  });
  zvuitest::AnswerNextDialog([&](QDialog* Cert) {
    Asked = true;
    // The expected value is computed from the server's own certificate file, so the question must
    // show the certificate this server really sent.
    EXPECT_EQ(Find<QLineEdit>(Cert, "edFinger")->text().toStdString(),
              zvtest::CertMd5Fingerprint(Server.CertFile()));
    zvuitest::Click(Cert, "btnYes");
  });
  std::string SubDir;
  ASSERT_TRUE(ShowFtpDirDialog(ParamsFor(Server.Port(), Server.User(), Server.Password(), kFtpSecureRequired),
                               TCertInfos(), std::string(), SubDir));
  // Without this flag the fingerprint check in the lambda would go unnoticed if the question never
  // came up.
  EXPECT_TRUE(Asked);
  // "Zeta" comes last, so upper and lower case are sorted together; by plain character codes it
  // would stand before "alpha".
  EXPECT_EQ(Top, (std::vector<std::string>{"alpha", "beta", "Zeta"}));
  EXPECT_EQ(Inner, (std::vector<std::string>{"inner", "other"}));
  EXPECT_EQ(SubDir, "/beta/inner");
}

TEST(FtpDirDialog, AChangedCertificateIsAskedAboutBeforeTheLoginAndRefusingSendsNothing) {
  zvtest::VsftpdTestServer Server;
  if (!Server.Ok()) GTEST_SKIP() << Server.Error();
  TFtpParams Par = ParamsFor(Server.Port(), Server.User(), Server.Password(), kFtpSecureRequired);
  Par.Fingerprint = "00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF";  // the server's earlier certificate

  std::string LogWhileAsked;
  auto Message = std::make_shared<std::string>();
  zvuitest::AnswerNextDialog([](QDialog*) {});  // the browser: it closes itself after the refusal
  zvuitest::AnswerNextDialog([&](QDialog* Cert) {
    EXPECT_EQ(Find<QLineEdit>(Cert, "edFinger")->text().toStdString(), zvtest::CertMd5Fingerprint(Server.CertFile()));
    // Copied before "No" is clicked, because a log read later could not tell what had arrived
    // while the question was open.
    LogWhileAsked = Server.Log();
    zvuitest::AnswerNextMessage(Message);
    zvuitest::Click(Cert, "btnNo");
  });
  // A value that is no folder path, so that a refused connection writing to SubDir would show.
  std::string SubDir = "unchanged";
  EXPECT_FALSE(ShowFtpDirDialog(Par, TCertInfos(), std::string(), SubDir));
  EXPECT_EQ(SubDir, "unchanged");
  EXPECT_NE(Message->find("Connection to FTP server failed"), std::string::npos) << *Message;
  EXPECT_NE(Message->find("Error verifying server certificate"), std::string::npos) << *Message;
  // The server saw the connection, but no user name, neither while the
  // question was open nor after the refusal.
  EXPECT_NE(LogWhileAsked.find("AUTH TLS"), std::string::npos) << LogWhileAsked;  // the log shows commands
  EXPECT_EQ(LogWhileAsked.find("USER"), std::string::npos) << LogWhileAsked;
  EXPECT_EQ(Server.Log().find("USER"), std::string::npos) << Server.Log();
}

TEST(FtpDirDialog, AServerThatHangsLeavesTheDialogAnsweringAndCancelEndsIt) {
  zvtest::SilentServer Server;
  ASSERT_NE(Server.Port(), 0);
  QElapsedTimer Clock;
  // -1 stands for "never reached": if the lambda did not run, the check for ShownAfter >= 0 below
  // fails.
  qint64 ShownAfter = -1, CancelledAt = -1;
  zvuitest::AnswerNextDialog([&](QDialog* D) {
    ShownAfter = Clock.elapsed();
    // The window keeps handling events while the server says nothing.
    QTest::qWait(300);
    EXPECT_EQ(Find<QLabel>(D, "laStatus")->text(), "Trying to connect to FTP server: 127.0.0.1");
    EXPECT_TRUE(Find<QWidget>(D, "pbBusy")->isVisible());
    EXPECT_FALSE(Find<QWidget>(D, "OKBtn")->isEnabled());
    CancelledAt = Clock.elapsed();
    zvuitest::Click(D, "CancelBtn");
  });
  std::string SubDir;
  // Started right before the call, so ShownAfter is the time the dialog took to come up and be
  // answered.
  Clock.start();
  EXPECT_FALSE(ShowFtpDirDialog(ParamsFor(Server.Port(), "anna", "secret", kFtpSecureNone), TCertInfos(),
                                std::string(), SubDir));
  // Both well inside the 60 s the client would wait for the greeting.
  EXPECT_GE(ShownAfter, 0);
  EXPECT_LT(ShownAfter, 15000);
  // This is the time from the click on Cancel to the return of the call, so a Cancel that waited
  // for the connection to time out would fail here.
  EXPECT_LT(Clock.elapsed() - CancelledAt, 15000);
}

}  // namespace

namespace {

// Folders answered at once, with a record of what was asked.
class TFakeDirs final : public IFtpDirSource {
public:
  // The list belongs to the test and must outlive this object. The tests declare it before the
  // dialog, so it is destroyed after it.
  explicit TFakeDirs(std::vector<std::string>* Asked) : FAsked(Asked) {}
  // The reply names "/data/daily" whatever Dir is, which fits because both tests start there. It
  // carries no names; those come from List.
  TFtpDirReply Open(const std::string& Dir) override {
    FAsked->push_back("open " + Dir);
    return Reply(TFtpDirReply::Opened, "/data/daily", {});
  }
  // Only two folders have subfolders. Any other path gets a successful but empty listing, as a
  // folder without subfolders would.
  TFtpDirReply List(const std::string& Path) override {
    FAsked->push_back("list " + Path);
    if (Path == "/data") return Reply(TFtpDirReply::Listed, Path, {"daily", "weekly"});
    if (Path == "/data/daily") return Reply(TFtpDirReply::Listed, Path, {"mon", "tue"});
    return Reply(TFtpDirReply::Listed, Path, {});
  }
  TFtpDirReply Enter(const std::string& Path) override {
    FAsked->push_back("enter " + Path);
    return Reply(TFtpDirReply::Entered, Path, {});
  }
  // Each reply is complete when its call returns, so there is nothing to close or interrupt.
  void Close() override {}
  void Cancel() override {}

private:
  // Ok is set for each reply, so these tests see no failing request.
  static TFtpDirReply Reply(TFtpDirReply::TKind Kind, const std::string& Path, std::vector<std::string> Names) {
    TFtpDirReply R;
    R.Kind = Kind;
    R.Ok = true;
    R.Path = Path;
    R.Names = std::move(Names);
    return R;
  }
  std::vector<std::string>* FAsked;
};

TEST(FtpDirDialog, OneDirectoryUpRebuildsTheTreeFromTheParent) {
  std::vector<std::string> Asked;
  TFtpParams Par;
  ResetFtpParams(Par);
  Par.Host = "ftp.example.org";
  TFtpDirDialog Dialog;
  // The dialog takes over the source through the unique_ptr; the test keeps only the record of
  // requests.
  Dialog.Start(std::make_unique<TFakeDirs>(&Asked), Par, "/data/daily");
  auto* Tree = Find<QTreeView>(&Dialog, "tvDirs");
  ASSERT_TRUE(QTest::qWaitFor([&] { return Children(Tree, Tree->model()->index(0, 0)).size() == 2; }, 10000));
  EXPECT_EQ(Dialog.Root(), "/data/daily");
  EXPECT_EQ(Dialog.SelectedPath(), "/data/daily");

  Dialog.show();
  zvuitest::Click(&Dialog, "btnUp");
  // The count alone would not do: "/data/daily" has two subfolders as well (mon, tue), so it is
  // already 2 before the click. The new root is what shows the change.
  ASSERT_TRUE(QTest::qWaitFor([&] { return Dialog.Root() == "/data" &&
                                           Children(Tree, Tree->model()->index(0, 0)).size() == 2; }, 10000));
  EXPECT_EQ(Children(Tree, Tree->model()->index(0, 0)), (std::vector<std::string>{"daily", "weekly"}));
  // The test sets no port, so the 21 in the address is a default.
  EXPECT_EQ(Find<QLineEdit>(&Dialog, "edRoot")->text(), "ftp://ftp.example.org:21/data");
  // The whole record is compared: going up enters and lists the parent once, with no second "open"
  // and no repeated listing.
  EXPECT_EQ(Asked, (std::vector<std::string>{"open /data/daily", "list /data/daily", "enter /data", "list /data"}));
}

TEST(FtpDirDialog, AFolderAScreenReaderSelectsIsTheOneChosen) {
  std::vector<std::string> Asked;
  TFtpParams Par;
  ResetFtpParams(Par);
  Par.Host = "ftp.example.org";
  TFtpDirDialog Dialog;
  Dialog.Start(std::make_unique<TFakeDirs>(&Asked), Par, "/data/daily");
  auto* Tree = Find<QTreeView>(&Dialog, "tvDirs");
  ASSERT_TRUE(QTest::qWaitFor([&] { return Children(Tree, Tree->model()->index(0, 0)).size() == 2; }, 10000));
  Dialog.show();
  // "tue" is the second folder below the root, "mon" the second row of the
  // tree: the reader's action must choose the folder it was done on.
  QAccessibleInterface* View = QAccessible::queryAccessibleInterface(Tree);
  ASSERT_NE(View, nullptr);
  QAccessibleInterface* Cell = nullptr;
  // The cell is looked up by name, so the test does not depend on how the view numbers its
  // children. child() can return null, hence the test of the pointer before text() is called.
  for (int i = 0; i < View->childCount() && !Cell; ++i)
    if (QAccessibleInterface* Child = View->child(i); Child && Child->text(QAccessible::Name) == QStringLiteral("tue"))
      Cell = Child;
  ASSERT_NE(Cell, nullptr);
  // An accessible element without actions returns null here, and the next line would use that
  // pointer.
  ASSERT_NE(Cell->actionInterface(), nullptr);
  Cell->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
  // If the action were applied one row off, this would read "/data/daily/mon".
  EXPECT_EQ(Dialog.SelectedPath(), "/data/daily/tue");
  EXPECT_EQ(Find<QLineEdit>(&Dialog, "edSel")->text().toStdString(), "/data/daily/tue");
}

}  // namespace
