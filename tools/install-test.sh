#!/usr/bin/env bash
# The package as a user meets it: built by tools/package.sh and checked by lintian,
# desktop-file-validate and appstreamcli; then installed with apt into a fresh Debian 12 root
# made by mmdebstrap from Debian's own archive, where an ordinary user and root run vesk-cli
# against a stand-in service on 127.0.0.1, read the manual page and start the window under Xvfb;
# last the package is purged, which leaves the user's data alone. Prints how long each step took.
# Run as root (mmdebstrap, chroot and mounts). The downloaded Debian packages are kept in
# build-package/apt-cache/ for the next run.
set -euo pipefail
cd "$(dirname "$0")/.."
source=$PWD
cache=$source/build-package/apt-cache
mirror=http://deb.debian.org/debian
title=Tolmi网站收录查询工具

work=$(mktemp -d /tmp/vesk-install-test-XXXXXX)
root=$work/root
server_pid=
cleanup() {
    [[ -n $server_pid ]] && kill "$server_pid" 2> /dev/null
    # The root lives in a file system of its own: one recursive unmount takes the root's mounts.
    mountpoint -q "$work" && umount -R "$work"
    rm -rf "$work"
}
trap cleanup EXIT

started=$(date +%s)
step_started=$started
step() {
    local now
    now=$(date +%s)
    if [[ -n ${step_name:-} ]]; then
        printf '   %s: %d s\n' "$step_name" $((now - step_started))
    fi
    step_name=$1
    step_started=$now
    [[ -n $step_name ]] && printf '== %s\n' "$step_name"
    return 0
}
fail() {
    echo "install-test: $*" >&2
    exit 1
}

step "build the package"
deb=$(bash tools/package.sh "$@" | tail -n 1)
echo "$deb"

step "lintian, desktop-file-validate, appstreamcli"
lintian --fail-on error "$deb"
unpacked=$work/unpacked
dpkg-deb -x "$deb" "$unpacked"
desktop-file-validate "$unpacked/usr/share/applications/com.tolmi.Vesk.desktop"
appstreamcli validate --no-net "$unpacked/usr/share/metainfo/com.tolmi.Vesk.metainfo.xml"

# dpkg syncs every file it writes; in memory the root is made in a fraction of the time.
step "make a Debian 12 root"
mount -t tmpfs -o size=4G,mode=0755 vesk-install-test "$work"
mount --make-private "$work"
mkdir -p "$root" "$cache"
# xvfb, xauth and x11-utils are the test's own tools: the package must bring everything else.
# shellcheck disable=SC2016 # the hook's $1 is the root, for the shell mmdebstrap starts
mmdebstrap --mode=root --variant=apt --dpkgopt=force-unsafe-io \
    --include=xvfb,xauth,x11-utils,man-db,passwd --skip=cleanup/apt \
    --setup-hook='mkdir -p "$1/var/cache/apt/archives"' \
    --setup-hook="sync-in $cache /var/cache/apt/archives" \
    --customize-hook="sync-out /var/cache/apt/archives $cache" \
    bookworm "$root" "deb $mirror bookworm main" "deb $mirror bookworm-updates main" \
    "deb $mirror-security bookworm-security main" 2>&1 | grep -v '^I: ' || true
[[ -x $root/usr/bin/apt-get ]] || fail "mmdebstrap made no root"
mount -t proc proc "$root/proc"
mount -t sysfs sysfs "$root/sys"
mount --bind /dev "$root/dev"
mount --bind /dev/pts "$root/dev/pts"

# Every command in the root starts from a clean environment, as a login does.
as() {
    local user=$1 home=/root
    shift
    [[ $user != root ]] && home=/home/$user
    chroot --userspec="$user:$user" "$root" /usr/bin/env -i HOME="$home" USER="$user" \
        PATH=/usr/bin:/bin:/usr/sbin:/sbin LANG=C.UTF-8 "$@"
}

step "install the package with apt"
cp "$deb" "$root/tmp/"
# Without the recommended font: what the program needs must be among its dependencies.
as root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
    "/tmp/$(basename "$deb")" > "$work/apt.log" || { cat "$work/apt.log"; fail "apt-get install failed"; }
