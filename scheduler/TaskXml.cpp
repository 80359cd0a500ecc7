/*
 * Reads XML text into a tree of TXmlNode and writes such a tree back as indented UTF-8 text.
 * ParseXml empties the caller's root and hands it to a TParser, which moves one position through
 * the text while Element calls itself for nested elements. A step that fails returns false and
 * leaves its reason in a shared field, which Document turns into a message with a line number.
 * WriteXml goes the other way through WriteNode, escaping names' values and text with XmlEscape.
 */
#include "scheduler/TaskXml.h"

#include <cstdint>

namespace {

bool IsBlank(char C) { return C == ' ' || C == '\t' || C == '\r' || C == '\n'; }

std::string Trim(const std::string& Text) {
  size_t b = 0, e = Text.size();
  while (b < e && IsBlank(Text[b])) ++b;
  while (e > b && IsBlank(Text[e - 1])) --e;
  return Text.substr(b, e - b);
}

// Appends one code point as one to four bytes: the first byte's high bits give the length, and
// each further byte carries six bits. U+20AC takes the three-byte branch and becomes E2 82 AC. The
// caller must have ruled out surrogates and numbers past U+10FFFF, as nothing is checked here.
void AppendUtf8(std::string& Out, uint32_t Cp) {
  if (Cp < 0x80) {
    Out += static_cast<char>(Cp);
  } else if (Cp < 0x800) {
    Out += static_cast<char>(0xC0 | (Cp >> 6));
    Out += static_cast<char>(0x80 | (Cp & 0x3F));
  } else if (Cp < 0x10000) {
    Out += static_cast<char>(0xE0 | (Cp >> 12));
    Out += static_cast<char>(0x80 | ((Cp >> 6) & 0x3F));
    Out += static_cast<char>(0x80 | (Cp & 0x3F));
  } else {
    Out += static_cast<char>(0xF0 | (Cp >> 18));
    Out += static_cast<char>(0x80 | ((Cp >> 12) & 0x3F));
    Out += static_cast<char>(0x80 | ((Cp >> 6) & 0x3F));
    Out += static_cast<char>(0x80 | (Cp & 0x3F));
  }
}

// pos_ must never pass the end of s_: compare throws when its start lies beyond the size, while a
// start equal to the size just fails to match. This is why the lookaheads need no length check of
// their own.
class TParser {
public:
  static constexpr int kMaxDepth = 256;

  explicit TParser(const std::string& Text) : s_(Text) {}

  bool Document(TXmlNode& Root, std::string& Error) {
    // A UTF-8 byte order mark is stepped over, as it would otherwise be taken for text before the
    // root.
    if (s_.compare(0, 3, "\xEF\xBB\xBF") == 0) pos_ = 3;
    if (!SkipMisc()) return Fail(Error);
    if (pos_ >= s_.size() || s_[pos_] != '<') return Fail(Error, "no root element");
    if (!Element(Root, 0)) return Fail(Error);
    if (!SkipMisc() || pos_ != s_.size()) return Fail(Error, "text after the root element");
    return true;
  }

private:
  bool Fail(std::string& Error, const char* Why = nullptr) {
    if (Why != nullptr) why_ = Why;
    int line = 1;
    for (size_t i = 0; i < pos_ && i < s_.size(); ++i) line += s_[i] == '\n';
    Error = (why_.empty() ? std::string("not well-formed") : why_) + " (line " +
            std::to_string(line) + ")";
    return false;
  }

  // On a mismatch pos_ stays where it was, so the reported line is that of the unexpected text.
  bool Expect(const std::string& What) {
    if (s_.compare(pos_, What.size(), What) != 0) {
      why_ = "expected \"" + What + "\"";
      return false;
    }
    pos_ += What.size();
    return true;
  }

  bool SkipTo(const std::string& End) {
    const size_t at = s_.find(End, pos_);
    if (at == std::string::npos) {
      why_ = "unterminated \"" + End + "\"";
      // Moving to the end makes the message name the last line of the text, not the line where the
      // construct began.
      pos_ = s_.size();
      return false;
    }
    pos_ = at + End.size();
    return true;
  }

  // Blanks, comments, processing instructions and a doctype.
  bool SkipMisc() {
    for (;;) {
      while (pos_ < s_.size() && IsBlank(s_[pos_])) ++pos_;
      if (s_.compare(pos_, 4, "<!--") == 0) {
        if (!SkipTo("-->")) return false;
      } else if (s_.compare(pos_, 2, "<?") == 0) {
        if (!SkipTo("?>")) return false;
      } else if (s_.compare(pos_, 9, "<!DOCTYPE") == 0) {
        if (!SkipTo(">")) return false;
      } else {
        return true;
      }
    }
  }

