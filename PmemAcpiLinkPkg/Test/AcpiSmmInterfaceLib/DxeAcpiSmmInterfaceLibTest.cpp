/** @file
  Host tests of the consumer kit's DXE instance on the firmware, ACPI table
  and MM services models: the one record located and checked, an SSDT
  installed only with its placeholder found once and patched, and the
  hand-over sent through MM communication or published.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <vector>

#include <PlatformModel/AcpiTables.h>
#include <PlatformModel/MmServices.h>
#include "AcpiSmmInterfaceLibTest.h"
#include "AcpiSmmInterfaceMmTest.h"

extern "C" {
  #include <Library/UefiBootServicesTableLib.h>
  #include <Library/MmServicesTableLib.h>
  #include <Protocol/MmCommunication2.h>
}

using namespace PlatformModel;
using namespace KitTest;
using MmKitTest::HandOverGuid;
using MmKitTest::HandOverMessage;
using MmKitTest::InFreshModule;

namespace {
// Ties each test to the process-wide firmware and ACPI table models. The parameterised suites
// below derive from it, so their cases get the same clean start and the same closing pool check.
class DxeKitTest : public ::testing::Test {
protected:
  Firmware &Fw = TheFirmware ();

  // GoogleTest builds a new fixture for each test, but the models and the accessor globals outlive
  // it. Without these resets, a record published by one test would count as a second instance in
  // the next.
  void
  SetUp (
    ) override
  {
    Fw.Reset ();
    TheAcpiTables ().Reset ();
    // Boot services reached through gBS now land in the model, which is what lets Inject make a
    // chosen service fail.
    gBS       = Fw.BootServices ();
    gGetCalls = 0;
    gBits     = 3;
  }

  // Runs after tests of failure paths too, so an error return has to free its pool memory just as
  // a success does.
  void
  TearDown (
    ) override
  {
    // Every handle buffer the kit asked for is given back.
    EXPECT_EQ (Fw.PoolsInUse (), 0u);
  }
};

TEST_F (DxeKitTest, LocatesTheOneRecordWhereverTheDriverMayPutTheBlock) {
  // In and out: with AllocateMaxAddress this is the highest address the allocation may use, and on
  // return the base it got.
  EFI_PHYSICAL_ADDRESS  Allocated = 0xFFFFFFFF;

  ASSERT_EQ (Fw.DoAllocatePages (AllocateMaxAddress, EfiACPIMemoryNVS, kBlockPages, &Allocated), EFI_SUCCESS);
  // The allocated block, then the two ends of the accepted range: 0x1000, the first page above
  // zero, and 0xFFFBF000, from which 65 pages (0x41000 bytes) end at 4 GiB exactly. Only the first
  // is allocated here; for the others the record just carries the number.
  for (UINT64 Block : { Allocated, UINT64 (EFI_PAGE_SIZE), kHighestBlock }) {
    Record                       R (Block);
    ACPI_SMM_INTERFACE_PROTOCOL  *Interface = nullptr;
    EFI_HANDLE                   Handle     = Publish (R.Bytes);

    EXPECT_EQ (AcpiSmmInterfaceLocate (&Interface), EFI_SUCCESS) << std::hex << Block;
    // The caller gets the published record itself, not a copy.
    EXPECT_EQ (static_cast<void *>(Interface), static_cast<void *>(R.Bytes));
    // R dies at the end of each round, and a record left installed would turn the next round's
    // answer into EFI_ALREADY_STARTED.
    EXPECT_EQ (Fw.DoUninstallMultiple (Handle, { { InterfaceGuid (), R.Bytes } }), EFI_SUCCESS);
  }

  // Locating calls no accessor: the bits are the caller's business.
  EXPECT_EQ (gGetCalls, 0u);
}

class DxeRecordFaultTest : public DxeKitTest, public ::testing::WithParamInterface<RecordFault> {};

TEST_P (DxeRecordFaultTest, IsRefusedWithItsStatus) {
  Record                       R (kHighestBlock);
  // Starts non-null, so the null check at the end shows that Locate cleared it on failure.
  ACPI_SMM_INTERFACE_PROTOCOL  *Interface = reinterpret_cast<ACPI_SMM_INTERFACE_PROTOCOL *>(&R);

  // The record is valid until this one change, so the status can be traced to the fault alone. For
  // EndWrapsToLowMemory, 0xFFFFFFFFFFFC0000 + 0x400EC wraps to 0xEC, which a plain comparison of
  // the end with 4 GiB would accept.
  Break (R, GetParam ());
  Publish (R.Bytes);
  EXPECT_EQ (AcpiSmmInterfaceLocate (&Interface), GetParam ().Status);
  EXPECT_EQ (Interface, nullptr);
}

INSTANTIATE_TEST_SUITE_P (Record, DxeRecordFaultTest, ::testing::ValuesIn (kRecordFaults), FaultName);

TEST_F (DxeKitTest, NoneOrSeveralInstancesAreAnError) {
  Record                       First (kHighestBlock);
  Record                       Second (EFI_PAGE_SIZE);
  ACPI_SMM_INTERFACE_PROTOCOL  *Interface;

  EXPECT_EQ (AcpiSmmInterfaceLocate (&Interface), EFI_NOT_FOUND);
  Publish (First.Bytes);
  Publish (Second.Bytes);
  EXPECT_EQ (AcpiSmmInterfaceLocate (&Interface), EFI_ALREADY_STARTED);
  EXPECT_EQ (Interface, nullptr);

  // A handle that carries the GUID with no record behind it.
  Fw.Reset ();
  // After the reset this is the only instance. With the two earlier records still installed, the
  // answer would be EFI_ALREADY_STARTED and the null would not be reached.
  Publish (nullptr);
  EXPECT_EQ (AcpiSmmInterfaceLocate (&Interface), EFI_PROTOCOL_ERROR);
  EXPECT_EQ (AcpiSmmInterfaceLocate (nullptr), EFI_INVALID_PARAMETER);
}

TEST_F (DxeKitTest, AFirmwareRefusalIsPassedOn) {
  Record                       R (kHighestBlock);
  ACPI_SMM_INTERFACE_PROTOCOL  *Interface;

  Publish (R.Bytes);
  Fw.Inject (Service::LocateHandleBuffer, EFI_OUT_OF_RESOURCES);
  EXPECT_EQ (AcpiSmmInterfaceLocate (&Interface), EFI_OUT_OF_RESOURCES);
  // Locate has to get past LocateHandleBuffer to meet this refusal, so the first injection must no
  // longer be in force. The handle buffer is already allocated by then, and TearDown checks that
  // it is freed on this path.
  Fw.Inject (Service::HandleProtocol, EFI_DEVICE_ERROR);
  EXPECT_EQ (AcpiSmmInterfaceLocate (&Interface), EFI_DEVICE_ERROR);
  EXPECT_EQ (Interface, nullptr);
}

//
// SSDTs as the ASL compiler lays them out: a 36-byte header, then AML.
//
constexpr UINT32  kBlock              = 0x7E7B6000;
constexpr UINT32  kHeaderSize         = 36;
// Follows the signature (4 bytes), Length (4) and the revision (1).
constexpr UINT32  kChecksumOffset     = 9;
constexpr UINT32  kOemTableIdOffset   = 16;

// Name (PMXA, 0xC0DEFA11): NameOp, the name, DwordPrefix, the placeholder.
const std::vector<std::uint8_t>  kName = { 0x08, 'P', 'M', 'X', 'A', 0x0C, 0x11, 0xFA, 0xDE, 0xC0 };
// OperationRegion (PMXB, SystemMemory, PMXA, 0x400EC)
const std::vector<std::uint8_t>  kRegion = { 0x5B, 0x80, 'P', 'M', 'X', 'B', 0x00, 'P', 'M', 'X', 'A', 0x0C, 0xEC, 0x00, 0x04, 0x00 };
// Name (PMXC, Buffer () { 0x11, 0xFA, 0xDE, 0xC0 })
const std::vector<std::uint8_t>  kBuffer = { 0x08, 'P', 'M', 'X', 'C', 0x11, 0x07, 0x0A, 0x04, 0x11, 0xFA, 0xDE, 0xC0 };
// Name (PMXD, 0x00000000C0DEFA11) as a QWordConst
const std::vector<std::uint8_t>  kQWord = { 0x08, 'P', 'M', 'X', 'D', 0x0E, 0x11, 0xFA, 0xDE, 0xC0, 0x00, 0x00, 0x00, 0x00 };

// Joins the header and the parts, then writes Length. The checksum byte stays 0, so a correct sum
// in an installed table has to come from the library. With kName and kRegion the size is 36 + 10 +
// 16 = 62.
std::vector<std::uint8_t>
Ssdt (
  const std::vector<std::vector<std::uint8_t>>  &Parts
  )
{
  std::vector<std::uint8_t>  Table = { 'S', 'S', 'D', 'T', 0, 0, 0, 0, 1, 0, 'P', 'M', 'X', 'L', 'N', 'K',
                                       'P', 'M', 'X', 'T', 'E', 'S', 'T', ' ', 1, 0, 0, 0, 'I', 'N', 'T', 'L', 1, 0, 0, 0 };
  UINT32                     Length;

  for (const auto &Part : Parts) {
    Table.insert (Table.end (), Part.begin (), Part.end ());
  }

  Length = static_cast<UINT32>(Table.size ());
  std::memcpy (&Table[4], &Length, sizeof (Length));
  return Table;
}

// Changes only what the header claims; the vector keeps its bytes, so a table can hold data beyond
// its Length.
void
SetLength (
  std::vector<std::uint8_t>  &Table,
  UINT32                     Length
  )
{
  std::memcpy (&Table[4], &Length, sizeof (Length));
}

// Count is checked for refused tables as well, and tells none (0) from several (2) where both give
// EFI_NOT_FOUND.
struct SsdtCase {
  const char                   *Name;
  std::vector<std::uint8_t>    Table;
  EFI_STATUS                   Status;
  UINT32                       Count;
  UINT32                       Offset;  ///< Where the patched DWORD lies, on success
};

class SsdtTest : public DxeKitTest, public ::testing::WithParamInterface<SsdtCase> {};

//
// The placeholder found once and patched: in the usual place, as the very
// last bytes, and with its bytes also in the header, which is not AML.
// Refused: none, twice (also inside a buffer), once but in a buffer, as a
// QWordConst, right after the header, or past the table's Length.
//
std::vector<SsdtCase>
SsdtCases (
  )
{
  std::vector<std::uint8_t>  InHeader = Ssdt ({ kName, kRegion });
  std::vector<std::uint8_t>  OnlyInHeader = Ssdt ({ kRegion });
  std::vector<std::uint8_t>  CutShort = Ssdt ({ kRegion, kName });

  // kName[6] is the first placeholder byte, after NameOp, four name characters and DwordPrefix.
  std::memcpy (&InHeader[kOemTableIdOffset], &kName[6], 4);
  std::memcpy (&OnlyInHeader[kOemTableIdOffset], &kName[6], 4);
  // Length becomes 61 of 62 bytes, which leaves the placeholder's last byte outside: three
  // matching bytes count as none.
  SetLength (CutShort, static_cast<UINT32>(CutShort.size () - 1));
  // Offsets on success are 36 + 6 = 42, and 36 + 16 + 6 = 58, where the DWORD fills bytes 58 to 61
  // of 62. In the three EFI_UNSUPPORTED cases the byte before the placeholder is 0x04, 0x0E or the
  // header's final 0, not DwordPrefix 0x0C.
  return {
    { "Once",              Ssdt ({ kName, kRegion }),          EFI_SUCCESS,     1, kHeaderSize + 6                   },
    { "AsTheLastBytes",    Ssdt ({ kRegion, kName }),          EFI_SUCCESS,     1, kHeaderSize + 16 + 6              },
    { "AlsoInTheHeader",   InHeader,                           EFI_SUCCESS,     1, kHeaderSize + 6                   },
    { "None",              Ssdt ({ kRegion }),                 EFI_NOT_FOUND,   0, 0                                 },
    { "OnlyInTheHeader",   OnlyInHeader,                       EFI_NOT_FOUND,   0, 0                                 },
    { "Twice",             Ssdt ({ kName, kRegion, kName }),   EFI_NOT_FOUND,   2, 0                                 },
    { "AlsoInABuffer",     Ssdt ({ kName, kBuffer }),          EFI_NOT_FOUND,   2, 0                                 },
    { "OnlyInABuffer",     Ssdt ({ kBuffer }),                 EFI_UNSUPPORTED, 1, 0                                 },
    { "AsAQWordConst",     Ssdt ({ kQWord }),                  EFI_UNSUPPORTED, 1, 0                                 },
    { "RightAfterHeader",  Ssdt ({ { 0x11, 0xFA, 0xDE, 0xC0 } }), EFI_UNSUPPORTED, 1, 0                              },
    { "PastTheLength",     CutShort,                           EFI_NOT_FOUND,   0, 0                                 },
  };
}

TEST_P (SsdtTest, IsInstalledOnlyWithThePlaceholderOncePatched) {
  const SsdtCase                   &Case = GetParam ();
  const std::vector<std::uint8_t>  Original = Case.Table;
  // Left uninitialised, so Count and TableKey must be written by the library even when it refuses
  // the table.
  ACPI_SMM_INTERFACE_SSDT          Result;
  EFI_STATUS                       Status;

  Status = AcpiSmmInterfaceInstallSsdt (TheAcpiTables ().Protocol (), Case.Table.data (), kBlock, &Result);
  EXPECT_EQ (Status, Case.Status);
  EXPECT_EQ (Result.Count, Case.Count);
  EXPECT_EQ (Case.Table, Original) << "the caller's table is not changed";
  if (Case.Status != EFI_SUCCESS) {
    EXPECT_TRUE (TheAcpiTables ().Installed ().empty ());
    EXPECT_EQ (TheAcpiTables ().InstallCalls (), 0u);
    EXPECT_EQ (Result.TableKey, 0u);
    return;
  }

  // Must stop the test on failure, since the next line indexes the first installed table.
  ASSERT_EQ (TheAcpiTables ().Installed ().size (), 1u);
  const InstalledTable  &Table = TheAcpiTables ().Installed ()[0];
  std::vector<std::uint8_t>  Expected = Original;
  std::uint8_t               Sum      = 0;

  // Stored little-endian, 0x7E7B6000 becomes 00 60 7B 7E.
  std::memcpy (&Expected[Case.Offset], &kBlock, sizeof (kBlock));
  // Borrowed from the installed table so that the comparison covers the other bytes; the sum below
  // then checks the checksum itself, as an ACPI table's bytes add up to 0 modulo 256.
  Expected[kChecksumOffset] = Table.Bytes[kChecksumOffset];
  EXPECT_EQ (Table.Bytes, Expected) << "the address in the placeholder's place, nothing else changed";
  for (std::uint8_t Byte : Table.Bytes) {
    Sum = static_cast<std::uint8_t>(Sum + Byte);
  }

  EXPECT_EQ (Sum, 0);
  EXPECT_EQ (Result.Offset, Case.Offset);
  EXPECT_EQ (Result.Length, Original.size ());
  EXPECT_EQ (Result.TableKey, Table.Key);
}

INSTANTIATE_TEST_SUITE_P (
  Placeholder,
  SsdtTest,
  ::testing::ValuesIn (SsdtCases ()),
  [](const ::testing::TestParamInfo<SsdtCase> &Info) { return std::string (Info.param.Name); }
  );

TEST_F (DxeKitTest, SsdtArgumentsOutsideTheContractInstallNothing) {
  std::vector<std::uint8_t>  Table = Ssdt ({ kName });
  std::vector<std::uint8_t>  Short = Table;
  ACPI_SMM_INTERFACE_SSDT    Result;
  EFI_ACPI_TABLE_PROTOCOL    *Acpi = TheAcpiTables ().Protocol ();

  // Claims 35 bytes, one less than a header, although the vector still holds all 46.
  SetLength (Short, kHeaderSize - 1);
  // Revision 1 AML holds 32-bit integers: a block above 4 GiB cannot be patched in.
  EXPECT_EQ (AcpiSmmInterfaceInstallSsdt (Acpi, Table.data (), kFourGiB, &Result), EFI_INVALID_PARAMETER);
  EXPECT_EQ (AcpiSmmInterfaceInstallSsdt (Acpi, Short.data (), kBlock, &Result), EFI_INVALID_PARAMETER);
  EXPECT_EQ (AcpiSmmInterfaceInstallSsdt (nullptr, Table.data (), kBlock, &Result), EFI_INVALID_PARAMETER);
  EXPECT_EQ (AcpiSmmInterfaceInstallSsdt (Acpi, nullptr, kBlock, &Result), EFI_INVALID_PARAMETER);
  EXPECT_EQ (AcpiSmmInterfaceInstallSsdt (Acpi, Table.data (), kBlock, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ (TheAcpiTables ().InstallCalls (), 0u);
}

TEST_F (DxeKitTest, AFailedCopyOrInstallIsAnErrorAndInstallsNothing) {
  std::vector<std::uint8_t>  Table = Ssdt ({ kName, kRegion });
  ACPI_SMM_INTERFACE_SSDT    Result;
  EFI_ACPI_TABLE_PROTOCOL    *Acpi = TheAcpiTables ().Protocol ();

  Fw.Inject (Service::AllocatePool, EFI_OUT_OF_RESOURCES);
  EXPECT_EQ (AcpiSmmInterfaceInstallSsdt (Acpi, Table.data (), kBlock, &Result), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ (TheAcpiTables ().InstallCalls (), 0u);

  for (EFI_STATUS Refusal : { EFI_OUT_OF_RESOURCES, EFI_ABORTED }) {
    TheAcpiTables ().Inject (Refusal);
    EXPECT_EQ (AcpiSmmInterfaceInstallSsdt (Acpi, Table.data (), kBlock, &Result), Refusal);
    EXPECT_EQ (Result.TableKey, 0u);
  }

  EXPECT_TRUE (TheAcpiTables ().Installed ().empty ());
}

//
// MM communication as MmCommunicationDxe gives it: the header, then exactly
// MessageLength bytes, for the MM model's handlers.
//
std::size_t  mCommunications;
UINTN        mCommSize;

EFI_STATUS
EFIAPI
Communicate (
  IN CONST EFI_MM_COMMUNICATION2_PROTOCOL  *This,
  IN OUT VOID                              *CommBufferPhysical,
  IN OUT VOID                              *CommBufferVirtual,
  IN OUT UINTN                             *CommSize OPTIONAL
  )
{
  auto  *Header = static_cast<EFI_MM_COMMUNICATE_HEADER *>(CommBufferVirtual);

  mCommunications++;
  mCommSize = *CommSize;
  if (*CommSize != OFFSET_OF (EFI_MM_COMMUNICATE_HEADER, Data) + Header->MessageLength) {
    return EFI_INVALID_PARAMETER;
  }

  return TheMmServices ().Communicate (Header->HeaderGuid, Header->Data, Header->MessageLength);
}

EFI_MM_COMMUNICATION2_PROTOCOL  mCommunication = { Communicate };

//
// An MM handler of the hand-over's GUID: what it received, and its answer.
//
std::vector<std::uint8_t>  mReceived;
EFI_STATUS                 mAnswer;

EFI_STATUS
EFIAPI
TakeHandOver (
  IN     EFI_HANDLE  DispatchHandle,
  IN     CONST VOID  *Context,
  IN OUT VOID        *CommBuffer,
  IN OUT UINTN       *CommBufferSize
  )
{
  UINT64  Answer = mAnswer;

  mReceived.assign (static_cast<std::uint8_t *>(CommBuffer), static_cast<std::uint8_t *>(CommBuffer) + *CommBufferSize);
  std::memcpy (static_cast<std::uint8_t *>(CommBuffer) + MmKitTest::kStatusOffset, &Answer, sizeof (Answer));
  return EFI_SUCCESS;
}

class DxeHandOverTest : public DxeKitTest {
protected:
  Record        R { kHighestBlock };
  std::uint8_t  Context[3] = { 0xC1, 0xC2, 0xC3 };

  void
  SetUp (
    ) override
  {
    DxeKitTest::SetUp ();
    TheMmServices ().Reset ();
    mCommunications = 0;
    mReceived.clear ();
    mAnswer = EFI_SUCCESS;
    gBits   = 2;
  }

  /// The platform has MM: MM communication is installed.
  void
  InstallCommunication (
    )
  {
    EFI_HANDLE  Handle = nullptr;

    ASSERT_EQ (Fw.DoInstall (&Handle, gEfiMmCommunication2ProtocolGuid, &mCommunication), EFI_SUCCESS);
  }

  void
  RegisterHandler (
    )
  {
    EFI_HANDLE      Handle;
    const EFI_GUID  Guid = HandOverGuid ();

    ASSERT_EQ (gMmst->MmiHandlerRegister (TakeHandOver, &Guid, &Handle), EFI_SUCCESS);
  }

  EFI_STATUS
  HandOver (
    )
  {
    return AcpiSmmInterfaceHandOver (reinterpret_cast<ACPI_SMM_INTERFACE_PROTOCOL *>(R.Bytes), Context, sizeof (Context));
  }

  VOID *
  Published (
    )
  {
    EFI_GUID  Guid       = HandOverGuid ();
    VOID      *Interface = nullptr;

    return (Fw.DoLocateProtocol (&Guid, &Interface) == EFI_SUCCESS) ? Interface : nullptr;
  }

  /// The message as the DXE part must fill it.
  std::vector<std::uint8_t>
  Expected (
    ) const
  {
    HandOverMessage  M (kHighestBlock, 2);

    M.Put32 (MmKitTest::kContextSizeOffset, sizeof (Context));
    std::memcpy (&M.Bytes[MmKitTest::kContextOffset], Context, sizeof (Context));
    return std::vector<std::uint8_t>(M.Bytes, M.Bytes + sizeof (M.Bytes));
  }
};

TEST_F (DxeHandOverTest, WithoutMmNothingIsReadSentOrPublished) {
  EXPECT_EQ (HandOver (), EFI_UNSUPPORTED);
  EXPECT_EQ (gGetCalls, 0u);
  EXPECT_EQ (Published (), nullptr);
}

TEST_F (DxeHandOverTest, SendsTheMessageAndReturnsTheMmAnswer) {
  InstallCommunication ();
  RegisterHandler ();
  for (EFI_STATUS Answer : { EFI_SUCCESS, EFI_ACCESS_DENIED, EFI_ALREADY_STARTED }) {
    mAnswer = Answer;
    EXPECT_EQ (HandOver (), Answer);
    EXPECT_EQ (mReceived, Expected ());
  }

  // The header (GUID and MessageLength) and the message, exactly.
  EXPECT_EQ (mCommSize, 24u + MmKitTest::kMessageSize);
  EXPECT_EQ (gGetCalls, 3u);
  EXPECT_EQ (Published (), nullptr);
}

TEST_F (DxeHandOverTest, WithNoMmHandlerPublishesTheMessageOnce) {
  InFreshModule ([&] {
    InstallCommunication ();
    EXPECT_EQ (HandOver (), EFI_NOT_STARTED);
    EXPECT_EQ (mCommunications, 1u);
    ASSERT_NE (Published (), nullptr);
    EXPECT_EQ (std::vector<std::uint8_t>(static_cast<std::uint8_t *>(Published ()), static_cast<std::uint8_t *>(Published ()) + MmKitTest::kMessageSize),
               Expected ());
    EXPECT_EQ (HandOver (), EFI_ALREADY_STARTED);
    EXPECT_EQ (mCommunications, 1u);
  });
}

TEST_F (DxeHandOverTest, ABadRecordBitsOrContextSendNothing) {
  auto  *Interface = reinterpret_cast<ACPI_SMM_INTERFACE_PROTOCOL *>(R.Bytes);

  InstallCommunication ();
  RegisterHandler ();
  EXPECT_EQ (AcpiSmmInterfaceHandOver (nullptr, nullptr, 0), EFI_INVALID_PARAMETER);
  EXPECT_EQ (AcpiSmmInterfaceHandOver (Interface, nullptr, 1), EFI_INVALID_PARAMETER);
  EXPECT_EQ (AcpiSmmInterfaceHandOver (Interface, Context, MmKitTest::kContextLimit + 1), EFI_INVALID_PARAMETER);
  gBits = 4;
  EXPECT_EQ (HandOver (), EFI_PROTOCOL_ERROR);
  R.Bytes[0] = 2;
  EXPECT_EQ (HandOver (), EFI_INCOMPATIBLE_VERSION);
  EXPECT_EQ (mCommunications, 0u);
}
}  // namespace

// InitGoogleTest has to run first, as it takes GoogleTest's own options out of argv. The returned
// value is non-zero if a test failed, which is how a calling script learns of it.
int
main (
  int   argc,
  char  *argv[]
  )
{
  testing::InitGoogleTest (&argc, argv);
  return RUN_ALL_TESTS ();
}
