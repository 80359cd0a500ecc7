#pragma once
// Translation of the system's texts through glibc's gettext. English is the
// text in the source; without an installed catalog it is shown as it stands.
#include <string>

// The text domain of the suite's own units; the other domains are those the
// language module binds (class library, network library, dialogs).
inline constexpr const char* kZvTextDomain = "zembra";

// Translated text of msgid in the suite's own domain, else in the first
// domain added with AddDomainForResourceString that translates it.
const char* _(const char* msgid);
std::string _(const std::string& msgid);

// Marks a text for the message template where it is defined, in a table or
// a constant; _() translates it where it is shown.
constexpr const char* N_(const char* msgid) { return msgid; }

// Translated text of msgid in the given text domain.
const char* DomainText(const char* domain, const char* msgid);

// Tells gettext that the catalogs of domain ("<domain>.mo") lie below
// localeDir/<language>/LC_MESSAGES, and that they hold UTF-8.
void BindTextDomain(const std::string& domain, const std::string& localeDir);

// Adds domain to those _() falls back on, after the suite's own (once each).
void AddDomainForResourceString(const std::string& domain);

// Switches every text domain to the language code ("de"); an empty code
// returns to the language of the user's environment. Not safe while other
// threads translate: gettext reads the environment without a lock.
void UseLanguage(const std::string& code);

// The language gettext takes from the user's environment (a language the
// program chose with UseLanguage does not count): the first entry of
// LANGUAGE, else the message locale (LC_ALL, LC_MESSAGES, LANG); "C" when
// that is the C or POSIX locale, where gettext translates nothing.
std::string EnvironmentLanguage();
