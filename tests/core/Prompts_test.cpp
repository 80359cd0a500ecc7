#include "core/Prompts.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Runs a test with the headless prompter and collects the lines it would otherwise print. The
// callback holds a pointer to the fixture, so TearDown must take the handler out before the
// fixture and its list are gone.
class HeadlessPrompts : public ::testing::Test {
protected:
  void SetUp() override {
    SetPromptHandler(
        std::make_shared<THeadlessPrompter>([this](const std::string& t) { written.push_back(t); }));
  }
  void TearDown() override { SetPromptHandler(nullptr); }
  std::vector<std::string> written;
};

TEST_F(HeadlessPrompts, EveryPromptCancelsWithoutTouchingItsArguments) {
  const TPoint at{5, 5};
  std::string text, second;
  std::vector<std::string> list;
  int index = 0;
  // Functions returning bool are cast to int, so that they fit one table with those returning a
  // modal result; their expected false is compared as 0. The written line is title, colon and
  // description, with a CR LF in the description reduced to LF; an empty description drops the
  // colon too, as in "Note -> Cancel".
  struct Case {
    const char* name;
    std::function<int()> call;
    int expected;
    const char* written;
  } cases[] = {
      {"InputPassword", [&] { return InputPassword(at, "Encryption", "Password?", true, text); },
       mrCancel, "Encryption: Password? -> Cancel"},
      {"InputPasswordAnsi", [&] { return InputPasswordAnsi("FTP connection", "Needs\r\na password", false, text); },
       mrCancel, "FTP connection: Needs\na password -> Cancel"},
      {"InputPasswordAnsiAt", [&] { return InputPasswordAnsiAt(at, "T", "P", false, text); },
       mrCancel, "T: P -> Cancel"},
      {"InputPasswordAnsiExt", [&] { return InputPasswordAnsiExt(at, "T", "P", true, text); },
       mrCancel, "T: P -> Cancel"},
      {"QueryPassword", [&] { return int(QueryPassword(at, "Share", "Password for bob", text)); },
       false, "Share: Password for bob -> Cancel"},
      {"QueryPasswordAnsi", [&] { return int(QueryPasswordAnsi(at, "Share", "P", text)); }, false,
       "Share: P -> Cancel"},
      {"ShowLogonDialog", [&] { return ShowLogonDialog("Connect to", "//server/share", true, text, second); },
       mrCancel, "Connect to: //server/share -> Cancel"},
      {"InputText", [&] { return int(InputText(at, "Edit text", "Name:", true, text)); }, false,
       "Edit text: Name: -> Cancel"},
      {"InputTextWithHistory",
       [&] { return int(InputTextWithHistory(at, "Filter", "Mask:", false, "", &list, true, text)); },
       false, "Filter: Mask: -> Cancel"},
      {"InputStringAt", [&] { return int(InputStringAt(at, "Size", "Limit:", text)); }, false,
       "Size: Limit: -> Cancel"},
      {"InputStringSuffixAt", [&] { return int(InputStringSuffixAt(at, "Size", "Limit:", "MB", text)); },
       false, "Size: Limit: -> Cancel"},
      {"InputTextLine", [&] { return int(InputTextLine(at, "Rename", "New name:", text)); }, false,
       "Rename: New name: -> Cancel"},
      {"EditMemoList", [&] { return int(EditMemoList(at, "Types", "One per line", text)); }, false,
       "Types: One per line -> Cancel"},
      {"EditMemoText", [&] { return int(EditMemoText(at, "Note", "", text)); }, false,
       "Note -> Cancel"},
      {"EditListEntries",
       [&] { return int(EditListEntries(at, "Entries", "Edit:", list, true, true, index)); }, false,
       "Entries: Edit: -> Cancel"},
      {"EditHistoryList", [&] { return int(EditHistoryList(at, "History", "Remove:", list)); },
       false, "History: Remove: -> Cancel"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share these variables by reference, so they are set afresh each time; otherwise
    // one prompt that changed them would make the later cases fail as well.
    text = "secret-before";
    second = "pwd-before";
    list = {"a", "b"};
    index = 1;
    written.clear();
    EXPECT_EQ(c.call(), c.expected);
    EXPECT_EQ(text, "secret-before");
    EXPECT_EQ(second, "pwd-before");
    EXPECT_EQ(list, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(index, 1);
    // Must be fatal: with no line written, written[0] below would read past the end of the list.
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0], c.written);
  }
}

