/*
 * Drives the message box shortcuts through the handler set by SetMessageBoxHandler, so no window
 * is needed. The fixture installs a headless box whose callback collects the text it would show,
 * while the shortcut test installs a recorder that keeps its arguments and returns a preset
 * answer. The installed handler outlives a single test, so the tests that install one put nullptr
 * back, which selects the default box that writes to standard error. Caption splitting and the
 * cancel result of each dialog type are checked directly from tables.
 */
#include "core/MessageBox.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Installs a headless box that records what it would have shown.
class HeadlessBox : public ::testing::Test {
protected:
  // The callback captures this fixture, so the handler must be gone before the fixture is
  // destroyed; TearDown sees to that.
  void SetUp() override {
    SetMessageBoxHandler(
        std::make_shared<THeadlessMessageBox>([this](const std::string& t) { written.push_back(t); }));
  }
  void TearDown() override { SetMessageBoxHandler(nullptr); }
  // One entry per box that would have been shown, in call order.
  std::vector<std::string> written;
};

// The written text is the caption, the message and, for a question, an arrow with the answer
// given. ConfirmDialog is answered No, the other questions Cancel.
TEST_F(HeadlessBox, EveryShortcutAnswersCancelOrNoAndWritesTheMessage) {
  const TPoint at{10, 20};
  struct Case {
    const char* name;
    // Returning int lets one table hold the shortcuts that give a modal result and those that give
    // a bool, which the lambdas cast.
    std::function<int()> call;
    int expected;
    const char* text;
  } cases[] = {
      {"MessageDialog info", [] { return MessageDialog("Done", mdtInformation); }, mrCancel,
       "Information: Done"},
      {"MessageDialog warning", [] { return MessageDialog("Low space", mdtWarning); }, mrCancel,
       "Warning: Low space"},
      {"MessageDialog custom", [] { return MessageDialog("Hint text", mdtCustom); }, mrCancel,
       "Hint text"},
      {"ErrorDialog", [] { return ErrorDialog("Disk full", 5); }, mrCancel, "Error: Disk full"},
      {"ErrorDialogAt", [&] { return ErrorDialogAt(at, "Bad|No file", dmActiveForm); }, mrCancel,
       "Bad: No file"},
      {"InfoDialog", [] { return InfoDialog("Saved"); }, mrCancel, "Information: Saved"},
      {"InfoDialogAt", [&] { return InfoDialogAt(at, "Saved", dmMainForm); }, mrCancel,
       "Information: Saved"},
      {"ConfirmDialog", [] { return int(ConfirmDialog("Overwrite?")); }, false,
       "Confirm: Overwrite? -> No"},
      {"ConfirmDialogAt", [&] { return int(ConfirmDialogAt(at, "Overwrite?", mbYes, dmActiveForm)); },
       false, "Confirm: Overwrite? -> No"},
      // This shortcut reports the cancel itself: true means "cancelled".
      {"ConfirmCancelDialog", [] { return int(ConfirmCancelDialog("Go on?")); }, true,
       "Confirm: Go on? -> Cancel"},
      {"ConfirmErrorDialogAt",
       [&] { return int(ConfirmErrorDialogAt(at, "Skip it?", mbCancel, dmActiveForm)); }, false,
       "Error: Skip it? -> Cancel"},
      {"ConfirmRetryDialog", [] { return int(ConfirmRetryDialog("Insert disk")); }, false,
       "Error: Insert disk -> Cancel"},
      {"ConfirmRetryDialogAt",
       [&] { return int(ConfirmRetryDialogAt(at, "Insert disk", mbRetry, dmActiveForm)); }, false,
       "Error: Insert disk -> Cancel"},
      {"YesNoCancelDialogAt", [&] { return YesNoCancelDialogAt(at, "Save?", mbNo, dmActiveForm); },
       mrCancel, "Confirm: Save? -> Cancel"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The vector lives as long as the fixture, so without this the second case would already find
    // two entries.
    written.clear();
    EXPECT_EQ(c.call(), c.expected);
    // Stops here on a wrong count, because written[0] below must exist.
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0], c.text);
  }
}

