#include "core/Translate.h"

#include <libintl.h>

const char* _(const char* msgid) { return dgettext(kZvTextDomain, msgid); }

std::string _(const std::string& msgid) { return dgettext(kZvTextDomain, msgid.c_str()); }

const char* DomainText(const char* domain, const char* msgid) { return dgettext(domain, msgid); }
