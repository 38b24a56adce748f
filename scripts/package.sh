#!/usr/bin/env bash
# Builds the Debian package: the client, the updater, the pages, the default configuration and the
# stand-in player under /opt/skivora/, a desktop entry and an icon. Prints the package's path.
#
#   scripts/package.sh [--prebuilt BUILD_DIR] [--output DIR]
#
# Without --prebuilt it installs what is missing and builds the programs first (preset default).
# The package goes to DIR (default: the build folder).
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD

build_dir=
output_dir=
while (($#)); do
    case $1 in
    --prebuilt) build_dir=$(realpath "$2") && shift 2 ;;
    --output) output_dir=$(realpath "$2") && shift 2 ;;
    *) echo "package: unknown argument $1 (use --prebuilt BUILD_DIR, --output DIR)" >&2 && exit 2 ;;
    esac
done
if [ -z "$build_dir" ]; then
    scripts/setup.sh skivora update standin_player
    build_dir=$source_dir/build
fi
output_dir=${output_dir:-$build_dir}

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build_dir/CMakeCache.txt")
if [ -z "$version" ]; then
    echo "package: no project version in $build_dir/CMakeCache.txt" >&2
    exit 1
fi
programs=(skivora update Varnel/1.0/Varnel)
for program in "${programs[@]}"; do
    if [ ! -x "$build_dir/bin/$program" ]; then
        echo "package: $build_dir/bin/$program is not built" >&2
        exit 1
    fi
done
architecture=$(dpkg --print-architecture)

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
root=$stage/root
opt=$root/opt/skivora
share=$root/usr/share

# Programs, stripped as Debian ships them; the version stamp lives in a loaded section and stays.
for program in "${programs[@]}"; do
    install -D -m 0755 "$build_dir/bin/$program" "$opt/$program"
    strip --strip-unneeded --remove-section=.comment "$opt/$program"
done
cp -r html config "$opt/"
chmod -R u=rwX,go=rX "$opt/html" "$opt/config"
install -D -m 0644 scripts/package/skivora.desktop "$share/applications/skivora.desktop"
install -D -m 0644 scripts/package/skivora.svg "$share/icons/hicolor/scalable/apps/skivora.svg"
install -D -m 0644 scripts/package/copyright "$share/doc/skivora/copyright"
install -D -m 0644 docs/operating.md "$share/doc/skivora/operating.md"
install -D -m 0644 scripts/package/lintian-overrides "$share/lintian/overrides/skivora"
changes=$(git log -1 --format='%s' 2>/dev/null || echo "Built from $source_dir")
{
    printf 'skivora (%s) unstable; urgency=medium\n\n' "$version"
    printf '  * %s\n\n' "$changes"
    printf ' -- Skivora developers <dev@skivora.test>  %s\n' "$(date -R)"
} | gzip -9n >"$stage/changelog.gz"
install -D -m 0644 "$stage/changelog.gz" "$share/doc/skivora/changelog.gz"

# The libraries the programs link, as Debian's own packages name them.
mkdir -p "$stage/debian"
printf 'Source: skivora\n\nPackage: skivora\nArchitecture: any\n' >"$stage/debian/control"
shlibs=$(cd "$stage" && dpkg-shlibdeps -O "${programs[@]/#/-e$opt/}" 2>/dev/null |
    sed -n 's/^shlibs:Depends=//p')
if [ -z "$shlibs" ]; then
    echo "package: dpkg-shlibdeps found no libraries" >&2
    exit 1
fi

mkdir -p "$root/DEBIAN"
# The client rewrites its settings at run time: they are configuration an upgrade must not lose.
find "$opt/config" -type f -printf '/opt/skivora/config/%P\n' | sort >"$root/DEBIAN/conffiles"
cat >"$root/DEBIAN/control" <<EOF
Package: skivora
Version: $version
Architecture: $architecture
Maintainer: Skivora developers <dev@skivora.test>
Installed-Size: $(du -sk --apparent-size "$root" | cut -f1)
Depends: chromium, passwd, $shlibs
Recommends: fonts-noto-cjk, xdg-utils
Section: games
Priority: optional
Homepage: https://skivora.test/
Description: cloud gaming client for internet cafés
 Skivora is the desktop client shell a netbar customer sees: its pages run in
 Chromium, start games, measure the delays to the streaming servers, pick video
 settings and start the streaming player, which it controls over a local TCP
 channel. Its updater keeps the installation under /opt/skivora current.
 .
 Desktop users run it as members of the group "skivora", which the package
 creates: add the kiosk user to it (see /usr/share/doc/skivora/operating.md).
 .
 The package ships the client's own pages, which work offline, and a stand-in
 streaming player for demonstrations.
EOF
# The desktop users run the installation without root: they log, keep settings and dumps,
# install players and update the programs in place. Members of the system group "skivora" may
# write every folder; setgid folders hand the group on to what they create, and the programs
# keep what they create group-writable. Chromium keeps its sandbox, since nothing runs as root.
cat >"$root/DEBIAN/postinst" <<'EOF'
#!/bin/sh
set -e
if [ "$1" = configure ]; then
    getent group skivora >/dev/null || groupadd --system skivora
    chgrp -R skivora /opt/skivora
    chmod -R g+rwX /opt/skivora
    find /opt/skivora -type d -exec chmod g+s {} +
fi
EOF
chmod 0755 "$root/DEBIAN/postinst"
# Purging removes what the client and the updater wrote beside the programs (logs, dumps,
# staged downloads, installed players).
cat >"$root/DEBIAN/postrm" <<'EOF'
#!/bin/sh
set -e
if [ "$1" = purge ]; then
    rm -rf /opt/skivora
fi
EOF
chmod 0755 "$root/DEBIAN/postrm"
(cd "$root" && find . -path ./DEBIAN -prune -o -type f -printf '%P\0' | sort -z |
    xargs -0 md5sum) >"$root/DEBIAN/md5sums"

package=$output_dir/skivora_${version}_${architecture}.deb
mkdir -p "$output_dir"
dpkg-deb --root-owner-group -Zxz --build "$root" "$package" >/dev/null
echo "$package"