// An empty text returns before the box is asked: ConfirmCancelDialog gives false, although the
// headless Cancel answer would have made it true.
TEST_F(HeadlessBox, EmptyTextShowsNothing) {
  EXPECT_EQ(ErrorDialog(""), mrNone);
  EXPECT_FALSE(ConfirmCancelDialog(""));
  EXPECT_TRUE(written.empty());
}

TEST_F(HeadlessBox, CaptionFromTextAndLineBreaks) {
  // A bar at the very start leaves the caption empty, so the caption of the dialog type, Error, is
  // used instead.
  ErrorDialog("|Only message");
  // Just the first bar separates the caption; the second stays in the message.
  ErrorDialog("Copy|first|second");
  // A CR LF pair is written as a single line feed.
  InfoDialog("Two\r\nlines");
  ASSERT_EQ(written.size(), 3u);
  EXPECT_EQ(written[0], "Error: Only message");
  EXPECT_EQ(written[1], "Copy: first|second");
  EXPECT_EQ(written[2], "Information: Two\nlines");
}

// Stands outside the fixture, whose SetUp would replace the default box under test.
TEST(MessageBoxDefault, HeadlessBoxWritesToStandardError) {
  SetMessageBoxHandler(nullptr);
  // The capture has to start before the dialog call and runs until GetCapturedStderr fetches the
  // text.
  testing::internal::CaptureStderr();
  TModalResult result = ErrorDialog("Nothing to see");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(result, mrCancel);
  EXPECT_EQ(err, "Error: Nothing to see\n");
}

TEST(SplitMessageCaption, SplitsAtTheFirstBar) {
  struct Case {
    const char* text;
    const char* caption;
    const char* message;
  } cases[] = {
      {"Title|Message", "Title", "Message"},
      {"A|B|C", "A", "B|C"},
      {"|Message", "", "Message"},
      {"Message", "", "Message"},
      {"Title|", "Title", ""},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Both outputs start non-empty, so a case that expects an empty string fails if the function
    // leaves its output untouched.
    std::string caption = "old", message = "old";
    SplitMessageCaption(c.text, caption, message);
    EXPECT_EQ(caption, c.caption);
    EXPECT_EQ(message, c.message);
  }
}

// Records one call and answers with a preset result, to see what each
// shortcut asks for and how it reads the answer.
class RecordingBox : public IMessageBoxHandler {
public:
  // Copies what it is given and leaves APos as it was, though the non-const reference would let a
  // handler move it.
  TModalResult Execute(TPoint& APos, const std::string& AHint, int Delay, TMsgDialogType DlgType,
                       TMsgDlgBtn DefaultButton, TDefaultMonitor AMonitor) override {
    pos = APos;
    hint = AHint;
    delay = Delay;
    type = DlgType;
    button = DefaultButton;
    monitor = AMonitor;
    return answer;
  }
  // Set by the test before a call; the fields below are overwritten by every call.
  TModalResult answer = mrNone;
  TPoint pos;
  std::string hint;
  // This and the next three starting values match no row of the table, so a first shortcut that
  // never reached the box would be noticed.
  int delay = -1;
  TMsgDialogType type = mdtCustom;
  TMsgDlgBtn button = mbHelp;
  TDefaultMonitor monitor = dmDesktop;
};

