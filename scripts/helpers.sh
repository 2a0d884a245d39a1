# Helpers shared by scripts/bootstrap, scripts/wine-setup and scripts/wine-run.
# Sourced, not run: defines functions and the variable SUDO, changes nothing.
# shellcheck shell=bash

# The command that runs another as root: nothing when this is root, else sudo.
# Fails (with the caller's name in the message) when neither is possible.
#   root_prefix NAME   -> sets SUDO
root_prefix() {
  SUDO=
  if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1; then
      SUDO=sudo
    else
      echo "$1: needs root (or sudo) to install packages" >&2
      return 1
    fi
  fi
}

# True when the Debian package (name or name:arch) is installed.
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

# apt-get as root, waiting up to about ten minutes for the apt and dpkg locks
# that another installer may hold. Its output goes to $HELPERS_LOG when that is
# set (else to stderr). Needs SUDO (root_prefix).
apt_get() {
  local _ try log=${HELPERS_LOG:-}
  try=$(mktemp)
  for _ in 1 2 3 4 5 6 7 8 9 10; do
    if DEBIAN_FRONTEND=noninteractive $SUDO apt-get -o DPkg::Lock::Timeout=60 "$@" >"$try" 2>&1 8>&-; then
      if [ -n "$log" ]; then cat "$try" >>"$log"; fi
      rm -f "$try"
      return 0
    fi
    if [ -n "$log" ]; then cat "$try" >>"$log"; else cat "$try" >&2; fi
    grep -q 'Could not get lock\|Unable to lock\|Unable to acquire' "$try" || break
    sleep 5
  done
  rm -f "$try"
  return 1
}

# apt-get update, once per run of the calling script (apt_sources_changed
# makes the next call update again).
HELPERS_UPDATED=0
apt_update_once() {
  [ "$HELPERS_UPDATED" -eq 1 ] && return 0
  apt_get update -q && HELPERS_UPDATED=1
}
apt_sources_changed() { HELPERS_UPDATED=0; }

# Installs the packages given, without recommends.
apt_install() {
  apt_update_once && apt_get install -y -q --no-install-recommends "$@"
}

# The Japanese UTF-8 locale, from which Wine takes code page 932.
ja_locale_ready() { locale -a 2>/dev/null | grep -qi '^ja_JP\.utf-\?8$'; }
ensure_ja_locale() {
  ja_locale_ready && return 0
  installed locales || apt_install locales || return 1
  if ! grep -q '^ja_JP.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null; then
    echo 'ja_JP.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
  fi
  $SUDO locale-gen >/dev/null
}

# The i386 architecture for dpkg (32-bit Wine).
i386_ready() { dpkg --print-foreign-architectures | grep -qx i386; }
ensure_i386() {
  i386_ready && return 0
  $SUDO dpkg --add-architecture i386 && apt_sources_changed
}

# Wine with its 32-bit loader, and the locale it needs.
WINE_PACKAGES=(wine wine32:i386)
ensure_wine() {
  local p missing=()
  ensure_i386 || return 1
  for p in "${WINE_PACKAGES[@]}"; do installed "$p" || missing+=("$p"); done
  if [ "${#missing[@]}" -gt 0 ]; then apt_install "${missing[@]}" || return 1; fi
  ensure_ja_locale
}

# The binfmt_misc entry that runs i386 programs with qemu-i386: registered,
# enabled, with that interpreter (and, when asked, with flag F).
#   binfmt_i386_ready [F]
BINFMT_DIR=/proc/sys/fs/binfmt_misc
BINFMT_ENTRY=qemu-i386
QEMU_I386=/usr/bin/qemu-i386
binfmt_i386_ready() {
  local entry=$BINFMT_DIR/$BINFMT_ENTRY
  [ -r "$entry" ] && grep -qx enabled "$entry" && grep -qx "interpreter $QEMU_I386" "$entry" || return 1
  [ "${1:-}" != F ] || grep -q '^flags: .*F' "$entry"
}

# The address of the Debian archive this machine installs from, read from its
# own apt sources (one-line .list files and deb822 .sources files): the first
# "deb" source whose suite is the release itself (CODENAME or CODENAME-updates).
# Prints nothing when there is none.
#   debian_mirror CODENAME
debian_mirror() {
  local codename=$1 f apt=${HELPERS_APT_DIR:-/etc/apt}
  {
    for f in "$apt/sources.list" "$apt"/sources.list.d/*.list; do
      [ -r "$f" ] || continue
      # deb [options] URI SUITE COMPONENTS...
      sed -e 's/#.*//' -e 's/\[[^]]*\]//' "$f" |
        awk -v c="$codename" '$1 == "deb" && ($3 == c || $3 == c "-updates") { print $2 }'
    done
    for f in "$apt"/sources.list.d/*.sources; do
      [ -r "$f" ] || continue
      # Paragraphs of "Field: value" lines separated by blank lines.
      awk -v c="$codename" '
        function flush() {
          if (types ~ /(^| )deb( |$)/ && (" " suites " ") ~ (" " c "( |-updates )") &&
              enabled !~ /^[Nn][Oo]/) { split(uris, u, " "); if (u[1] != "") print u[1] }
          types = ""; suites = ""; uris = ""; enabled = ""
        }
        /^[ \t]*#/ { next }
        /^[ \t]*$/ { flush(); next }
        tolower($1) == "types:"   { $1 = ""; types = $0 }
        tolower($1) == "suites:"  { $1 = ""; suites = $0 }
        tolower($1) == "uris:"    { $1 = ""; uris = $0 }
        tolower($1) == "enabled:" { enabled = $2 }
        END { flush() }' "$f"
    done
  } | sed 's/^ *//' | head -n 1
}
