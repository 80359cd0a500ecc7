#pragma once
// Texts between the logic (UTF-8 std::string) and the widgets (QString), and
// the one way the user interface translates a text of its own: ZvTr is _()
// of core/Translate, so code texts and the texts of Designer forms (through
// TGettextTranslator) come from the same gettext catalogs.
#include <QString>
#include <string>

#include "core/Translate.h"

inline QString ToQ(const std::string& Text) { return QString::fromStdString(Text); }
inline std::string FromQ(const QString& Text) { return Text.toStdString(); }

// The translated text of Msgid, as _() gives it.
inline QString ZvTr(const char* Msgid) { return QString::fromUtf8(_(Msgid)); }
