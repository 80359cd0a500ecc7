#pragma once
// A name filter (core/TextFilter) as its dialog edits it: the expression
// text with its AND marker, the switch between masks and a regular
// expression, and the check before OK.
#include <string>
#include <vector>

#include "core/TextFilter.h"

// The text with the AND marker: a leading "+" added when missing (And), or
// exactly one leading "+" removed.
std::string WithAndMarker(const std::string& Text, bool And);
// The match-all text of the other kind when the kind changes ("*" of masks
// becomes "." of a regular expression and back); other texts unchanged.
std::string SwitchMatchAll(const std::string& Text, bool Regular);
// The expressions of a text without its AND marker, one per "|".
std::vector<std::string> FilterExpressions(const std::string& Text);
std::string JoinFilterExpressions(const std::vector<std::string>& Expressions, bool And);

// Takes the dialog's choice into Filter: Mode, the expression Text (an empty
// text matches all) and Regular (only where the dialog offers it). False,
// with Filter unchanged and the message for the user in Error, when the
// filter refuses the text.
bool ApplyFilterChoice(TTextFilter& Filter, TFilterMode Mode, const std::string& Text,
                       bool RegularOffered, bool Regular, std::string& Error);
