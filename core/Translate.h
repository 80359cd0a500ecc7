#pragma once
// Translation of the system's texts through glibc's gettext. English is the
// text in the source; without an installed catalog it is shown as it stands.
#include <string>

// The text domain of the suite's own units; the other domains are those the
// language module binds (class library, network library, dialogs).
inline constexpr const char* kZvTextDomain = "zembra";

// Translated text of msgid in the suite's own domain.
const char* _(const char* msgid);
std::string _(const std::string& msgid);

// Translated text of msgid in the given text domain.
const char* DomainText(const char* domain, const char* msgid);
