# The attack scenario, sourced by init (pmx.scenario=attack, on 4 processors):
# pmx-attack rewrites the test request's DataAddress (the data area, then the
# block's end) and DataLength (valid, then past the block) on one processor
# while it marks the request pending and raises the test consumer's SMI on
# another, $ATTACK_SMIS times; then one exchange through the AML. Tags:
#   attack <a line of pmx-attack: access, reference, answer, answers, changed, changed-runs>
#   exchange after-attack ...: see init
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent

. /lib/pmx/race.sh

[ -n "$addr" ] || exit 1
data=$((addr + EXCHANGE_DATA_OFFSET))
address_field=$((EXCHANGE_REQUEST_OFFSET + EXCHANGE_DATA_ADDRESS_FIELD))
length_field=$((EXCHANGE_REQUEST_OFFSET + EXCHANGE_DATA_LENGTH_FIELD))

# Signature Command Sequence Value DataAddress DataLength, no buffer to check.
race attack "$EXCHANGE_APM_COMMAND" "$EXCHANGE_STATUS_PENDING" "$ATTACK_SMIS" "$EXCHANGE_REQUEST_OFFSET" \
    "$EXCHANGE_RESPONSE_OFFSET" "$EXCHANGE_RESPONSE_WORDS" \
    "$EXCHANGE_SIGNATURE" "$EXCHANGE_COMMAND_ECHO" "$ATTACK_SEQUENCE" "$ATTACK_VALUE" "$data" "$ATTACK_DATA_LENGTH" 0 0 0 \
    -- "$address_field:$data:$((addr + BLOCK_INTERFACE_SIZE))" "$length_field:$ATTACK_DATA_LENGTH:$ATTACK_BAD_LENGTH"

exchange after-attack