printf '   %s packages set up\n' "$(grep -c '^Setting up ' "$work/apt.log")"
cp -a "$root"/var/cache/apt/archives/*.deb "$cache/" 2> /dev/null || true
as root useradd --create-home --shell /bin/bash tester

step "start the stand-in service"
site=$work/site
mkdir -p "$site"
printf '<html><head><meta charset="utf-8"></head><body>About 12,345 results</body></html>\n' \
    > "$site/figures"
python3 -c '
import functools, http.server, sys
handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=sys.argv[1])
server = http.server.HTTPServer(("127.0.0.1", 0), handler)
with open(sys.argv[2], "w") as port:
    port.write(str(server.server_port))
server.serve_forever()
' "$site" "$work/port" 2> "$work/server.log" &
server_pid=$!
for _ in $(seq 100); do [[ -s $work/port ]] && break; sleep 0.1; done
[[ -s $work/port ]] || fail "the stand-in service did not start"
port=$(cat "$work/port")
config="<?xml version=\"1.0\" encoding=\"utf-8\"?>
<config>
<item id=\"1\" name=\"baidu\" url=\"http://127.0.0.1:$port/figures?q=%s\" ex=\"About ([\\d,]+) results\"/>
</config>"

# USER's data folder, made by vesk-cli: queries the stand-in, stores the figure and shows it.
use_cli() {
    local user=$1 data=$2 out
    out=$(as "$user" vesk-cli --version)
    echo "$out"
    [[ $out == *"program folder: $data"* ]] || fail "$user: vesk-cli does not use $data"
    as "$user" vesk-cli init || fail "$user: vesk-cli init failed"
    echo "$config" | as "$user" sh -c "cat > '${data}config.xml'"
    as "$user" vesk-cli add example.com || fail "$user: vesk-cli add failed"
    as "$user" vesk-cli run --save --format csv || fail "$user: vesk-cli run --save failed"
    out=$(as "$user" vesk-cli history example.com)
    echo "$out"
    [[ $out == *12,345* ]] || fail "$user: the history lacks the figure 12,345"
}

step "vesk-cli as an ordinary user"
use_cli tester /home/tester/.local/share/vesk/

step "vesk-cli as root"
use_cli root /root/.local/share/vesk/
for name in config.xml vesk.db WebSite.xml log; do
    [[ ! -e $root/usr/bin/$name ]] || fail "root's vesk-cli wrote /usr/bin/$name"
done

step "manual pages"
for page in vesk-cli vesk; do
    as tester env MANPAGER=cat MANWIDTH=80 man "$page" > "$work/$page.txt" 2> "$work/man.err"
    if [[ -s $work/man.err ]] || ! grep -q '^FILES' "$work/$page.txt"; then
        fail "man $page: $(cat "$work/man.err")"
    fi
done
grep -A1 '^NAME' "$work/vesk-cli.txt"

step "the window under Xvfb"
# The window is up when a top-level window of the program ("vesk", its class) has its title;
# xwininfo prints the title as it is, in UTF-8. It shows the program's icon.
# shellcheck disable=SC2016 # the script runs in the root, as the user
as tester xvfb-run -a -s '-screen 0 1280x800x24' sh -c '
    vesk > "$HOME/vesk.out" 2>&1 &
    pid=$!
    for i in $(seq 300); do
        window=$(xwininfo -root -children | grep -F "\"$1\": (\"vesk\"")
        if [ -n "$window" ]; then
            echo "$window"
            xprop -id "$(echo $window | cut -d" " -f1)" _NET_WM_ICON | head -c 80
            echo
            kill $pid
            wait $pid
            exit 0
        fi
        sleep 0.1
    done
    kill $pid
    cat "$HOME/vesk.out"
    exit 1
' sh "$title" > "$work/window.txt" || { cat "$work/window.txt"; fail "no window titled $title within 30 s"; }
cat "$work/window.txt"
grep -q '^_NET_WM_ICON(CARDINAL) = ' "$work/window.txt" || fail "the window has no icon"

step "purge the package"
as root env DEBIAN_FRONTEND=noninteractive apt-get purge -y -q vesk > "$work/apt.log" ||
    { cat "$work/apt.log"; fail "apt-get purge failed"; }
[[ ! -e $root/usr/bin/vesk && ! -e $root/usr/share/vesk ]] || fail "purge left the program"
for file in vesk.db config.xml WebSite.xml; do
    [[ -f $root/home/tester/.local/share/vesk/$file ]] || fail "purge took the user's $file"
done
echo "the user's data folder stays"

step ""
printf 'install test passed in %d s\n' $(($(date +%s) - started))
