/** @file
  The consumer kit of the ACPI<->SMM interface, MM side: what a platform's
  NVDIMM MM code needs to use PmemAcpiLink's block safely from its MMI
  handlers, in either of EDK II's MM models.

  The library class AcpiSmmInterfaceMmLib, two instances with the same
  functions:
    - SmmAcpiSmmInterfaceLib (DXE_SMM_DRIVER): reads the hand-over that
      AcpiSmmInterfaceHandOver published, at the module's entry, through
      the boot services; buffers are checked by SmmMemLib's
      SmmIsBufferOutsideSmmValid;
    - StandaloneMmAcpiSmmInterfaceLib (MM_STANDALONE): registers the MMI
      handler that takes the hand-over through MM communication; buffers are
      checked by StandaloneMmPkg's MemLib, MmIsBufferOutsideMmValid.
  Either accepts one hand-over, before the lock, copies it into MMRAM first
  and checks only the copy: its version, its reserved bytes, the block's
  placement as the DXE side checks it, the bits (0 to 3), the context's size
  and the buffer check of the block's ACPI_SMM_INTERFACE_SIZE bytes.

  The lock is the first of the MM EndOfDxe and the MM ReadyToLock protocols
  to be installed: OVMF delivers EndOfDxe to MM in both models, and
  ReadyToLock where the platform carries its notifier. After the lock, no
  more hand-over is accepted: the DXE code still running may be third-party.

  After the capture nothing of this library calls out of MMRAM but for the
  block's own bytes and the APM port.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef ACPI_SMM_INTERFACE_MM_LIB_H_
#define ACPI_SMM_INTERFACE_MM_LIB_H_

#include <Protocol/AcpiSmmInterface.h>
#include <Guid/AcpiSmmInterfaceHandOver.h>

#ifdef __cplusplus
extern "C" {
#endif

/**
  What the module learns when the hand-over is accepted.

  @param[in] Block        The block's address.
  @param[in] DriverType   The driver-type bits, 0 to 3.
  @param[in] Context      The MMRAM copy of the DXE part's context bytes.
  @param[in] ContextSize  How many there are.

  @retval EFI_SUCCESS  The module takes the block: the capture stands.
  @retval Other        The module refuses the context: nothing is captured,
                       and this status is the hand-over's answer.
**/
typedef
EFI_STATUS
(EFIAPI *ACPI_SMM_INTERFACE_CAPTURED)(
  IN EFI_PHYSICAL_ADDRESS  Block,
  IN UINT8                 DriverType,
  IN CONST VOID            *Context,
  IN UINT32                ContextSize
  );

/**
  Set up the capture of the block; call it once, from the module's entry.

  DXE_SMM_DRIVER: locates the one published hand-over through the boot
  services and accepts it now, Captured running before this returns.
  MM_STANDALONE: registers the MMI handler of gAcpiSmmInterfaceHandOverGuid;
  Captured runs when the DXE part's hand-over is accepted.

  @param[in] Captured  The module's notification.

  @retval EFI_SUCCESS            Captured (DXE_SMM_DRIVER) or ready to take
                                 the hand-over (MM_STANDALONE).
  @retval EFI_INVALID_PARAMETER  Captured is NULL.
  @retval EFI_ALREADY_STARTED    Called before, or several hand-overs are
                                 published.
  @retval EFI_NOT_FOUND          No hand-over is published (DXE_SMM_DRIVER).
  @retval EFI_ACCESS_DENIED      The lock has passed (DXE_SMM_DRIVER).
  @retval Other                  The hand-over's refusal, as
                                 AcpiSmmInterfaceHandOver lists, or the MM
                                 core's error; nothing is captured or left
                                 registered.
**/
EFI_STATUS
EFIAPI
AcpiSmmInterfaceMmRegister (
  IN ACPI_SMM_INTERFACE_CAPTURED  Captured
  );

/**
  Tell whether the lock has passed: the MM EndOfDxe or ReadyToLock protocol
  is installed. Once TRUE it stays so.

  @retval TRUE   The lock has passed.
  @retval FALSE  It has not.
**/
BOOLEAN
EFIAPI
AcpiSmmInterfaceIsLocked (
  VOID
  );

