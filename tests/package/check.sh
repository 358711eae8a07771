#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package from a configured build folder and checks it as a distribution would:
# lintian at its default level reports nothing, the package holds the programs, their module for
# containers, their man pages, shell completion, icons, copyright file and changelog, the programs
# open a container through the module, its desktop entry passes desktop-file-validate
# (opening the file it is given, for MIME types the shared-mime-info database knows) and its
# metainfo passes appstreamcli validate.
#   tests/package/check.sh BUILD_DIR
set -euo pipefail
build="$(cd "$1" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log" >&2; fail "cpack"; }
deb=$(ls "$work"/out/halvora_*.deb)

lintian --no-cfg "$deb" >"$work/lintian.txt" 2>&1 || true
grep -v '^running with root privileges' "$work/lintian.txt" >"$work/tags.txt" || true
if [ -s "$work/tags.txt" ]; then cat "$work/tags.txt" >&2; fail "lintian reports the tags above"; fi

dpkg-deb -x "$deb" "$work/root"
root="$work/root/usr"
for f in bin/halvora bin/halvora-cli lib/halvora/halvora-libav.so \
    share/man/man1/halvora.1.gz share/man/man1/halvora-cli.1.gz \
    share/doc/halvora/copyright share/doc/halvora/changelog.gz \
    share/bash-completion/completions/halvora-cli share/zsh/vendor-completions/_halvora-cli \
    share/applications/halvora.desktop share/metainfo/io.github.halvora.Halvora.metainfo.xml \
    share/icons/hicolor/scalable/apps/halvora.svg; do
    [ -s "$root/$f" ] || fail "the package holds no $f"
done
for size in 16 22 24 32 48 64 128 256; do
    icon="$root/share/icons/hicolor/${size}x${size}/apps/halvora.png"
    file "$icon" | grep -q "PNG image data, $size x $size," || fail "no ${size}x${size} icon: $(file "$icon")"
done

# The programs open containers through the module beside them (../lib/halvora), which the package's
# dependencies give FFmpeg's libraries to; the programs themselves load none of those.
depends=$(dpkg-deb -f "$deb" Depends)
grep -q 'libavformat' <<<"$depends" || fail "the package does not depend on libavformat: $depends"
if ldd "$root/bin/halvora-cli" | grep -q 'libav'; then fail "halvora-cli links FFmpeg's libraries"; fi
"$root/bin/halvora-cli" --info "$(dirname "$0")/../golden/inputs/movie.mkv" | grep -q '^Container=Matroska$' ||
    fail "the packaged halvora-cli does not open a Matroska file"

# The man pages render without a warning, and each option the CLI's --help lists is in its page.
for page in halvora halvora-cli; do
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$root/share/man/man1/$page.1.gz" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "man $page: $warnings"
done
cli_page=$(MANWIDTH=200 man -l "$root/share/man/man1/halvora-cli.1.gz" 2>/dev/null)
for option in $("$root/bin/halvora-cli" --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
    grep -q -- "$option" <<<"$cli_page" || fail "the man page of halvora-cli does not name $option"
done
bash -n "$root/share/bash-completion/completions/halvora-cli" || fail "bash completion"

desktop="$root/share/applications/halvora.desktop"
desktop-file-validate "$desktop" || fail "desktop-file-validate"
grep -qx 'Exec=halvora %F' "$desktop" || fail "the desktop entry does not pass the file on: $(grep ^Exec= "$desktop")"
mime_db=/usr/share/mime
for type in $(sed -n 's/^MimeType=//p' "$desktop" | tr ';' ' '); do
    [ -f "$mime_db/$type.xml" ] || grep -qr --include='*.xml' "<alias type=\"$type\"/>" "$mime_db/packages" ||
        fail "MIME type $type is not in the shared-mime-info database"
done

appstreamcli validate --no-net "$root/share/metainfo/io.github.halvora.Halvora.metainfo.xml" ||
    fail "appstreamcli validate"
echo "package checked: $(basename "$deb")"
