# The race of the attack scenarios (attack, attack-dma, nvdimm-attack,
# nvdimm-torn-write), sourced by each of them: pmx-attack on the block
# (LinuxInit/programs/pmx-attack.c), its lines printed under the scenario's
# tag. Tags: "TAG <a line of pmx-attack>".
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent

# race TAG APM-COMMAND PENDING SMIS REQUEST-OFFSET RESPONSE-OFFSET RESPONSE-WORDS WORD... [-- TOGGLE...]:
# the request's WORDs raced SMIS times (none: one clean request) on the interface that APM-COMMAND serves;
# TAG may be several words.
race() {
    race_tag=$1 race_command=$2 race_pending=$3 race_smis=$4 race_request=$5 race_response=$6 race_words=$7
    shift 7
    pmx-attack "$addr" "$BLOCK_PAGES" "$BLOCK_INTERFACE_SIZE" "$race_command" "$race_pending" "$race_smis" \
        "$race_request" "$race_response" "$race_words" "$RESPONSE_SERVED_WORD" "$@" 2>&1 |
        while IFS= read -r line; do pmx $race_tag $line; done
}