/**
  Check a buffer outside MMRAM with the model's own check, for the module's
  other ranges (a label store, say): SmmIsBufferOutsideSmmValid or
  MmIsBufferOutsideMmValid. What each accepts before and after the lock is
  in Docs/consumer-kit.md.

  @param[in] Address  The buffer's address.
  @param[in] Length   Its length in bytes.

  @retval TRUE   The model's check accepts the buffer now.
  @retval FALSE  It refuses it.
**/
BOOLEAN
EFIAPI
AcpiSmmInterfaceIsBufferValid (
  IN EFI_PHYSICAL_ADDRESS  Address,
  IN UINT64                Length
  );

/**
  Check the captured block again, as each MMI must before it touches it.
  Necessary, not sufficient: the check accepts other ranges of the OS's
  reserved memory too, so a handler writes only at fixed offsets of the
  block, never where a request points.

  @retval TRUE   The block is captured and accepted now.
  @retval FALSE  Nothing is captured, or the block is refused now.
**/
BOOLEAN
EFIAPI
AcpiSmmInterfaceIsBlockValid (
  VOID
  );

/**
  Copy Length bytes from Offset of the captured block into MMRAM, once; the
  handler then checks and uses only the copy, since other processors may
  change the block while it runs.

  The range is checked against the block without a sum that could wrap, and
  the buffer check must accept it now. Destination must be in MMRAM (the
  handler's own variables); this is not checked.

  @param[out] Destination  Where the copy goes, Length bytes.
  @param[in]  Offset       Where the bytes start in the block.
  @param[in]  Length       How many bytes; 0 copies nothing.

  @retval EFI_SUCCESS             Copied.
  @retval EFI_NOT_READY           Nothing is captured; nothing copied.
  @retval EFI_INVALID_PARAMETER   Destination is NULL, or the range does not
                                  lie inside the block; nothing copied.
  @retval EFI_SECURITY_VIOLATION  The buffer check refuses the range now;
                                  nothing copied.
**/
EFI_STATUS
EFIAPI
AcpiSmmInterfaceCopyToMmram (
  OUT VOID   *Destination,
  IN  UINTN  Offset,
  IN  UINTN  Length
  );

///
/// A module's mailbox in the block, for AcpiSmmInterfaceTakeRequest.
///
typedef struct {
  UINT16    ApmPort;        ///< The APM control port that raises the SMI
  UINT8     ApmCommand;     ///< The module's command value there
  UINT8     Reserved;
  UINT32    MarkOffset;     ///< The requester's pending mark: a UINT32 at this offset of the block
  UINT32    Pending;        ///< The mark's value while a request waits
  UINT32    NotServed;      ///< What the mark becomes when the request cannot be served
  UINT32    RequestOffset;  ///< Where the request lies in the block
  UINT32    RequestLength;  ///< Its size in bytes
} ACPI_SMM_INTERFACE_MAILBOX;

/**
  The start of a root MMI handler for a mailbox in the block, in the order
  that keeps it safe: is the APM command value the module's, is the block
  accepted now, is a request marked pending (read once), and then the
  request copied into MMRAM once. A request that cannot be copied gets the
  NotServed mark, so that no later SMI with the same command value (the
  chipset keeps the port's value; S3 resume raises one) serves a request its
  requester was told had failed.

  @param[in]  Mailbox  The module's mailbox.
  @param[out] Request  Mailbox->RequestLength bytes in MMRAM.

  @retval EFI_SUCCESS             The request is in Request: serve it, and
                                  write its answer's mark last.
  @retval EFI_NOT_FOUND           The command value is another's, or the
                                  port could not be read: not this module's
                                  SMI.
  @retval EFI_NOT_READY           Nothing is captured yet.
  @retval EFI_SECURITY_VIOLATION  The block is refused now; nothing read or
                                  written.
  @retval EFI_NO_RESPONSE         No request is marked pending; nothing
                                  written.
  @retval EFI_ABORTED             A request was pending but could not be
                                  copied; its mark is NotServed.
  @retval EFI_INVALID_PARAMETER   A pointer is NULL, or the mark or the
                                  request lies outside the block.
**/
EFI_STATUS
EFIAPI
AcpiSmmInterfaceTakeRequest (
  IN  CONST ACPI_SMM_INTERFACE_MAILBOX  *Mailbox,
  OUT VOID                              *Request
  );

#ifdef __cplusplus
}
#endif

#endif