// A run's time slot: Cancel turns the slot off and leaves the rest.
TEST_F(HeadlessPrompts, TheTimeSlotIsCancelled) {
  TTimePeriod Slot;
  Slot.Mode = tmPrompt;
  Slot.Days = 3;
  // Called on the handler directly. Unlike the text prompts, cancelling does change its argument:
  // the mode goes from tmPrompt to tmOff so that the run no longer waits for a slot, while Days
  // keeps its 3.
  EXPECT_FALSE(GetPromptHandler()->SelectTimeSlot(Slot));
  EXPECT_EQ(Slot.Mode, tmOff);
  EXPECT_EQ(Slot.Days, 3);
  EXPECT_EQ(written, (std::vector<std::string>{"Select time slot for backup -> Cancel"}));
}

TEST(PromptsDefault, HeadlessPrompterWritesToStandardError) {
  // A null handler brings back the default one, which writes to standard error and ends its line
  // with a newline; the callback in the fixture above gets the text without one.
  SetPromptHandler(nullptr);
  std::string pwd = "kept";
  testing::internal::CaptureStderr();
  TModalResult result = InputPasswordAnsi("Run", "Password needed", false, pwd);
  // Also ends the capture, so it comes before the checks.
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(result, mrCancel);
  EXPECT_EQ(pwd, "kept");
  EXPECT_EQ(err, "Run: Password needed -> Cancel\n");
}

// A prompter that types into every field and then answers as told, to check
// that only OK hands the typed values to the caller.
class TypingPrompter : public IPromptHandler {
public:
  // Set by the tests before a call. The methods below type their values whatever it says, so a
  // caller that keeps its old value on Cancel must have been shielded by the function in between.
  TModalResult answer = mrOk;
  bool okAnswer() const { return answer == mrOk; }
  TModalResult InputPassword(TPoint, const std::string&, const std::string&, bool,
                             std::string& Password) override {
    // Noted before it is overwritten, since the tests ask what the box was opened with.
    seenPassword = Password;
    Password = "typed";
    return answer;
  }
  TModalResult ShowLogonDialog(const std::string&, const std::string&, bool, std::string& User,
                               std::string& Pwd) override {
    seenUser = User;
    seenPassword = Pwd;
    User = "typed-user";
    Pwd = "typed";
    return answer;
  }
  bool InputTextWithHistory(TPoint, const std::string&, const std::string&, bool,
                            const std::string&, std::vector<std::string>* HistList, bool,
                            std::string& AText) override {
    AText = "typed";
    // The entry goes into the history even when the answer is Cancel, which catches a caller's own
    // list being handed through. The list may be null, for prompts without a history.
    if (HistList) HistList->insert(HistList->begin(), "typed");
    return okAnswer();
  }
  bool InputStringSuffixAt(TPoint, const std::string&, const std::string&, const std::string&,
                           std::string& AText) override {
    AText = "typed";
    return okAnswer();
  }
  // InputTextLine ends up here too, with an empty second description and the switch set to
  // tsNotVis.
  bool InputTwoTexts(TPoint, const std::string&, const std::string&, const std::string& Desc2,
                     const std::string&, std::string& AText, std::string& BText,
                     TSwitchMode& TSw) override {
    seenDesc2 = Desc2;
    seenSwitch = TSw;
    AText = "typed";
    BText = "typed";
    return okAnswer();
  }
  // Serves both memo prompts; UseCommaText is what tells them apart, true for EditMemoList and
  // false for EditMemoText.
  bool EditMemo(TPoint, const std::string&, const std::string&, std::string& AText,
                bool UseCommaText) override {
    seenComma = UseCommaText;
    AText = "typed";
    return okAnswer();
  }
  bool EditListEntries(TPoint, const std::string&, const std::string&,
                       std::vector<std::string>& HList, bool ADelete, bool AEdit,
                       int& AIndex) override {
    seenDelete = ADelete;
    seenEdit = AEdit;
    seenIndex = AIndex;
    HList = {"typed"};
    AIndex = 0;
    return okAnswer();
  }
  bool SelectTimeSlot(TTimePeriod&) override { return okAnswer(); }
  std::string seenPassword, seenUser, seenDesc2;
  // The starting values here and below differ from what the tests expect first (tsNotVis, comma
  // and delete true, edit false, index -1), so a call that never reaches the handler can't pass by
  // chance.
  TSwitchMode seenSwitch = tsOn;
  bool seenComma = false, seenDelete = false, seenEdit = true;
  int seenIndex = 99;
};

// Installs a new TypingPrompter for each test and keeps a pointer of its own, through which the
// test sets the answer and reads what the handler saw.
class TypedPrompts : public ::testing::Test {
protected:
  void SetUp() override {
    prompter = std::make_shared<TypingPrompter>();
    SetPromptHandler(prompter);
  }
  void TearDown() override { SetPromptHandler(nullptr); }
  std::shared_ptr<TypingPrompter> prompter;
};

