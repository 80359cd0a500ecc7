#!/usr/bin/env bash
# Writes the message template zembra.pot from the program's sources and
# brings every catalog <code>.po beside it up to date with it (msgmerge).
# Translators then fill in po/<code>.po; the build compiles it
# (cmake/ZvTranslations.cmake). Needs the Debian package gettext.
#   tools/update-po.sh [po folder]      default: po/ of this tree
# A new language starts from the template (docs/languages.md):
#   msginit --no-translator -l de -i po/zembra.pot -o po/de.po
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd -P)
po_dir=${1:-$root/po}
mkdir -p "$po_dir"
po_dir=$(cd "$po_dir" && pwd -P)

for tool in xgettext msgmerge; do
  command -v "$tool" >/dev/null || { echo "$tool missing: install the Debian package gettext" >&2; exit 1; }
done

# Every folder of the program's code; tests, benchmarks, tools and build
# folders (any folder holding a CMakeCache.txt) hold no text a user sees.
cd "$root"
folders=()
for d in */; do
  d=${d%/}
  case "$d" in tests | bench | tools | examples | docs | man | po | cmake) continue ;; esac
  [ -e "$d/CMakeCache.txt" ] && continue
  folders+=("$d")
done
mapfile -t code < <(find "${folders[@]}" -type f \( -name '*.cpp' -o -name '*.h' \) | LC_ALL=C sort)
mapfile -t forms < <(find "${folders[@]}" -type f -name '*.ui' | LC_ALL=C sort)

version=$(sed -n 's/^project(Zembra VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
pot="$po_dir/zembra.pot"
tmp="$po_dir/.zembra.pot.new"
trap 'rm -f "$tmp"' EXIT

# _(), N_() and ZvTr() mark the program's texts, DomainText() those of another text
# domain; tr(), translate() and the QT_*_NOOP markers those of the windows,
# which answer from the same catalog. No message context: a window's
# translator looks a text up as the code does.
keywords=(--keyword=_ --keyword=N_ --keyword=ZvTr --keyword=DomainText:2
          --keyword=tr --keyword=translate:2 --keyword=QT_TR_NOOP --keyword=QT_TRANSLATE_NOOP:2)
common=(--from-code=UTF-8 --add-comments=TRANSLATORS: --package-name=Zembra
        "--package-version=$version" --output="$tmp")
# The message-box and log texts carry "\r\n" line breaks on purpose; gettext
# warns about each of them.
quiet_cr() { grep -v "should not contain the '\\\\r' escape sequence" >&2 || true; }

xgettext --language=C++ "${keywords[@]}" "${common[@]}" "${code[@]}" 2> >(quiet_cr)
# Dialogs built with small helpers hand their texts over as plain literals;
# other files have helpers of the same names taking object names there, so
# each kind of helper has a pass over the files that define or include it.
helper_pass() {  # helper pass: the defining line's pattern, then the keywords
  local pattern=$1
  shift
  local files
  mapfile -t files < <(grep -l -e "$pattern" "${code[@]}" | grep -v 'DialogBuild\.h$' || true)
  [ ${#files[@]} -gt 0 ] || return 0
  sed -i 's/charset=CHARSET/charset=UTF-8/' "$tmp"
  xgettext --language=C++ --join-existing --keyword "$@" "${common[@]}" "${files[@]}" 2> >(quiet_cr)
}
# (Parent, Name, Text): ui/editor/DialogBuild.h (Edit's fourth argument
# names the field), the preferences, the restore program.
helper_pass '^Q[A-Za-z]*\* Check(QWidget\* Parent, const char\* Name, const char\* Text)\|DialogBuild\.h' \
  --keyword=Check:3 --keyword=Radio:3 --keyword=Button:3 --keyword=Group:3 --keyword=Label:3 \
  --keyword=Note:3 --keyword=Edit:3 --keyword=Edit:4
# (Name, Text, Parent): the starter's windows.
helper_pass '^QPushButton\* Button(const char\* Name, const char\* Text, QWidget\* Parent)' --keyword=Button:2
if [ ${#forms[@]} -gt 0 ]; then
  # The sources are read as UTF-8; saying so in the header keeps the second
  # pass from warning about the placeholder charset.
  sed -i 's/charset=CHARSET/charset=UTF-8/' "$tmp"
  # The rules for Designer forms lie in po/its (found through GETTEXTDATADIRS).
  GETTEXTDATADIRS="$root/po" xgettext --join-existing "${common[@]}" "${forms[@]}" 2> >(quiet_cr)
fi
mv "$tmp" "$pot"
echo "wrote $pot ($(grep -c '^msgid ' "$pot") entries with the header)"

for po in "$po_dir"/*.po; do
  [ -e "$po" ] || continue
  msgmerge --quiet --update --backup=none --previous "$po" "$pot" 2> >(quiet_cr)
  echo "merged $po"
done
