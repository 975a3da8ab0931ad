# The bench-labels scenario, sourced by init (pmx.scenario=bench-labels): the
# view of nvdimm-view.sh (ndctl list -DH among it), then the label area
# initialised and a raw namespace created on it, and $BENCH_LABEL_ROUNDS
# rounds of: the area's first $BENCH_SMALL_BYTES bytes read, then its first
# $BENCH_PAGE_BYTES (one Get Label Data call each on either platform: what
# ndctl costs besides its transfers, and what the bytes of one call add), the
# whole area read (ndctl read-labels) and written back (ndctl write-labels).
# pmx-bench times each command; its _DSM calls are the debug lines of Linux's
# nfit driver, one a call. Tags: nvdimm-view's, and
#   bench time <label> <ns> status <ndctl's exit status>
#   bench output <label> <what a failed command printed, its start>
#   bench dsm <label> total <calls> size <Get Label Size> read <Get Label Data> write <Set Label Data>
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent

. /lib/pmx/nvdimm-view.sh

echo 'module nfit format "input length" +p' > /proc/dynamic_debug/control

# The _DSM calls of one command: the nfit lines it adds to dmesg, by command
# number (4 Get Label Size, 5 Get Label Data, 6 Set Label Data).
measured() {
    label=$1
    shift
    before=$(dmesg | grep -c 'input length')
    result=$(pmx-bench time "$label" "$@" 2>&1)
    pmx bench $result
    case $result in
        *" status 0") ;;
        *) pmx bench output "$label" "$(tr '\n' ' ' < "/tmp/$label.out" | cut -c1-300)" ;;
    esac
    dmesg | grep 'input length' | tail -n +$((before + 1)) > /tmp/dsm
    pmx bench dsm "$label" total "$(wc -l < /tmp/dsm)" size "$(grep -c 'cmd: 4:' /tmp/dsm)" \
        read "$(grep -c 'cmd: 5:' /tmp/dsm)" write "$(grep -c 'cmd: 6:' /tmp/dsm)"
}

# The label area is written only while the region is disabled.
tool disable-region ndctl disable-region all
measured init-labels ndctl init-labels -f nmem0
tool enable-region ndctl enable-region all
measured create-namespace ndctl create-namespace -m raw -r region0
round=1
while [ "$round" -le "$BENCH_LABEL_ROUNDS" ]; do
    measured "read-small-$round" ndctl read-labels nmem0 -s $((BENCH_SMALL_BYTES)) -o /tmp/bench-small.bin
    measured "read-page-$round" ndctl read-labels nmem0 -s $((BENCH_PAGE_BYTES)) -o /tmp/bench-page.bin
    measured "read-labels-$round" ndctl read-labels nmem0 -o /tmp/bench-labels.bin
    tool "disable-$round" ndctl disable-region all
    measured "write-labels-$round" ndctl write-labels nmem0 -i /tmp/bench-labels.bin
    tool "enable-$round" ndctl enable-region all
    round=$((round + 1))
done
