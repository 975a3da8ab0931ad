/** @file
  pci-read: one 32-bit PCI configuration read through ports 0xCF8/0xCFC, the
  mechanism the driver's platform hook uses.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "PmemAcpiLinkProbe.h"

//
// PCI configuration mechanism 1.
//
#define PCI_CONFIG_ADDRESS_PORT  0xCF8
#define PCI_CONFIG_DATA_PORT     0xCFC
#define PCI_CONFIG_ENABLE        BIT31
#define PCI_MAX_BUS              0xFF
#define PCI_MAX_DEVICE           0x1F
#define PCI_MAX_FUNCTION         0x07
#define PCI_MAX_DWORD_REGISTER   0xFC

/**
  Parse the four hex numbers of pci-read and check their ranges.

  @param[in]  Argv     The four words.
  @param[out] Numbers  Bus, device, function and register.

  @retval TRUE   All four are valid.
  @retval FALSE  A word is not a hex number, or a number is out of range or
                 the register not a multiple of 4.
**/
BOOLEAN
ParsePciAddress (
  IN  CHAR16  **Argv,
  OUT UINTN   *Numbers
  )
{
  STATIC CONST UINTN  Limits[] = { PCI_MAX_BUS, PCI_MAX_DEVICE, PCI_MAX_FUNCTION, PCI_MAX_DWORD_REGISTER };
  UINTN               Index;

  for (Index = 0; Index < ARRAY_SIZE (Limits); Index++) {
    if (EFI_ERROR (StrHexToUintnS (Argv[Index], NULL, &Numbers[Index])) || (Numbers[Index] > Limits[Index])) {
      return FALSE;
    }
  }

  return (Numbers[3] & 3) == 0;
}

/**
  pci-read: one 32-bit configuration read through the address and data
  ports. Interrupts stay masked between the two accesses so that no other
  user of the address port can come between them.

  @param[in] Bus       Bus number.
  @param[in] Device    Device number.
  @param[in] Function  Function number.
  @param[in] Register  Register offset, a multiple of 4.
**/
VOID
RunPciRead (
  IN UINTN  Bus,
  IN UINTN  Device,
  IN UINTN  Function,
  IN UINTN  Register
  )
{
  EFI_TPL  OldTpl;
  UINT32   Value;

  OldTpl = gBS->RaiseTPL (TPL_HIGH_LEVEL);
  IoWrite32 (PCI_CONFIG_ADDRESS_PORT, PCI_CONFIG_ENABLE | (UINT32)((Bus << 16) | (Device << 11) | (Function << 8) | Register));
  Value = IoRead32 (PCI_CONFIG_DATA_PORT);
  gBS->RestoreTPL (OldTpl);

  ReportValue ("pci-config", "0x%08X", Value);
}
