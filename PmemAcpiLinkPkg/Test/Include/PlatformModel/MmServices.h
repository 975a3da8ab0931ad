/** @file
  Host model of the MM services that a module of either MM model reaches
  through gMmst: the APM control port as the CPU I/O services read it, the
  MM protocol database's lock protocols, and the MMI handlers with their
  dispatch, as a root SMI and as MM communication run them.

  Usage. There is one MM, TheMmServices (); a fixture calls Reset () in
  SetUp. The model defines gMmst, which points at its table.

    MmServices  &Mm = TheMmServices ();

    Mm.Reset ();
    ... the module registers its handlers through gMmst ...
    Mm.WriteApm (0xD3);      // the OS writes the APM port: a root SMI
    Mm.Communicate (Guid, &Message, sizeof (Message));
    Mm.EndOfDxe ();          // installs the MM EndOfDxe protocol

  As the hardware and the MM cores do:
    - the APM port keeps the last value written, so that any later SMI
      (periodic, S3 resume: RaiseSmi ()) finds it there again;
    - a root SMI runs every root handler in registration order;
    - MM communication hands a GUID's handlers the MM core's own copy of the
      message in MMRAM (as StandaloneMmCore does), and copies it back;
      EFI_NOT_FOUND when no handler of the GUID answers EFI_SUCCESS.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef PLATFORM_MODEL_MM_SERVICES_H_
#define PLATFORM_MODEL_MM_SERVICES_H_

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" {
  #include <PiMm.h>
}

namespace PlatformModel {
class MmServices {
public:
  static constexpr UINT16  kApmPort = 0xB2;

  /// As after Reset ().
  MmServices (
    );

  MmServices (
    const MmServices &
    ) = delete;
  MmServices &
  operator= (
    const MmServices &
    ) = delete;

  /// No handlers, no lock protocols, the APM port at 0, no reads logged.
  void
  Reset (
    );

  /// The OS writes Value to the APM port, which raises a root SMI.
  void
  WriteApm (
    std::uint8_t  Value
    );

  /// An SMI that the OS did not raise (periodic, S3 resume): the root
  /// handlers run with the port as it is.
  void
  RaiseSmi (
    );

  /// MM communication of Size bytes under Guid; Message is updated from
  /// the handlers' copy.
  EFI_STATUS
  Communicate (
    const EFI_GUID  &Guid,
    void            *Message,
    std::size_t     Size
    );

  /// The MM EndOfDxe and ReadyToLock protocols are installed.
  void
  EndOfDxe (
    );

  void
  ReadyToLock (
    );

  /// Root handlers and GUIDed handlers registered now.
  std::size_t
  RootHandlers (
    ) const;

  std::size_t
  GuidHandlers (
    const EFI_GUID  &Guid
    ) const;

  /// Reads of the APM port through the CPU I/O services.
  std::size_t
  ApmReads (
    ) const
  {
    return mApmReads;
  }

  // ---- For the table's services only ----

  struct Handler {
    EFI_MM_HANDLER_ENTRY_POINT    Entry;
    bool                          Root;
    EFI_GUID                      Guid;
  };

  std::vector<Handler>    mHandlers;
  std::vector<EFI_GUID>   mProtocols;
  std::uint8_t            mApm      = 0;
  std::size_t             mApmReads = 0;
};

/// The one MM of the host process.
MmServices &
TheMmServices (
  );
}  // namespace PlatformModel

#endif
