#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, when they are missing.
set -euo pipefail
packages=(cmake g++ make pkg-config libgtest-dev libedit-dev python3 "$@")
# Parts with needs of their own list them one package per line in scripts/packages/<part>.txt.
here=$(dirname "$0")
for list in "$here"/packages/*.txt; do
  [ -e "$list" ] || continue
  while read -r package; do
    [ -n "$package" ] && [ "${package:0:1}" != "#" ] && packages+=("$package")
  done < "$list"
done
# One query for all of them: a query each takes seconds in all, before every make run.
installed=" $(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null |
  awk '$NF == "installed" && $(NF-1) == "ok" { printf "%s ", $1 }' || true)"
missing=()
for package in "${packages[@]}"; do
  [[ $installed == *" $package "* ]] || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "gatesim needs these Debian packages: ${missing[*]}" >&2
  echo "install them with: sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
