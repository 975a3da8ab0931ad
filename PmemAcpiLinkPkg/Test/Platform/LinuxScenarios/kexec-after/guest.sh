# The kexec-after scenario, sourced by init in the kernel that kexec started
# (pmx.scenario=kexec-after, the scenario after kexec): which boot this is,
# the SSDT scanned again, /proc/iomem, the response area as this kernel's
# _INI left it, exchanges through the AML, and a UEFI variable through
# efivarfs. Tags: transition.sh's, efivar.sh's, and
#   iomem <line of /proc/iomem>, efimap ...: see init's memory_views
#   response boot <8 words>: the response area after this kernel's _INI
#   exchange on-demand-1|on-demand-2 ...: see init
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent

. /lib/pmx/transition.sh
. /lib/pmx/efivar.sh

boot_id after
mark second-kernel
tables after
memory_views
[ -n "$addr" ] || exit 1
pmx response boot $(block_words "$EXCHANGE_RESPONSE_OFFSET" "$EXCHANGE_RESPONSE_WORDS")
exchange on-demand-1
exchange on-demand-2
efivar_round_trip
