#!/usr/bin/env bash
# Builds the Debian package of a configured build folder (default: build),
# unpacks it into a scratch root and checks that everything a plant host
# needs is in place: every program of the build (and that it runs from
# there), its manual page, the systemd units (systemd-analyze verify against
# the unpacked tree), the environment file, the monitor's user and folders,
# the alert rules (promtool check rules), and the package's dependencies and
# maintainer scripts.
# Usage: scripts/check_package.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:-"$root/build"}" && pwd)
problems=0
problem() { echo "check_package: $*" >&2; problems=$((problems + 1)); }

cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
rm -f "$build"/steamgen_*.deb
if ! packed=$(cd "$build" && cpack -G DEB 2>&1); then
  echo "$packed" >&2
  echo "check_package: cpack failed" >&2
  exit 1
fi
deb=$(ls "$build"/steamgen_*.deb)
version=$(dpkg-deb -f "$deb" Version)
echo "check_package: $deb"
dpkg -c "$deb" | awk '{print "  " $NF}'

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
tree="$scratch/root"
dpkg -x "$deb" "$tree"
dpkg-deb -e "$deb" "$scratch/control"

# Every program of the build, runnable from the package, with its page.
count=0
for built in "$build"/bin/*; do
  [[ -x "$built" && -f "$built" ]] || continue
  program=$(basename "$built")
  count=$((count + 1))
  installed="$tree/usr/bin/$program"
  if [[ ! -x "$installed" ]]; then
    problem "no program usr/bin/$program"
    continue
  fi
  answer=$("$installed" --version 2>&1) || problem "$program --version failed"
  [[ "$answer" == "$program (steamgen) $version" ]] || problem "$program --version says: $answer"
  page="$tree/usr/share/man/man1/$program.1.gz"
  if [[ ! -f "$page" ]] || ! zcat "$page" | grep -q '^\.TH'; then
    problem "no manual page usr/share/man/man1/$program.1.gz"
  fi
done
((count > 0)) || problem "no program in $build/bin"

# The documents every manual page names under SEE ALSO.
for document in operations.md results.md development.md; do
  [[ -f "$tree/usr/share/doc/steamgen/$document" ]] || problem "no usr/share/doc/steamgen/$document"
done
zcat "$tree/usr/share/man/man1/steamgen_service.1.gz" | grep -q '^\.SH "SEE ALSO"' ||
  problem "the manual page of steamgen_service has no SEE ALSO"

units=(steamgen.service steamgen-recorder.service)
rules=usr/share/steamgen/prometheus/steamgen.rules.yml
for file in "${units[@]/#/usr/lib/systemd/system/}" etc/default/steamgen usr/lib/sysusers.d/steamgen.conf \
            usr/lib/tmpfiles.d/steamgen.conf "$rules" "${rules%/*}/prometheus-fleet.yml" \
            "${rules%/*}/prometheus-central.yml" "${rules%/*}/alertmanager.yml"; do
  [[ -f "$tree/$file" ]] || problem "no $file"
done

depends=$(dpkg-deb -f "$deb" Depends)
for package in libc6 libstdc++6 tzdata libjs-dygraphs libprometheus-cpp-core1.0 libcivetweb1; do
  [[ ", $depends," == *", $package"[\ ,]* ]] || problem "Depends lacks $package: $depends"
done
grep -qx /etc/default/steamgen "$scratch/control/conffiles" || problem "/etc/default/steamgen is no conffile"
for script in postinst prerm postrm; do
  [[ -x "$scratch/control/$script" ]] || problem "no $script"
done

# The monitor's user and groups, then its folders, made in a scratch root as
# postinst makes them on a plant host: the readers' folders setgid to their
# group, nothing for others.
hostroot="$scratch/host"
mkdir -p "$hostroot/etc"
: >"$hostroot/etc/passwd"
: >"$hostroot/etc/group"
if ! verdict=$(systemd-sysusers --root="$hostroot" "$tree/usr/lib/sysusers.d/steamgen.conf" 2>&1 &&
               systemd-tmpfiles --root="$hostroot" --create "$tree/usr/lib/tmpfiles.d/steamgen.conf" 2>&1); then
  problem "sysusers/tmpfiles: $verdict"
else
  for folder in reports results; do
    made=$(stat -c 'mode %a, uid %u, gid %g' "$hostroot/var/lib/steamgen/$folder" 2>&1 || true)
    [[ $(stat -c '%a' "$hostroot/var/lib/steamgen/$folder") == 2750 &&
       $(stat -c '%g' "$hostroot/var/lib/steamgen/$folder") == $(awk -F: '$1 == "steamgen-readers" {print $3}' "$hostroot/etc/group") ]] ||
      problem "/var/lib/steamgen/$folder is not 2750 in group steamgen-readers: $made"
  done
fi

if command -v promtool >/dev/null 2>&1 && [[ -f "$tree/$rules" ]]; then
  verdict=$(promtool check rules "$tree/$rules" 2>&1) || problem "promtool check rules: $verdict"
  # The fleet example names the rules beside it, as installed.
  verdict=$(promtool check config "$tree/${rules%/*}/prometheus-fleet.yml" 2>&1) ||
    problem "promtool check config prometheus-fleet.yml: $verdict"
fi

# The units against the unpacked tree: its programs, the host's own units
# for the targets they name.
cp -an /usr/lib/systemd/system/. "$tree/usr/lib/systemd/system/"
[[ -e "$tree/lib" ]] || ln -s usr/lib "$tree/lib"
for unit in "${units[@]}"; do
  command=$(sed -n 's/^ExecStart=\([^ ]*\).*/\1/p' "$tree/usr/lib/systemd/system/$unit")
  [[ -x "$tree$command" ]] || problem "$unit starts $command, which is not in the package"
done
if ! verdict=$(systemd-analyze verify --root="$tree" --man=no "${units[@]/#//usr/lib/systemd/system/}" 2>&1) ||
   [[ -n "$verdict" ]]; then
  problem "systemd-analyze verify: $verdict"
fi

if ((problems)); then
  echo "check_package: $problems problems" >&2
  exit 1
fi
echo "check_package: $count programs with manual pages, ${#units[@]} units, environment file, user, folders," \
  "alert rules; verified"