TEST(MessageBoxShortcuts, PassTheirSettingsAndReadTheAnswer) {
  auto box = std::make_shared<RecordingBox>();
  SetMessageBoxHandler(box);
  const TPoint at{7, 9};
  struct Case {
    const char* name;
    std::function<int()> call;
    // What the box answers, while expected is what the shortcut makes of it. ConfirmDialog accepts
    // mrYes alone, so mrOk gives false; ConfirmErrorDialogAt is the reverse and accepts mrOk but
    // not mrYes.
    TModalResult answer;
    int expected;
    TMsgDialogType type;
    TMsgDlgBtn button;
    TDefaultMonitor monitor;
    int delay;
    TPoint pos;
  } cases[] = {
      {"MessageDialog", [] { return MessageDialog("t", mdtWarning); }, mrOk, mrOk, mdtWarning, mbYes,
       dmActiveForm, 0, kDefaultDialogPos},
      {"ErrorDialog", [] { return ErrorDialog("t", 5); }, mrCancel, mrCancel, mdtError, mbYes,
       dmActiveForm, 5, kDefaultDialogPos},
      {"ErrorDialogAt", [&] { return ErrorDialogAt(at, "t", dmMainForm); }, mrCancel, mrCancel,
       mdtError, mbYes, dmMainForm, 0, at},
      {"InfoDialog", [] { return InfoDialog("t", 3); }, mrCancel, mrCancel, mdtInformation, mbYes,
       dmActiveForm, 3, kDefaultDialogPos},
      {"ConfirmDialog yes", [] { return int(ConfirmDialog("t")); }, mrYes, true, mdtConfirm, mbYes,
       dmActiveForm, 0, kDefaultDialogPos},
      {"ConfirmDialog ok is no yes", [] { return int(ConfirmDialog("t")); }, mrOk, false,
       mdtConfirm, mbYes, dmActiveForm, 0, kDefaultDialogPos},
      {"ConfirmDialogAt", [&] { return int(ConfirmDialogAt(at, "t", mbNo, dmMainForm)); }, mrYes,
       true, mdtConfirm, mbNo, dmMainForm, 0, at},
      {"ConfirmCancelDialog yes", [] { return int(ConfirmCancelDialog("t")); }, mrYes, false,
       mdtConfirmCancel, mbYes, dmActiveForm, 0, kDefaultDialogPos},
      {"ConfirmCancelDialog cancel", [] { return int(ConfirmCancelDialog("t")); }, mrCancel, true,
       mdtConfirmCancel, mbYes, dmActiveForm, 0, kDefaultDialogPos},
      {"ConfirmErrorDialogAt", [&] { return int(ConfirmErrorDialogAt(at, "t", mbCancel, dmActiveForm)); },
       mrOk, true, mdtConfirmError, mbCancel, dmActiveForm, 0, at},
      {"ConfirmErrorDialogAt yes is no ok",
       [&] { return int(ConfirmErrorDialogAt(at, "t", mbCancel, dmActiveForm)); }, mrYes, false,
       mdtConfirmError, mbCancel, dmActiveForm, 0, at},
      {"ConfirmRetryDialog", [] { return int(ConfirmRetryDialog("t")); }, mrRetry, true,
       mdtConfirmRetry, mbYes, dmActiveForm, 0, kDefaultDialogPos},
      {"ConfirmRetryDialogAt", [&] { return int(ConfirmRetryDialogAt(at, "t", mbRetry, dmActiveForm)); },
       mrRetry, true, mdtConfirmRetry, mbRetry, dmActiveForm, 0, at},
      {"YesNoCancelDialogAt", [&] { return YesNoCancelDialogAt(at, "t", mbNo, dmActiveForm); }, mrNo,
       mrNo, mdtConfirmYesNo, mbNo, dmActiveForm, 0, at},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The test and the installed handler share this one object, so the answer can change from row
    // to row without installing it again.
    box->answer = c.answer;
    EXPECT_EQ(c.call(), c.expected);
    EXPECT_EQ(box->hint, "t");
    EXPECT_EQ(box->type, c.type);
    EXPECT_EQ(box->button, c.button);
    EXPECT_EQ(box->monitor, c.monitor);
    EXPECT_EQ(box->delay, c.delay);
    EXPECT_EQ(box->pos.X, c.pos.X);
    EXPECT_EQ(box->pos.Y, c.pos.Y);
  }
  // Drops the recorder so that later tests start from the default box.
  SetMessageBoxHandler(nullptr);
}

// mdtConfirm is the one type here that yields mrNo, which is why the headless box answers it with
// No. mdtConfirmYesNo yields mrCancel despite its name.
TEST(MsgDialogCancelResult, EscapeOnAYesNoQuestionIsNo) {
  for (TMsgDialogType t : {mdtInformation, mdtWarning, mdtError, mdtConfirmError, mdtConfirmRetry,
                           mdtConfirmCancel, mdtConfirmYesNo, mdtCustom})
    EXPECT_EQ(MsgDialogCancelResult(t), mrCancel) << t;
  EXPECT_EQ(MsgDialogCancelResult(mdtConfirm), mrNo);
}

}  // namespace
