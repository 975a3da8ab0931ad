# The attack-dma scenario, sourced by init (pmx.scenario=attack-dma): the
# request of attack, but pmx-attack leaves the rewriting of its DataAddress
# and DataLength to the harness's memory agent (outside the processors): it
# writes the agent's descriptor at $DMA_AGENT_OFFSET of the block, prints its
# address for the agent, waits until the agent rewrites, raises the SMI
# $DMA_SMIS times, then stops the agent; then one exchange through the AML.
# Tags:
#   attack-dma <a line of pmx-attack: access, memory-agent, reference, answer, answers, changed, changed-runs>
#   exchange after-attack ...: see init
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent

. /lib/pmx/race.sh

[ -n "$addr" ] || exit 1
data=$((addr + EXCHANGE_DATA_OFFSET))
address_field=$((EXCHANGE_REQUEST_OFFSET + EXCHANGE_DATA_ADDRESS_FIELD))
length_field=$((EXCHANGE_REQUEST_OFFSET + EXCHANGE_DATA_LENGTH_FIELD))

race attack-dma "$EXCHANGE_APM_COMMAND" "$EXCHANGE_STATUS_PENDING" "$DMA_SMIS" "$EXCHANGE_REQUEST_OFFSET" \
    "$EXCHANGE_RESPONSE_OFFSET" "$EXCHANGE_RESPONSE_WORDS" \
    "$EXCHANGE_SIGNATURE" "$EXCHANGE_COMMAND_ECHO" "$ATTACK_SEQUENCE" "$ATTACK_VALUE" "$data" "$ATTACK_DATA_LENGTH" 0 0 0 \
    -- "agent:$DMA_AGENT_OFFSET" "$address_field:$data:$((addr + BLOCK_INTERFACE_SIZE))" \
    "$length_field:$ATTACK_DATA_LENGTH:$ATTACK_BAD_LENGTH"

exchange after-attack
