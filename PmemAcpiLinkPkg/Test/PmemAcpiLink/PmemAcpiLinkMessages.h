/** @file
  The console lines the PmemAcpiLink module entry prints, as the host tests
  expect them on the wire.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef PMEM_ACPI_LINK_MESSAGES_H_
#define PMEM_ACPI_LINK_MESSAGES_H_

#include <cstdint>
#include <cstdio>
#include <string>

namespace PmemAcpiLinkMessages {
/// A value as the print library's %x and %llx give it, with a 0x prefix.
inline std::string
Hex (
  std::uint64_t  Value
  )
{
  char  Text[24];

  std::snprintf (Text, sizeof (Text), "0x%llX", static_cast<unsigned long long>(Value));
  return Text;
}

inline std::string
AddressLine (
  std::uint64_t  Address
  )
{
  return "[PMX] ACPI<->SMM interface address: " + Hex (Address) + "\r\n";
}

inline std::string
AllocationFailureLine (
  const std::string  &Status
  )
{
  return "[PMX] ERROR: ACPI<->SMM memory allocation failed with status (" + Status + ")\r\n";
}

inline std::string
InstallationFailureLine (
  const std::string  &Status
  )
{
  return "[PMX] ERROR: ACPI<->SMM interface protocol installation failed with status (" + Status + ")\r\n";
}

/// With the block set aside in PEI: no HOB of the block's name (GUID as %g prints it).
inline std::string
NoPeiBlockLine (
  const std::string  &HobName
  )
{
  return "[PMX] ERROR: No ACPI<->SMM memory set aside in PEI (memory allocation HOB " + HobName + ")\r\n";
}

/// With the block set aside in PEI: the HOB of the block's name describes something else.
inline std::string
WrongPeiBlockLine (
  std::uint64_t  Length,
  unsigned       Type,
  std::uint64_t  Base
  )
{
  return "[PMX] ERROR: ACPI<->SMM memory set aside in PEI is " + Hex (Length) + " bytes of type " + std::to_string (Type) +
         " at " + Hex (Base) + ", not 65 pages of ACPI NVS below 4 GiB\r\n";
}

inline std::string
AssertStatusLine (
  const std::string  &Status
  )
{
  return "\r\nASSERT_EFI_ERROR (Status = " + Status + ")\r\n";
}
}  // namespace PmemAcpiLinkMessages

#endif
