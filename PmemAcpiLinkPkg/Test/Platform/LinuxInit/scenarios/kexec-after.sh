# The kexec-after scenario, sourced by init in the kernel that kexec started
# (pmx.scenario=kexec-after,exchange,load): which boot this is; exchange and
# load then look at the block and make exchanges as in a first boot. Tags:
# transition.sh's.
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent

. /scenarios/transition.sh

boot_id after
mark second-kernel
tables after
