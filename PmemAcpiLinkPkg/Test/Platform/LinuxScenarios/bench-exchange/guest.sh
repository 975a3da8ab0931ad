# The bench-exchange scenario, sourced by init (pmx.scenario=bench-exchange,
# on 2 processors): pmx-bench times SMIs that no handler serves, exchanges
# through the AML (reads of $device/sun) and exchanges it raises itself with
# the request _SUN's AML writes, in turns, $BENCH_ROUNDS rounds of
# $BENCH_SMIS each. Tags:
#   bench round <n> null <ns> aml <ns> raw <ns>
#   bench answers aml <_SUN's last value> raw <the response's status> stuck <count>
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent

[ -n "$addr" ] || exit 1
# Signature Command Sequence Value DataAddress DataLength, no data.
pmx-bench smi "$addr" "$BLOCK_PAGES" "$EXCHANGE_APM_COMMAND" "$BENCH_NULL_APM_COMMAND" "$EXCHANGE_STATUS_PENDING" \
    "$BENCH_ROUNDS" "$BENCH_SMIS" "$device/sun" "$EXCHANGE_REQUEST_OFFSET" "$EXCHANGE_RESPONSE_OFFSET" \
    "$EXCHANGE_SIGNATURE" "$EXCHANGE_COMMAND_ECHO" "$BENCH_SEQUENCE" "$BENCH_SEQUENCE" \
    $((addr + EXCHANGE_DATA_OFFSET)) 0 0 0 0 2>&1 |
    while IFS= read -r line; do pmx bench $line; done