  // Takes everything up to a blank or one of > / = <, without checking that the characters are
  // legal in an XML name.
  bool Name(std::string& Out) {
    const size_t start = pos_;
    while (pos_ < s_.size() && !IsBlank(s_[pos_]) && s_[pos_] != '>' && s_[pos_] != '/' &&
           s_[pos_] != '=' && s_[pos_] != '<') {
      ++pos_;
    }
    Out = s_.substr(start, pos_ - start);
    if (Out.empty()) why_ = "expected a name";
    return !Out.empty();
  }

  // "#123" or "#x1F": a character XML can hold, never a surrogate half or
  // a number past U+10FFFF (UTF-8 has no form for them), however many
  // digits it has.
  static bool CharacterReference(const std::string& Ent, uint32_t& Cp) {
    // Reading Ent[1] relies on the caller having checked for more than one character.
    const bool hex = Ent[1] == 'x';
    const size_t first = hex ? 2 : 1;
    if (first >= Ent.size()) return false;
    uint64_t value = 0;
    for (size_t i = first; i < Ent.size(); ++i) {
      const char c = Ent[i];
      int digit = -1;
      if (c >= '0' && c <= '9') digit = c - '0';
      else if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
      else if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
      if (digit < 0) return false;
      value = value * (hex ? 16 : 10) + static_cast<uint64_t>(digit);
      // Checked after every digit, so value stays small enough that the next multiplication cannot
      // overflow. For "#x41" it goes 4, then 4 * 16 + 1 = 65, the letter A.
      if (value > 0x10FFFF) return false;
    }
    if (value == 0 || (value >= 0xD800 && value <= 0xDFFF)) return false;
    Cp = static_cast<uint32_t>(value);
    return true;
  }

  // Appends to Out without clearing it, which lets Element gather its text from several pieces. An
  // ampersand must start one of the five predefined entities or a character reference; anything
  // else fails the parse.
  bool Decode(const std::string& Raw, std::string& Out) {
    for (size_t i = 0; i < Raw.size(); ++i) {
      if (Raw[i] != '&') {
        Out += Raw[i];
        continue;
      }
      const size_t end = Raw.find(';', i);
      if (end == std::string::npos) {
        why_ = "bad entity";
        return false;
      }
      const std::string ent = Raw.substr(i + 1, end - i - 1);
      if (ent == "lt") {
        Out += '<';
      } else if (ent == "gt") {
        Out += '>';
      } else if (ent == "amp") {
        Out += '&';
      } else if (ent == "quot") {
        Out += '"';
      } else if (ent == "apos") {
        Out += '\'';
      } else if (ent.size() > 1 && ent[0] == '#') {
        uint32_t cp = 0;
        if (!CharacterReference(ent, cp)) {
          why_ = "bad character reference &" + ent.substr(0, 16) + ";";
          return false;
        }
        AppendUtf8(Out, cp);
      } else {
        why_ = "unknown entity &" + ent + ";";
        return false;
      }
      // Continues after the semicolon, so decoded characters are not decoded again: "&amp;lt;"
      // gives "&lt;", not "<".
      i = end;
    }
    return true;
  }

