/** @file
  The cases that both MM instances of the consumer kit must pass alike; see
  AcpiSmmInterfaceMmTest.h for the Model that the including file defines
  before it includes this.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef ACPI_SMM_INTERFACE_MM_CASES_H_
#define ACPI_SMM_INTERFACE_MM_CASES_H_

#include "AcpiSmmInterfaceMmTest.h"

namespace MmKitTest {
/// The shared cases, on the including file's Model.
class MmKitTest : public ::testing::Test {
protected:
  PlatformModel::MmServices  &Mm = PlatformModel::TheMmServices ();

  void
  SetUp (
    ) override
  {
    Model::Reset ();
    Mm.Reset ();
    gCapture = Capture {};
  }

  /// The block handed over and accepted.
  EFI_PHYSICAL_ADDRESS
  HandOverBlock (
    )
  {
    EFI_PHYSICAL_ADDRESS  Block = Model::AllocateBlock ();
    HandOverMessage       M (Block);

    EXPECT_EQ (Model::HandOver (M), EFI_SUCCESS);
    Model::ClearChecks ();
    return Block;
  }

  static UINT32 &
  Mark (
    EFI_PHYSICAL_ADDRESS  Block
    )
  {
    return *reinterpret_cast<UINT32 *>(PlatformModel::Firmware::At (Block + kMarkOffset));
  }
};

TEST_F (MmKitTest, TakesOneHandOverBeforeTheLockWithItsContext) {
  InFreshModule ([&] {
    EFI_PHYSICAL_ADDRESS  Block = Model::AllocateBlock ();
    HandOverMessage       First (Block, 2);

    First.Put32 (kContextSizeOffset, 3);
    First.Bytes[kContextOffset]     = 0xA1;
    First.Bytes[kContextOffset + 2] = 0xA3;
    EXPECT_FALSE (AcpiSmmInterfaceIsBlockValid ());
    ASSERT_EQ (Model::HandOver (First), EFI_SUCCESS);
    EXPECT_EQ (gCapture.Calls, 1u);
    EXPECT_EQ (gCapture.Block, Block);
    EXPECT_EQ (gCapture.Bits, 2);
    EXPECT_EQ (gCapture.Context, (std::vector<std::uint8_t> { 0xA1, 0x00, 0xA3 }));
    EXPECT_EQ (Model::Checks (), (std::vector<BufferCheck> { { Block, kBlockSize, true } }));
    EXPECT_TRUE (AcpiSmmInterfaceIsBlockValid ());

    // A second one, even a well-formed one, could move the block: refused.
    HandOverMessage  Second (Model::AllocateBlock ());

    EXPECT_EQ (Model::HandOver (Second), EFI_ALREADY_STARTED);
    EXPECT_EQ (gCapture.Calls, 1u);
    Model::ClearChecks ();
    EXPECT_TRUE (AcpiSmmInterfaceIsBlockValid ());
    EXPECT_EQ (Model::Checks ().front ().Buffer, Block);
  });
}

TEST_F (MmKitTest, RefusesAHandOverAfterEitherLockProtocol) {
  for (bool EndOfDxe : { true, false }) {
    InFreshModule ([&] {
      HandOverMessage  M (Model::AllocateBlock ());

      EndOfDxe ? Mm.EndOfDxe () : Mm.ReadyToLock ();
      EXPECT_TRUE (AcpiSmmInterfaceIsLocked ());
      EXPECT_EQ (Model::HandOver (M), EFI_ACCESS_DENIED);
      EXPECT_EQ (gCapture.Calls, 0u);
      EXPECT_TRUE (Model::Checks ().empty ());
      EXPECT_FALSE (AcpiSmmInterfaceIsBlockValid ());
    });
  }
}

struct MessageFault {
  const char     *Name;
  std::size_t    Offset;
  std::size_t    Width;   ///< 1, 4 or 8 bytes written at Offset
  UINT64         Value;
  EFI_STATUS     Status;
};

const MessageFault  kMessageFaults[] = {
  { "VersionTwo",          0,                  4, 2,                      EFI_PROTOCOL_ERROR },
  { "ReservedByte",        kBitsOffset + 3,    1, 1,                      EFI_PROTOCOL_ERROR },
  { "BitsFour",            kBitsOffset,        1, 4,                      EFI_PROTOCOL_ERROR },
  { "ContextTooLong",      kContextSizeOffset, 4, kContextLimit + 1,      EFI_PROTOCOL_ERROR },
  { "BlockAtZero",         kBlockOffset,       8, 0,                      EFI_UNSUPPORTED    },
  { "BlockUnaligned",      kBlockOffset,       8, 0x7E7B6800,             EFI_UNSUPPORTED    },
  { "LastPageAbove4GiB",   kBlockOffset,       8, kFourGiB - 0x40000,     EFI_UNSUPPORTED    },
  { "EndWraps",            kBlockOffset,       8, 0xFFFFFFFFFFFC0000ULL,  EFI_UNSUPPORTED    },
};

class MmMessageFaultTest : public MmKitTest, public ::testing::WithParamInterface<MessageFault> {};

TEST_P (MmMessageFaultTest, IsRefusedBeforeAnyBufferCheckAndCapturesNothing) {
  InFreshModule ([&] {
    const MessageFault  &F = GetParam ();
    HandOverMessage     M (Model::AllocateBlock ());

    if (F.Width == 1) {
      M.Bytes[F.Offset] = static_cast<std::uint8_t>(F.Value);
    } else if (F.Width == 4) {
      M.Put32 (F.Offset, static_cast<UINT32>(F.Value));
    } else {
      M.Put64 (F.Offset, F.Value);
    }

    EXPECT_EQ (Model::HandOver (M), F.Status);
    EXPECT_TRUE (Model::Checks ().empty ());
    EXPECT_EQ (gCapture.Calls, 0u);
    EXPECT_FALSE (AcpiSmmInterfaceIsBlockValid ());
  });
}

INSTANTIATE_TEST_SUITE_P (
  Message,
  MmMessageFaultTest,
  ::testing::ValuesIn (kMessageFaults),
  [](const ::testing::TestParamInfo<MessageFault> &Info) { return std::string (Info.param.Name); }
  );

TEST_F (MmKitTest, ABlockTheCheckRefusesOrAContextTheModuleRefusesCapturesNothing) {
  InFreshModule ([&] {
    EFI_PHYSICAL_ADDRESS  Refused = Model::AllocateRefusedBlock ();
    HandOverMessage       M (Refused);

    EXPECT_EQ (Model::HandOver (M), EFI_SECURITY_VIOLATION);
    EXPECT_EQ (Model::Checks (), (std::vector<BufferCheck> { { Refused, kBlockSize, false } }));
    EXPECT_EQ (gCapture.Calls, 0u);
    EXPECT_FALSE (AcpiSmmInterfaceIsBlockValid ());
  });
  InFreshModule ([&] {
    HandOverMessage  M (Model::AllocateBlock ());

    gCapture.Answer = EFI_ACCESS_DENIED;
    EXPECT_EQ (Model::HandOver (M), EFI_ACCESS_DENIED);
    EXPECT_FALSE (AcpiSmmInterfaceIsBlockValid ());
  });
}

TEST_F (MmKitTest, TheStartOfAHandlerIsOrderedAndReadsTheMarkOnce) {
  InFreshModule ([&] {
    std::uint8_t  Request[kRequestBytes];

    // Before the hand-over, a request finds nothing to serve it from.
    Mm.WriteApm (kCommand);
    EXPECT_EQ (AcpiSmmInterfaceTakeRequest (&kMailbox, Request), EFI_NOT_READY);

    EFI_PHYSICAL_ADDRESS  Block = HandOverBlock ();

    // Another command value: not even the block is checked.
    Mark (Block) = kPending;
    Mm.WriteApm (kCommand + 1);
    EXPECT_EQ (AcpiSmmInterfaceTakeRequest (&kMailbox, Request), EFI_NOT_FOUND);
    EXPECT_TRUE (Model::Checks ().empty ());

    // The command value kept in the port with nothing pending: nothing read
    // past the mark, nothing written.
    Mm.WriteApm (kCommand);
    Mark (Block) = kAnswered;
    std::memset (Request, kUntouched, sizeof (Request));
    EXPECT_EQ (AcpiSmmInterfaceTakeRequest (&kMailbox, Request), EFI_NO_RESPONSE);
    EXPECT_EQ (Mark (Block), kAnswered);
    EXPECT_EQ (Request[0], kUntouched);
    EXPECT_EQ (Model::Checks (), (std::vector<BufferCheck> { { Block, kBlockSize, true } }));

    // A pending request: the block checked, then the request copied; the
    // mark is the handler's to replace when it answers.
    Model::ClearChecks ();
    Mark (Block) = kPending;
    for (UINT32 Index = 0; Index < kRequestBytes; Index++) {
      PlatformModel::Firmware::At (Block + kRequestAt)[Index] = static_cast<std::uint8_t>(Index + 1);
    }

    EXPECT_EQ (AcpiSmmInterfaceTakeRequest (&kMailbox, Request), EFI_SUCCESS);
    EXPECT_EQ (std::memcmp (Request, PlatformModel::Firmware::At (Block + kRequestAt), sizeof (Request)), 0);
    EXPECT_EQ (Mark (Block), kPending);
    EXPECT_EQ (Model::Checks (), (std::vector<BufferCheck> { { Block, kBlockSize, true }, { Block + kRequestAt, kRequestBytes, true } }));
    EXPECT_EQ (AcpiSmmInterfaceTakeRequest (nullptr, Request), EFI_INVALID_PARAMETER);
  });
}

//
// A requester that gave up (the AML's poll ran out) clears its mark; an SMI
// of the same command value later (the port keeps it; S3 resume raises one)
// then serves nothing.
//
TEST_F (MmKitTest, ARequestGivenUpOnIsNotServedAtALaterSmi) {
  InFreshModule ([&] {
    std::uint8_t          Request[kRequestBytes];
    EFI_PHYSICAL_ADDRESS  Block = HandOverBlock ();

    Mm.WriteApm (kCommand);
    Mark (Block) = kNotServed;
    Mm.RaiseSmi ();
    EXPECT_EQ (AcpiSmmInterfaceTakeRequest (&kMailbox, Request), EFI_NO_RESPONSE);
    EXPECT_EQ (Mark (Block), kNotServed);
  });
}

//
// A request the kit cannot copy keeps no pending mark: the mark becomes
// NotServed, and the next SMI of the same command value finds nothing.
//
TEST_F (MmKitTest, ARequestThatCannotBeCopiedLeavesNothingPending) {
  InFreshModule ([&] {
    std::uint8_t          Request[kRequestBytes];
    EFI_PHYSICAL_ADDRESS  Block = HandOverBlock ();

    Mark (Block) = kPending;
    Mm.WriteApm (kCommand);
    // The request's range is refused once the block's check has passed.
    Model::RefuseAfterFirstCheck ();
    std::memset (Request, kUntouched, sizeof (Request));
    EXPECT_EQ (AcpiSmmInterfaceTakeRequest (&kMailbox, Request), EFI_ABORTED);
    EXPECT_EQ (Mark (Block), kNotServed);
    EXPECT_EQ (Request[0], kUntouched);
  });
}

struct CopyCase {
  const char    *Name;
  UINTN         Offset;
  UINTN         Length;
  EFI_STATUS    Status;
};

class MmCopyTest : public MmKitTest, public ::testing::WithParamInterface<CopyCase> {};

//
// Inside: the whole block, a request, the last 4 bytes, nothing at the end.
// Outside: one byte past the end, a length beyond the block, and ranges
// whose end wraps around 2^64 to inside the block.
//
constexpr UINTN  kMax = std::numeric_limits<UINTN>::max ();
const CopyCase   kCopyCases[] = {
  { "WholeBlock",         0,              kBlockSize,     EFI_SUCCESS           },
  { "Request",            0x100,          0x24,           EFI_SUCCESS           },
  { "LastFourBytes",      kBlockSize - 4, 4,              EFI_SUCCESS           },
  { "NothingAtTheEnd",    kBlockSize,     0,              EFI_SUCCESS           },
  { "OneBytePastTheEnd",  kBlockSize - 3, 4,              EFI_INVALID_PARAMETER },
  { "StartPastTheEnd",    kBlockSize + 1, 0,              EFI_INVALID_PARAMETER },
  { "LongerThanTheBlock", 0,              kBlockSize + 1, EFI_INVALID_PARAMETER },
  { "LengthWraps",        8,              kMax,           EFI_INVALID_PARAMETER },
  { "OffsetWraps",        kMax - 1,       4,              EFI_INVALID_PARAMETER },
};

TEST_P (MmCopyTest, CopiesOnlyARangeInsideTheBlock) {
  InFreshModule ([&] {
    const CopyCase             &Case = GetParam ();
    std::vector<std::uint8_t>  Mmram (kBlockSize + 16, kUntouched);
    std::vector<std::uint8_t>  Expected (Mmram);

    EXPECT_EQ (AcpiSmmInterfaceCopyToMmram (Mmram.data (), 0, 1), EFI_NOT_READY);

    EFI_PHYSICAL_ADDRESS  Block = HandOverBlock ();

    for (UINT64 Index = 0; Index < kBlockSize; Index++) {
      PlatformModel::Firmware::At (Block)[Index] = static_cast<std::uint8_t>(Index * 7 + 1);
    }

    EXPECT_EQ (AcpiSmmInterfaceCopyToMmram (Mmram.data (), Case.Offset, Case.Length), Case.Status);
    if (Case.Status == EFI_SUCCESS) {
      std::memcpy (Expected.data (), PlatformModel::Firmware::At (Block + Case.Offset), Case.Length);
      EXPECT_EQ (Model::Checks (), (std::vector<BufferCheck> { { Block + Case.Offset, Case.Length, true } }));
    } else {
      EXPECT_TRUE (Model::Checks ().empty ());
    }

    EXPECT_EQ (Mmram, Expected);
    EXPECT_EQ (AcpiSmmInterfaceCopyToMmram (nullptr, 0, 4), EFI_INVALID_PARAMETER);
  });
}

INSTANTIATE_TEST_SUITE_P (
  Range,
  MmCopyTest,
  ::testing::ValuesIn (kCopyCases),
  [](const ::testing::TestParamInfo<CopyCase> &Info) { return std::string (Info.param.Name); }
  );
}  // namespace MmKitTest

#endif
