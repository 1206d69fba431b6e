#!/usr/bin/env bash
# Publishing an update: signs a release executable and writes the files of the update folder.
#
#   tools/sign-update.sh keygen SECRET.pem
#       Makes a new Ed25519 key pair in SECRET.pem (keep it private, off the build machines) and
#       prints the public key to build with: cmake -DVESK_UPDATE_PUBLIC_KEY=<printed digits>.
#
#   tools/sign-update.sh sign SECRET.pem EXECUTABLE OUTDIR
#       Writes OUTDIR/Vesk (the executable), OUTDIR/Vesk.sig (its detached signature) and
#       OUTDIR/Update.txt (the version embedded in the executable). Copy the three files to the
#       update folder on the server, Update.txt last.
set -euo pipefail

die() {
    echo "sign-update: $*" >&2
    exit 1
}

public_key() { # the raw 32-byte key is the tail of its DER form
    openssl pkey -in "$1" -pubout -outform DER | tail -c 32 | od -An -v -tx1 | tr -d ' \n'
    echo
}

case "${1:-}" in
keygen)
    [ $# -eq 2 ] || die "usage: $0 keygen SECRET.pem"
    [ ! -e "$2" ] || die "$2 exists already"
    (umask 077 && openssl genpkey -algorithm ed25519 -out "$2")
    public_key "$2"
    ;;
sign)
    [ $# -eq 4 ] || die "usage: $0 sign SECRET.pem EXECUTABLE OUTDIR"
    key=$2 exe=$3 out=$4
    [ -f "$exe" ] || die "$exe is not a file"
    # The version note every executable of the project carries: a 12-byte note header and the
    # 8-byte name "Vesk", then the version text ended by zero bytes.
    note=$(mktemp)
    trap 'rm -f "$note"' EXIT
    objcopy -O binary --only-section=.note.vesk.version "$exe" "$note" ||
        die "cannot read $exe"
    version=$(tail -c +21 "$note" | tr -d '\0')
    # The program takes no other version from Update.txt.
    [[ "$version" =~ ^[0-9]{1,9}(\.[0-9]{1,9}){0,3}$ ]] || die "$exe carries no version"
    mkdir -p "$out"
    cp "$exe" "$out/Vesk"
    chmod 755 "$out/Vesk"
    openssl pkeyutl -sign -rawin -inkey "$key" -in "$out/Vesk" -out "$out/Vesk.sig"
    printf '%s\r\n' "$version" >"$out/Update.txt"
    echo "version $version signed with key $(public_key "$key")"
    ;;
*)
    die "usage: $0 keygen SECRET.pem | sign SECRET.pem EXECUTABLE OUTDIR"
    ;;
esac
