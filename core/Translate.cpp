#include "core/Translate.h"

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <libintl.h>
#include <mutex>
#include <shared_mutex>
#include <string_view>
#include <vector>

// gettext keeps translations it has looked up; bumping this counter makes it
// look again after the language changed (the documented way to switch).
extern "C" int _nl_msg_cat_cntr;

namespace {

std::shared_mutex gDomainsLock;
std::vector<std::string> gDomains;

// LANGUAGE as the user's environment had it, kept while UseLanguage has
// replaced it with a chosen language.
struct TLanguageEnv {
  std::mutex lock;
  bool changed = false;
  bool hadOriginal = false;
  std::string original;
};

TLanguageEnv& LanguageEnv() {
  static TLanguageEnv env;
  return env;
}

std::string FirstSetVar(std::initializer_list<const char*> names) {
  for (const char* name : names) {
    const char* v = std::getenv(name);
    if (v && *v) return v;
  }
  return {};
}

bool IsCLocale(const char* name) {
  if (!name || !*name) return true;
  std::string_view n(name);
  return n == "C" || n == "POSIX" || n.starts_with("C.") || n.starts_with("POSIX.");
}

// gettext's own choice: LANGUAGE counts unless the locale is plain C.
std::string EnvironmentLanguageLocked(TLanguageEnv& env) {
  std::string locale = FirstSetVar({"LC_ALL", "LC_MESSAGES", "LANG"});
  if (locale.empty() || locale == "C" || locale == "POSIX") return "C";
  std::string language;
  if (env.changed) language = env.original;
  else if (const char* v = std::getenv("LANGUAGE")) language = v;
  language = language.substr(0, language.find(':'));
  if (!language.empty()) return language;
  return IsCLocale(locale.c_str()) ? "C" : locale;
}

// gettext ignores LANGUAGE under the C locale; the C.UTF-8 locale, which
// glibc always has, lets a chosen language through while keeping the
// untranslated texts English.
void EnsureMessageLocale() {
  const char* current = std::setlocale(LC_MESSAGES, nullptr);
  if (current && std::strcmp(current, "C") != 0 && std::strcmp(current, "POSIX") != 0) return;
  std::setlocale(LC_MESSAGES, "C.UTF-8");
}

}  // namespace

const char* _(const char* msgid) {
  const char* text = dgettext(kZvTextDomain, msgid);
  if (text != msgid) return text;
  std::shared_lock lock(gDomainsLock);
  for (const auto& domain : gDomains) {
    text = dgettext(domain.c_str(), msgid);
    if (text != msgid) return text;
  }
  return msgid;
}

std::string _(const std::string& msgid) { return _(msgid.c_str()); }

const char* DomainText(const char* domain, const char* msgid) { return dgettext(domain, msgid); }

void BindTextDomain(const std::string& domain, const std::string& localeDir) {
  bindtextdomain(domain.c_str(), localeDir.c_str());
  bind_textdomain_codeset(domain.c_str(), "UTF-8");
}

void AddDomainForResourceString(const std::string& domain) {
  if (domain == kZvTextDomain) return;
  std::unique_lock lock(gDomainsLock);
  if (std::find(gDomains.begin(), gDomains.end(), domain) == gDomains.end())
    gDomains.push_back(domain);
}

void UseLanguage(const std::string& code) {
  TLanguageEnv& env = LanguageEnv();
  std::lock_guard guard(env.lock);
  std::string language = code;
  if (language.empty()) {
    if (env.changed) {
      if (env.hadOriginal) setenv("LANGUAGE", env.original.c_str(), 1);
      else unsetenv("LANGUAGE");
      env.changed = false;
    }
    std::setlocale(LC_MESSAGES, "");
    // A user locale that is not installed leaves the process in C, where
    // gettext would translate nothing: name the user's language outright.
    std::string own = EnvironmentLanguageLocked(env);
    if (own != "C" && IsCLocale(std::setlocale(LC_MESSAGES, nullptr))) language = own;
  }
  if (!language.empty()) {
    if (!env.changed) {
      const char* v = std::getenv("LANGUAGE");
      env.hadOriginal = v != nullptr;
      env.original = v ? v : "";
      env.changed = true;
    }
    EnsureMessageLocale();
    setenv("LANGUAGE", language.c_str(), 1);
  }
  ++_nl_msg_cat_cntr;
}

std::string EnvironmentLanguage() {
  TLanguageEnv& env = LanguageEnv();
  std::lock_guard guard(env.lock);
  return EnvironmentLanguageLocked(env);
}
