#!/usr/bin/env bash
# Builds a stand-in for the ALSA sequencer, for trying a host whose MIDI engine insists on one (such
# as Qtractor) on a machine without sound hardware (no /dev/snd, as in a container or a CI machine):
#
#     scripts/hosts/alsa-seq-standin.sh HOST-BINARY OUT.so
#     LD_PRELOAD=OUT.so HOST-BINARY ...
#
# The stand-in defines every snd_seq_* function the host imports: a client of its own that sees no
# other clients, creates any port, accepts every event and never receives one (its poll descriptor is
# a pipe nobody writes). Audio is left to the host's own engine (JACK's dummy driver, say). Needs gcc.
set -euo pipefail
host=${1:?usage: alsa-seq-standin.sh HOST-BINARY OUT.so}
out=${2:?usage: alsa-seq-standin.sh HOST-BINARY OUT.so}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mapfile -t symbols < <(nm -D --undefined-only "$host" | grep -o 'snd_seq_[a-z_0-9]*' | sort -u)
[ ${#symbols[@]} -gt 0 ] || { echo "$host imports nothing of the ALSA sequencer" >&2; exit 1; }

{
    cat <<'C'
#include <errno.h>
#include <poll.h>
#include <stddef.h>
#include <unistd.h>
static int never[2] = { -1, -1 };
static char handle[64];
static char no_address[8];
static int next_port;
const unsigned int snd_seq_event_types[256];
C
    for symbol in "${symbols[@]}"; do
        case $symbol in
            snd_seq_event_types) ;;
            snd_seq_open)
                echo 'int snd_seq_open (void** h, const char* n, int s, int m) { (void) n; (void) s; (void) m;'
                echo '    if (never[0] < 0 && pipe (never) != 0) return -errno; *h = handle; return 0; }' ;;
            snd_seq_client_id) echo 'int snd_seq_client_id (void* h) { (void) h; return 128; }' ;;
            snd_seq_poll_descriptors_count) echo 'int snd_seq_poll_descriptors_count (void* h, short e) { (void) h; (void) e; return 1; }' ;;
            snd_seq_poll_descriptors)
                echo 'int snd_seq_poll_descriptors (void* h, struct pollfd* p, unsigned int n, short e) { (void) h;'
                echo '    if (n < 1) return 0; p[0].fd = never[0]; p[0].events = e; p[0].revents = 0; return 1; }' ;;
            snd_seq_event_input) echo 'int snd_seq_event_input (void* h, void** e) { (void) h; *e = NULL; return -EAGAIN; }' ;;
            snd_seq_query_next_* | snd_seq_query_port_subscribers | snd_seq_get_any_*)
                echo "int $symbol (void* h, ...) { (void) h; return -ENOENT; }" ;;
            snd_seq_create_simple_port) echo "int $symbol (void* h, ...) { (void) h; return next_port++; }" ;;
            *_get_name) echo "const char* $symbol (const void* i) { (void) i; return \"\"; }" ;;
            *_get_addr | *_get_dest | *_get_sender) echo "const void* $symbol (const void* i) { (void) i; return no_address; }" ;;
            *_sizeof) echo "size_t $symbol (void) { return 256; }" ;;
            *_get_*) echo "long $symbol (const void* i) { (void) i; return 0; }" ;;
            *_set_*) echo "void $symbol (void* i, ...) { (void) i; }" ;;
            *) echo "int $symbol (void* h, ...) { (void) h; return 0; }" ;;
        esac
    done
} >"$work/standin.c"

gcc -shared -fPIC -O1 -w -o "$out" "$work/standin.c"
echo "$out: ${#symbols[@]} functions of the ALSA sequencer stood in for $host"
