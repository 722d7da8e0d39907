#!/bin/sh
# Runs a command where the sockets of the outside programs it starts fit. umockdev makes its test
# bed in TMPDIR and listens on sockets there (ioctl/dev/<node>), a private PulseAudio listens in a
# runtime folder made there, and a socket's path holds at most 107 bytes (PulseAudio cuts a longer
# one and binds the cut path, outside the test's folder). With a TMPDIR too long for them the
# command runs in a mount namespace of its own, where the TMPDIR folder is bound onto /mnt and
# TMPDIR names it so (nothing of this is seen outside the namespace), with the user's own rights.
# Where no namespace can be made, the test is skipped.
#   short-tmpdir.sh command [arguments...]
set -eu
tmp=${TMPDIR:-/tmp}
# The longest socket path below it: umockdev.XXXXXX/ioctl/dev/srNNN (tmp.XXXXXXXXXX/run/pulse/native
# is shorter). A test program's listing makes no test bed.
case " $* " in *" --gtest_list_tests "*) exec "$@" ;; esac
if [ $((${#tmp} + 34)) -lt 108 ]; then
  exec "$@"
fi
bind='mount --bind "$TMPDIR" /mnt && TMPDIR=/mnt && export TMPDIR &&'
if [ "$(id -u)" = 0 ] && unshare -m true 2>/dev/null; then
  exec unshare -m --propagation private sh -c "$bind"' exec "$@"' short-tmpdir "$@"
fi
if [ "$(id -u)" != 0 ] && command -v setpriv >/dev/null && unshare -c -m --keep-caps true 2>/dev/null; then
  exec unshare -c -m --keep-caps sh -c "$bind"' exec setpriv --inh-caps=-all --ambient-caps=-all -- "$@"' \
    short-tmpdir "$@"
fi
echo "SKIP: TMPDIR ($tmp) is too long for the mocked kernel's sockets, and no mount namespace can be made here"
exit 77
