#!/bin/sh
# Runs a test program with its own /run/lock and /dev/shm, where the client keeps its
# single-instance lock and its shared memory. Clients started by one test then never meet those
# of another test, or a client someone runs on the same machine. Where no mount namespace can be
# made, the test runs as it is (and its clients share the machine's names).
if [ -z "$SKIVORA_PRIVATE_INSTANCE_NAMES" ] && unshare -m true 2>/dev/null; then
    exec unshare -m sh -c 'mount -t tmpfs tmpfs /run/lock && mount -t tmpfs tmpfs /dev/shm &&
        SKIVORA_PRIVATE_INSTANCE_NAMES=1 exec "$@"' sh "$@"
fi
exec "$@"