TEST_F(TypedPrompts, PasswordOnlyOnOk) {
  struct Case {
    TModalResult answer;
    const char* password;
  } cases[] = {{mrOk, "typed"}, {mrYes, "old"}, {mrCancel, "old"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    prompter->answer = c.answer;
    std::string pwd = "old";
    // The answer itself comes back unchanged, mrYes included, but only mrOk brings the typed
    // password with it. A caller that takes mrYes for success would go on with its old password.
    EXPECT_EQ(InputPassword(kDefaultDialogPos, "T", "P", true, pwd), c.answer);
    EXPECT_EQ(pwd, c.password);
    // The box always opens empty: a stored password is never shown.
    EXPECT_EQ(prompter->seenPassword, "");
  }
  prompter->answer = mrYes;
  std::string pwd = "old";
  // As a bool, mrYes counts as a refusal just like Cancel.
  EXPECT_FALSE(QueryPassword(kDefaultDialogPos, "T", "P", pwd));
  prompter->answer = mrOk;
  EXPECT_TRUE(QueryPassword(kDefaultDialogPos, "T", "P", pwd));
  EXPECT_EQ(pwd, "typed");
}

TEST_F(TypedPrompts, LogonKeepsUserAndPasswordUnlessOk) {
  std::string user = "bob", pwd = "old";
  prompter->answer = mrIgnore;
  EXPECT_EQ(ShowLogonDialog("Connect to", "//srv", true, user, pwd), mrIgnore);
  // The user name is shown for editing, while the password box opens empty even though the caller
  // holds one.
  EXPECT_EQ(prompter->seenUser, "bob");
  EXPECT_EQ(prompter->seenPassword, "");
  EXPECT_EQ(user, "bob");
  EXPECT_EQ(pwd, "old");
  prompter->answer = mrOk;
  EXPECT_EQ(ShowLogonDialog("Connect to", "//srv", true, user, pwd), mrOk);
  EXPECT_EQ(user, "typed-user");
  EXPECT_EQ(pwd, "typed");
}

TEST_F(TypedPrompts, TextsAndListsChangeOnlyOnOk) {
  // Cancel runs first and must leave the old values; the same calls with OK must then deliver the
  // typed ones.
  for (TModalResult answer : {mrCancel, mrOk}) {
    SCOPED_TRACE(answer);
    prompter->answer = answer;
    const bool ok = answer == mrOk;
    const std::string expected = ok ? "typed" : "old";
    std::string text = "old";
    std::vector<std::string> history = {"old"};
    EXPECT_EQ(InputTextWithHistory(kDefaultDialogPos, "T", "D", false, "", &history, false, text), ok);
    EXPECT_EQ(text, expected);
    // With OK the typed text is put in front of the old entry; with Cancel the handler's insertion
    // must not reach the caller.
    EXPECT_EQ(history, ok ? (std::vector<std::string>{"typed", "old"}) : (std::vector<std::string>{"old"}));

    text = "old";
    EXPECT_EQ(InputStringAt(kDefaultDialogPos, "T", "D", text), ok);
    EXPECT_EQ(text, expected);

    text = "old";
    EXPECT_EQ(InputTextLine(kDefaultDialogPos, "T", "D", text), ok);
    EXPECT_EQ(text, expected);
    EXPECT_EQ(prompter->seenDesc2, "");
    EXPECT_EQ(prompter->seenSwitch, tsNotVis);

    text = "old";
    EXPECT_EQ(EditMemoList(kDefaultDialogPos, "T", "D", text), ok);
    EXPECT_EQ(text, expected);
    EXPECT_TRUE(prompter->seenComma);
    text = "old";
    EXPECT_EQ(EditMemoText(kDefaultDialogPos, "T", "D", text), ok);
    EXPECT_EQ(text, expected);
    EXPECT_FALSE(prompter->seenComma);

    std::vector<std::string> list = {"a", "b"};
    EXPECT_EQ(EditHistoryList(kDefaultDialogPos, "T", "D", list), ok);
    EXPECT_EQ(list, ok ? (std::vector<std::string>{"typed"}) : (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(prompter->seenDelete);
    EXPECT_FALSE(prompter->seenEdit);
    // EditHistoryList takes no index, so the handler gets -1, no entry selected, along with the
    // right to delete but not to edit.
    EXPECT_EQ(prompter->seenIndex, -1);

    list = {"a", "b"};
    int index = 1;
    EXPECT_EQ(EditListEntries(kDefaultDialogPos, "T", "D", list, false, true, index), ok);
    // The handler sets the index to 0 in both rounds; on Cancel the caller must still see its own
    // 1.
    EXPECT_EQ(index, ok ? 0 : 1);
  }
}

}  // namespace
