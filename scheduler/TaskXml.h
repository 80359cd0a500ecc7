#pragma once
// The small XML tree the task files need: elements with attributes, text
// and children. No namespaces beyond keeping "xmlns" as an attribute, no
// DTDs; comments, processing instructions and CDATA are read.
#include <string>
#include <utility>
#include <vector>

struct TXmlNode {
  std::string Name;
  std::vector<std::pair<std::string, std::string>> Attrs;
  std::string Text;  // the element's own text, trimmed
  std::vector<TXmlNode> Children;

  const TXmlNode* Child(const std::string& ChildName) const;
  // The trimmed text of the named child; Default when there is none.
  std::string ChildText(const std::string& ChildName, const std::string& Default = {}) const;
  TXmlNode& Add(const std::string& ChildName, const std::string& ChildText = {});
};

// False with Error (and the line) when Text is not well-formed.
bool ParseXml(const std::string& Text, TXmlNode& Root, std::string& Error);
// With the XML declaration, two blanks of indent per level.
std::string WriteXml(const TXmlNode& Root);
std::string XmlEscape(const std::string& Text);