  // Depth counts the enclosing elements: a task file is a few levels deep,
  // and a file nested without end must not use up the stack.
  bool Element(TXmlNode& Node, int Depth) {
    // The root has depth 0, so 256 nested levels pass and the 257th is refused.
    if (Depth >= kMaxDepth) {
      why_ = "elements nested deeper than " + std::to_string(kMaxDepth) + " levels";
      return false;
    }
    if (!Expect("<") || !Name(Node.Name)) return false;
    for (;;) {
      while (pos_ < s_.size() && IsBlank(s_[pos_])) ++pos_;
      if (pos_ >= s_.size()) {
        why_ = "unterminated tag";
        return false;
      }
      if (s_.compare(pos_, 2, "/>") == 0) {
        pos_ += 2;
        return true;
      }
      if (s_[pos_] == '>') {
        ++pos_;
        break;
      }
      std::string attr, value;
      if (!Name(attr) || !Expect("=")) return false;
      if (pos_ >= s_.size() || (s_[pos_] != '"' && s_[pos_] != '\'')) {
        why_ = "attribute value without quotes";
        return false;
      }
      const char quote = s_[pos_++];
      // Only the quote that opened the value ends it, so the other kind may stand inside.
      const size_t end = s_.find(quote, pos_);
      if (end == std::string::npos) {
        why_ = "unterminated attribute value";
        return false;
      }
      if (!Decode(s_.substr(pos_, end - pos_), value)) return false;
      pos_ = end + 1;
      Node.Attrs.emplace_back(attr, value);
    }
    std::string text;
    for (;;) {
      if (pos_ >= s_.size()) {
        why_ = "element <" + Node.Name + "> not closed";
        return false;
      }
      if (s_.compare(pos_, 2, "</") == 0) {
        pos_ += 2;
        std::string closing;
        if (!Name(closing)) return false;
        if (closing != Node.Name) {
          why_ = "<" + Node.Name + "> closed by </" + closing + ">";
          return false;
        }
        while (pos_ < s_.size() && IsBlank(s_[pos_])) ++pos_;
        if (!Expect(">")) return false;
        // Trimming waits until all pieces are joined: "a<!-- x -->b" gives "ab", and the
        // indentation between child elements shrinks to an empty text.
        Node.Text = Trim(text);
        return true;
      }
      if (s_.compare(pos_, 4, "<!--") == 0) {
        if (!SkipTo("-->")) return false;
      } else if (s_.compare(pos_, 9, "<![CDATA[") == 0) {
        pos_ += 9;
        const size_t end = s_.find("]]>", pos_);
        if (end == std::string::npos) {
          why_ = "unterminated CDATA";
          return false;
        }
        // CDATA is taken literally, so "&lt;" in it stays four characters and does not go through
        // Decode.
        text += s_.substr(pos_, end - pos_);
        pos_ = end + 3;
      } else if (s_.compare(pos_, 2, "<?") == 0) {
        if (!SkipTo("?>")) return false;
      } else if (s_[pos_] == '<') {
        Node.Children.emplace_back();
        // The reference to the new child holds during the call, because the recursion adds only to
        // that child's own Children.
        if (!Element(Node.Children.back(), Depth + 1)) return false;
      } else {
        const size_t end = s_.find('<', pos_);
        // Without a further "<" the run reaches the end of the text, and the next round reports
        // the element as not closed.
        const size_t stop = end == std::string::npos ? s_.size() : end;
        if (!Decode(s_.substr(pos_, stop - pos_), text)) return false;
        pos_ = stop;
      }
    }
  }

  const std::string& s_;
  size_t pos_ = 0;
  std::string why_;
};

void WriteNode(const TXmlNode& Node, int Level, std::string& Out) {
  const std::string indent(Level * 2, ' ');
  Out += indent + "<" + Node.Name;
  for (const auto& [name, value] : Node.Attrs) Out += " " + name + "=\"" + XmlEscape(value) + "\"";
  if (Node.Children.empty() && Node.Text.empty()) {
    Out += " />\n";
    return;
  }
  Out += ">";
  // A leaf is kept on one line so that no indentation gets into its text.
  if (Node.Children.empty()) {
    Out += XmlEscape(Node.Text) + "</" + Node.Name + ">\n";
    return;
  }
  Out += "\n";
  for (const TXmlNode& child : Node.Children) WriteNode(child, Level + 1, Out);
  Out += indent + "</" + Node.Name + ">\n";
}

}  // namespace

// Finds the first direct child of exactly this name, case included; null when there is none. The
// pointer refers into Children and is not the caller's to free.
const TXmlNode* TXmlNode::Child(const std::string& ChildName) const {
  for (const TXmlNode& child : Children) {
    if (child.Name == ChildName) return &child;
  }
  return nullptr;
}

// Default stands in only for a missing child; one that is present but empty gives an empty string.
std::string TXmlNode::ChildText(const std::string& ChildName, const std::string& Default) const {
  const TXmlNode* child = Child(ChildName);
  return child == nullptr ? Default : child->Text;
}

TXmlNode& TXmlNode::Add(const std::string& ChildName, const std::string& ChildText) {
  Children.push_back(TXmlNode{ChildName, {}, ChildText, {}});
  return Children.back();
}

// Root is cleared before Text is read, so Text must not be a string held inside Root. After a
// failure Root may hold the part read so far.
bool ParseXml(const std::string& Text, TXmlNode& Root, std::string& Error) {
  Root = TXmlNode{};
  return TParser(Text).Document(Root, Error);
}

std::string WriteXml(const TXmlNode& Root) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  WriteNode(Root, 0, out);
  return out;
}

std::string XmlEscape(const std::string& Text) {
  std::string out;
  for (char c : Text) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      // A bare carriage return would be turned into a line feed by a conforming XML reader, while
      // a character reference survives. Apostrophes need no escape because WriteNode puts
      // attribute values in double quotes.
      case '\r': out += "&#13;"; break;
      default: out += c;
    }
  }
  return out;
}
