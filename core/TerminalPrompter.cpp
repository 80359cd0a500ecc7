/*
 * Asks for passwords, logons and one yes-or-no question as lines on the terminal. A question
 * prints its text, then takes its answers through ReadLine, which passes on the descriptor that
 * can stop the wait; a failed read ends the question as cancelled or as "no". Answers gather in
 * local strings and reach the caller's variables only when the whole question succeeded, so a
 * cancelled one leaves them as they were.
 */
#include "core/TerminalPrompter.h"

#include "core/ErrorTexts.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "platform/Terminal.h"

namespace {

// How often a new password may be mistyped before the question ends.
constexpr int kNewPasswordTries = 3;

// The dialog's title and text as lines for the terminal.
void ShowQuestion(const std::string& Title, const std::string& Prompt) {
  std::string Text = "\n";
  if (!Title.empty()) Text += Title + ":\n";
  // The indent goes on after each line break: "a\r\nb" is printed as "  a" and "  b" below each
  // other.
  if (!Prompt.empty()) Text += "  " + ReplaceAllText(Prompt, "\r\n", "\n  ", false) + "\n";
  WriteTerminal(Text);
}

std::string FieldPrompt(const char* Label) { return std::string("  ") + Label + " "; }

}  // namespace

TModalResult TTerminalPrompter::InputPassword(TPoint, const std::string& Title,
                                              const std::string& Prompt, bool,
                                              std::string& Password) {
  ShowQuestion(Title, Prompt);
  std::string Entered;
  // An empty line is no password: the question counts as cancelled.
  if (!ReadLine(FieldPrompt(_("Password:")), false, Entered) || Entered.empty())
    return mrCancel;
  Password = Entered;
  return mrOk;
}

TModalResult TTerminalPrompter::InputNewPassword(const std::string& Title,
                                                 const std::string& Prompt,
                                                 std::string& Password) {
  ShowQuestion(Title, Prompt);
  for (int Try = 0; Try < kNewPasswordTries; ++Try) {
    std::string First;
    std::string Second;
    if (!ReadLine(FieldPrompt(_("Enter password:")), false, First) || First.empty())
      return mrCancel;
    // An empty repeat does not cancel: it differs from First, which is not empty here, so it uses
    // up one try.
    if (!ReadLine(FieldPrompt(_("Repeat password:")), false, Second)) return mrCancel;
    if (First == Second) {
      Password = First;
      return mrOk;
    }
    WriteTerminal(std::string("  ") + _("Passwords do not match!") + "\n");
  }
  // After the third mismatch the caller gets the same result as for a cancelled question.
  return mrCancel;
}

TModalResult TTerminalPrompter::ShowLogonDialog(const std::string& Titel,
                                                const std::string& Hinweis, bool,
                                                std::string& User, std::string& Pwd) {
  ShowQuestion(Titel, Hinweis);
  std::string Name;
  const std::string NamePrompt =
      User.empty() ? FieldPrompt(_("Name:")) : FieldPrompt(_("Name:")) + "[" + User + "] ";
  if (!ReadLine(NamePrompt, true, Name)) return mrCancel;
  // With User "anna" the prompt ends in "[anna]" and an empty line keeps that name.
  if (Name.empty()) Name = User;
  std::string Entered;
  // Unlike in InputPassword, an empty line is accepted here and gives an empty password.
  if (!ReadLine(FieldPrompt(_("Password:")), false, Entered)) return mrCancel;
  User = Name;
  Pwd = Entered;
  return mrOk;
}

bool TTerminalPrompter::ConfirmStorePassword(const std::string& TaskFile) {
  const std::string Question =
      SafeFormat(_("Store the password enciphered in the task file \"%s\", so that runs "
                   "without a terminal have it? [y/N]"),
                 {TaskFile});
  std::string Answer;
  if (!ReadLine("  " + Question + " ", true, Answer)) return false;
  Answer = AnsiLowerCase(Trim(Answer));
  // Only these two words agree, in either case and whatever the language of the question; an empty
  // line means no.
  return Answer == "y" || Answer == "yes";
}

bool AskOnTerminal(bool QuietRun) { return !QuietRun && StdinIsTerminal(); }
