/** @file
  Checks of the host platform models: the recording bus, CMOS and PCI
  configuration space as the real EDK II PCI libraries reach them, the
  16550 UART with the faults of real parts, the firmware services model,
  SMRAM as SmmIsBufferOutsideSmmValid sees it and the ACPI table protocol.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <algorithm>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>
#include <PlatformModel/AcpiTables.h>
#include <PlatformModel/Breakpoint.h>
#include <PlatformModel/Bus.h>
#include <PlatformModel/Cmos.h>
#include <PlatformModel/Firmware.h>
#include <PlatformModel/PciConfig.h>
#include <PlatformModel/SmmMemory.h>
#include <PlatformModel/Uart16550.h>

extern "C" {
  #include <Uefi.h>
  #include <Library/BaseLib.h>
  #include <Library/IoLib.h>
  #include <Library/PciLib.h>
  #include <Library/SmmMemLib.h>
}

using namespace PlatformModel;

// Each test drives a host model through the calls that firmware code makes, such as port I/O, PCI
// library reads and service tables, then reads the model's own state to see what arrived. The bus,
// firmware, SMRAM and ACPI models are process-wide objects, so a fixture or the test itself must
// clear them first, or results of an earlier test leak in. The UART objects are local instead:
// they claim their ports when constructed and give them up when destroyed. Many checks depend on
// the order of accesses, because reading a status register moves the UART model's time forward.
class PlatformModelTest : public ::testing::Test {
protected:
  void
  SetUp (
    ) override
  {
    TheBus ().ClearLog ();
  }
};

TEST_F (PlatformModelTest, UnclaimedPortsFloatHighAndAreRecorded) {
  // A read that no model claims returns all ones in the width of the access, so the 8-bit read
  // gives 0xFF and the 32-bit read 0xFFFFFFFF.
  EXPECT_EQ (IoRead8 (0x4F), 0xFF);
  EXPECT_EQ (IoRead32 (0x1234), 0xFFFFFFFFu);
  IoWrite8 (0x80, 0x12);
  // The log is compared whole, so order, value and width all count. The entries without a width
  // stand for the one-byte accesses.
  EXPECT_EQ (TheBus ().Log (), (std::vector<Access> { IoR (0x4F, 0xFF), IoR (0x1234, 0xFFFFFFFF, 4), IoW (0x80, 0x12) }));
  EXPECT_EQ (TheBus ().UnclaimedCount (), 3u);
}

TEST_F (PlatformModelTest, CmosIndexSelectsByteAndKeepsNmiBit) {
  Cmos  Rtc;

  Rtc[0x7A] = 0x40;
  IoWrite8 (0x70, 0x7A);
  EXPECT_EQ (IoRead8 (0x71), 0x40);
  // 0xFA is 0x7A with bit 7, the NMI bit, set. The same byte must answer, while LastIndexWrite
  // keeps the value with that bit.
  IoWrite8 (0x70, 0xFA);
  EXPECT_EQ (IoRead8 (0x71), 0x40);
  EXPECT_EQ (Rtc.LastIndexWrite (), 0xFA);
}

TEST_F (PlatformModelTest, PciLibReachesPresentFunctionsOnly) {
  PciConfig  Pci;

  Pci.AddFunction (0, 0, 0)[0xFC] = 4;
  Pci.AddFunction (0, 31, 0);
  EXPECT_EQ (PciRead8 (PCI_LIB_ADDRESS (0, 0, 0, 0xFC)), 4);
  PciWrite32 (PCI_LIB_ADDRESS (0, 31, 0, 0x80), 0x340B1010);
  EXPECT_EQ (Pci.Read32 (0, 31, 0, 0x80), 0x340B1010u);
  // Device 31 has only function 0 here, so function 1 answers with all ones as an empty slot does.
  EXPECT_EQ (PciRead32 (PCI_LIB_ADDRESS (0, 31, 1, 0x10)), 0xFFFFFFFFu);
  // 0x8000F910 is the enable bit, device 31 as 0xF800, function 1 as 0x100 and register 0x10.
  // Finding it in the log shows that the library call really went through the address port, even
  // for an absent function.
  EXPECT_NE (
    std::find (TheBus ().Log ().begin (), TheBus ().Log ().end (), IoW (0xCF8, 0x8000F910, 4)),
    TheBus ().Log ().end ()
    );
}

//
// UART model: what a real part does with the accesses a console makes.
//
constexpr std::uint16_t  kUartPort = 0x3F8;

// Writes 'a', 'b' and so on without polling LSR, so bytes beyond the room in the transmitter are
// lost. Each call starts again at 'a', which the expected texts below rely on.
void
WriteBytes (
  std::size_t  Count
  )
{
  for (std::size_t Index = 0; Index < Count; Index++) {
    IoWrite8 (kUartPort + Uart16550::kThr, static_cast<UINT8>('a' + Index));
  }
}

// One FCR write: the FIFO state before it, the value written and the number of waiting bytes it
// must throw away. Name becomes part of the test name, so it has to be unique and free of spaces.
struct FcrCase {
  const char      *Name;
  bool            FifoOn;
  std::uint8_t    Fcr;
  std::size_t     Discarded;
};

class UartFcrTest : public PlatformModelTest, public ::testing::WithParamInterface<FcrCase> {};

//
// Three bytes wait in the transmit FIFO (one in the holding register with
// the FIFO off) when FCR is written. The holding register is no FIFO: only
// switching the FIFO on empties it.
//
TEST_P (UartFcrTest, TransmitFifoKeepsItsBytesOnlyWhileItStaysOnWithoutReset) {
  Uart16550  Uart { kUartPort };

  Uart.SetFifoEnabled (GetParam ().FifoOn);
  // No LSR read comes between these writes and the FCR write, so the clock still counts every byte
  // as waiting.
  WriteBytes (GetParam ().FifoOn ? 3 : 1);
  IoWrite8 (kUartPort + Uart16550::kFcr, GetParam ().Fcr);

  EXPECT_EQ (Uart.DiscardedByFcr (), GetParam ().Discarded);
  // A discarded byte is taken back out of Sent, so the two counts add up to the bytes written. A
  // smaller sum would mean that a byte was lost to an overrun instead.
  EXPECT_EQ (Uart.Sent ().size () + Uart.DiscardedByFcr (), GetParam ().FifoOn ? 3u : 1u);
  EXPECT_EQ (Uart.FifoEnabled (), (GetParam ().Fcr & Uart16550::kFcrFifoEnable) != 0);
}

// 0x05 sets the enable bit and the transmit reset bit, so all three bytes go. 0x03 resets the
// receive side only and 0x00 changes the FIFO state, which again costs three. 0x06 asks for both
// resets without bit 0 while the FIFO is off: the state does not change and nothing is discarded.
INSTANTIATE_TEST_SUITE_P (
  Uart16550,
  UartFcrTest,
  ::testing::Values (
                FcrCase { "FifoStaysOn", true, 0x01, 0 },
                FcrCase { "TransmitFifoReset", true, 0x05, 3 },
                FcrCase { "ReceiveFifoResetOnly", true, 0x03, 0 },
                FcrCase { "Bit0Cleared", true, 0x00, 3 },
                FcrCase { "FifoSwitchedOn", false, 0x01, 1 },
                FcrCase { "FifoStaysOff", false, 0x00, 0 },
                FcrCase { "ResetBitsWithoutBit0ActOnNoFifo", false, 0x06, 0 }
                ),
  [](const ::testing::TestParamInfo<FcrCase> &Info) { return std::string (Info.param.Name); }
  );

//
// A 16450 ignores FCR and holds one byte: a byte written while THRE is clear
// is lost, one written once THRE shows is taken.
//
TEST_F (PlatformModelTest, Uart16450HasNoFifoAndOneHoldingRegister) {
  Uart16550  Uart { kUartPort };

  Uart.SetPart (Uart16550::Part::Uart16450);
  // After a byte is taken, the first LSR read shows a busy transmitter and the second shows THRE.
  Uart.SetDrainReads (2);
  // On a 16550 this value would enable the FIFOs and IIR would read 0xC1. Here IIR keeps only the
  // no-interrupt bit.
  IoWrite8 (kUartPort + Uart16550::kFcr, 0x07);
  EXPECT_EQ (IoRead8 (kUartPort + Uart16550::kIir), 0x01);
  EXPECT_FALSE (Uart.FifoEnabled ());

  // 'a' fills the holding register and 'b' is the first overrun.
  WriteBytes (2);
  EXPECT_EQ (IoRead8 (kUartPort + Uart16550::kLsr), 0x00);
  // One busy read has passed but THRE has not shown yet, so this 'a' is the second overrun.
  WriteBytes (1);
  // THRE comes without TEMT: the holding register is free while the last byte is still being
  // shifted out. From here the next write is taken, which makes the text "aa".
  EXPECT_EQ (IoRead8 (kUartPort + Uart16550::kLsr), Uart16550::kLsrThre);
  WriteBytes (1);
  EXPECT_EQ (Uart.SentText (), "aa");
  EXPECT_EQ (Uart.Overruns (), 2u);
}

TEST_F (PlatformModelTest, DeadUartIgnoresWritesAndReadsAsItWasLeft) {
  Uart16550  Uart { kUartPort };

  // Sets divisor 12, the default LCR value 0x03 and the FIFO directly, without bus accesses, as if
  // earlier code had programmed the part.
  Uart.PresetProgrammed (12);
  Uart.SetDead (true);
  for (std::uint8_t Offset = 0; Offset < Uart16550::kRegisterCount; Offset++) {
    // At the LCR offset 0x80 would set DLAB on a live part, and the byte written after the loop
    // would then land in the divisor latch. The LCR, divisor and Sent checks together rule that
    // out.
    IoWrite8 (kUartPort + Offset, 0x80);
  }

  WriteBytes (1);
  EXPECT_EQ (Uart.Lcr (), 0x03);
  EXPECT_EQ (Uart.Divisor (), 12);
  EXPECT_TRUE (Uart.FifoEnabled ());
  EXPECT_EQ (Uart.Mcr (), 0x00);
  EXPECT_TRUE (Uart.Sent ().empty ());
  // 0xC1 is the FIFO bits plus no interrupt pending. LSR shows THRE and TEMT because the clock was
  // never handed a byte.
  EXPECT_EQ (IoRead8 (kUartPort + Uart16550::kIir), 0xC1);
  EXPECT_EQ (IoRead8 (kUartPort + Uart16550::kLsr), 0x60);
}

TEST_F (PlatformModelTest, FarEndHoldingOffClearsCtsForThatManyMsrReads) {
  Uart16550  Uart { kUartPort };

  Uart.Msr () = Uart16550::kMsrDsr | Uart16550::kMsrCts;
  // Each MSR read uses up one of the two held-off reads, so CTS comes back on the third.
  Uart.HoldOff (2);
  EXPECT_EQ (IoRead8 (kUartPort + Uart16550::kMsr), Uart16550::kMsrDsr);
  EXPECT_EQ (IoRead8 (kUartPort + Uart16550::kMsr), Uart16550::kMsrDsr);
  EXPECT_EQ (IoRead8 (kUartPort + Uart16550::kMsr), Uart16550::kMsrDsr | Uart16550::kMsrCts);
  // Holding off masks CTS in the value read and leaves the stored register alone.
  EXPECT_EQ (Uart.Msr (), Uart16550::kMsrDsr | Uart16550::kMsrCts);
}

// Runs once for each level at which the lines of a missing part can float.
class AbsentUartTest : public PlatformModelTest, public ::testing::WithParamInterface<Uart16550::Floating> {};

TEST_P (AbsentUartTest, EveryRegisterReadsAsTheLinesFloatAndNothingReachesIt) {
  const std::uint8_t  Lines = GetParam () == Uart16550::Floating::High ? 0xFF : 0x00;
  Uart16550           Uart { kUartPort };

  // For High the registers are simply not claimed and the bus supplies the ones. For Low a stub is
  // mapped that reads zero and drops writes.
  Uart.SetPresent (false, GetParam ());
  for (std::uint8_t Offset = 0; Offset < Uart16550::kRegisterCount; Offset++) {
    // 0x83 would leave DLAB and the word length in LCR if it got through, so LCR reading 0x00
    // afterwards is a real check.
    IoWrite8 (kUartPort + Offset, 0x83);
    EXPECT_EQ (IoRead8 (kUartPort + Offset), Lines) << int (Offset);
  }

  EXPECT_EQ (Uart.Lcr (), 0x00);
  EXPECT_TRUE (Uart.FcrWrites ().empty ());
  EXPECT_TRUE (Uart.Sent ().empty ());
  // The loop did read the LSR offset, but an absent part must not count it.
  EXPECT_EQ (Uart.LsrReads (), 0u);

  // Coming back replaces the stub or the empty range with the real registers, and the untouched
  // transmitter reads as idle.
  Uart.SetPresent (true);
  EXPECT_EQ (IoRead8 (kUartPort + Uart16550::kLsr), 0x60);
}

INSTANTIATE_TEST_SUITE_P (
  Uart16550,
  AbsentUartTest,
  ::testing::Values (Uart16550::Floating::High, Uart16550::Floating::Low),
  [](const ::testing::TestParamInfo<Uart16550::Floating> &Info) {
    return Info.param == Uart16550::Floating::High ? "FloatingHigh" : "FloatingLow";
  }
  );

//
// Firmware model: the services behave as the UEFI specification describes
// them, so that code under test meets a firmware, not a script.
//
class FirmwareModelTest : public ::testing::Test {
protected:
  // The two GUIDs differ in their last byte only, so a comparison that stops early would mix them
  // up.
  static constexpr EFI_GUID  kGuidA = {
    0x1B0F6E2C, 0x4C4E, 0x4F1D, { 0x9A, 0x55, 0x2E, 0x61, 0x0B, 0x7C, 0x33, 0x01 }
  };
  static constexpr EFI_GUID  kGuidB = {
    0x1B0F6E2C, 0x4C4E, 0x4F1D, { 0x9A, 0x55, 0x2E, 0x61, 0x0B, 0x7C, 0x33, 0x02 }
  };

  // Fw must stay declared before Bs, whose initialiser uses it. Bs is fetched before SetUp calls
  // Reset, so the services table has to stay at the same address across a reset.
  Firmware &Fw = TheFirmware ();
  EFI_BOOT_SERVICES *Bs = Fw.BootServices ();

  void
  SetUp (
    ) override
  {
    Fw.Reset ();
  }
};

TEST_F (FirmwareModelTest, AllocatorHonoursLimitAlignmentAndUse) {
  constexpr EFI_PHYSICAL_ADDRESS  kBase = Firmware::kMemoryBase;
  EFI_PHYSICAL_ADDRESS            Address;

  // The highest fit whose last byte is at or below the limit, on a page boundary.
  Address = kBase + 0x100800;
  // The page at offset 0x100000 would end at 0x100FFF, above the limit, so the block must end just
  // below 0x100000. With 65 pages it starts at page 0x100 - 65 = 0xBF. Address is the limit on
  // entry and the result on return, so it is set again before each call that reads it.
  ASSERT_EQ (Bs->AllocatePages (AllocateMaxAddress, EfiACPIMemoryNVS, 65, &Address), EFI_SUCCESS);
  EXPECT_EQ (Address, kBase + 0x100000 - 65 * EFI_PAGE_SIZE);
  // The next block goes below the first.
  Address = kBase + 0x100800;
  ASSERT_EQ (Bs->AllocatePages (AllocateMaxAddress, EfiBootServicesData, 1, &Address), EFI_SUCCESS);
  EXPECT_EQ (Address, kBase + 0x100000 - 66 * EFI_PAGE_SIZE);
  // A limit below the memory, a misplaced or taken fixed address, a free-type request.
  Address = kBase - 1;
  EXPECT_EQ (Bs->AllocatePages (AllocateMaxAddress, EfiBootServicesData, 1, &Address), EFI_OUT_OF_RESOURCES);
  Address = kBase + 0x800;
  EXPECT_EQ (Bs->AllocatePages (AllocateAddress, EfiBootServicesData, 1, &Address), EFI_NOT_FOUND);
  // This is the last page of the 65-page block, hence already taken.
  Address = kBase + 0x100000 - EFI_PAGE_SIZE;
  EXPECT_EQ (Bs->AllocatePages (AllocateAddress, EfiBootServicesData, 1, &Address), EFI_NOT_FOUND);
  EXPECT_EQ (Bs->AllocatePages (AllocateAnyPages, EfiConventionalMemory, 1, &Address), EFI_INVALID_PARAMETER);
  // Memory taken all the way up: nothing fits any more.
  Fw.Occupy (kBase + 0x100000, Firmware::kMemoryPages - 0x100);
  // The 190 pages below the two allocations are filled here and everything from page 0x100 up by
  // the call before, so no free page is left.
  Fw.Occupy (kBase, 0x100 - 66);
  EXPECT_EQ (Bs->AllocatePages (AllocateAnyPages, EfiBootServicesData, 1, &Address), EFI_OUT_OF_RESOURCES);

  // Refused requests are recorded too, while Occupy is not a request. AddressIn holds the limit as
  // passed, before the call overwrote it.
  ASSERT_EQ (Fw.AllocateRequests ().size (), 7u);
  EXPECT_EQ (Fw.AllocateRequests ()[0].AddressIn, kBase + 0x100800);
  EXPECT_EQ (Fw.AllocateRequests ()[0].Kind, AllocateMaxAddress);

  auto  Map = Fw.MemoryMap ();

  // In address order: the occupied low part, the single boot services page, the 65 NVS pages and
  // the occupied top. Free memory would have added a descriptor.
  ASSERT_EQ (Map.size (), 4u);
  EXPECT_EQ (Map[2].PhysicalStart, kBase + 0x100000 - 65 * EFI_PAGE_SIZE);
  EXPECT_EQ (Map[2].NumberOfPages, 65u);
  EXPECT_EQ (Map[2].Type, static_cast<UINT32>(EfiACPIMemoryNVS));
}

TEST_F (FirmwareModelTest, GetMemoryMapReportsSizeThenDescriptors) {
  EFI_PHYSICAL_ADDRESS   Address = 0xFFFFFFFF;
  EFI_MEMORY_DESCRIPTOR  Map[4];
  // Room for one descriptor, while the map needs two: free memory and the allocation above it. The
  // refused call writes the needed size, which the second call passes back unchanged.
  UINTN                  Size = sizeof (EFI_MEMORY_DESCRIPTOR);
  UINTN                  Key;
  UINTN                  DescriptorSize;
  UINT32                 Version;

  ASSERT_EQ (Bs->AllocatePages (AllocateMaxAddress, EfiRuntimeServicesData, 2, &Address), EFI_SUCCESS);
  ASSERT_EQ (Bs->GetMemoryMap (&Size, Map, &Key, &DescriptorSize, &Version), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ (Size, 2 * sizeof (EFI_MEMORY_DESCRIPTOR));
  ASSERT_EQ (Bs->GetMemoryMap (&Size, Map, &Key, &DescriptorSize, &Version), EFI_SUCCESS);
  EXPECT_EQ (Map[0].Type, static_cast<UINT32>(EfiConventionalMemory));
  EXPECT_EQ (Map[1].PhysicalStart, Address);
  // Runtime memory carries the runtime attribute besides the cacheability one.
  EXPECT_EQ (Map[1].Attribute, EFI_MEMORY_WB | EFI_MEMORY_RUNTIME);
  ASSERT_EQ (Bs->FreePages (Address, 2), EFI_SUCCESS);
  // Freed pages must join the free range around them again, not remain a descriptor of their own.
  EXPECT_EQ (Fw.MemoryMap ().size (), 1u);
}

TEST_F (FirmwareModelTest, ProtocolDatabaseKeepsOrderAndIsAllOrNothing) {
  // The image handle already carries the loaded image protocol, which is why it comes first in the
  // list checked below.
  EFI_HANDLE  Image = Fw.CreateImageHandle ();
  EFI_HANDLE  Other = nullptr;
  // A and B serve only as distinct interface addresses.
  int         A, B;
  VOID        *Found;
  UINTN       Count;
  EFI_HANDLE  *Buffer;

  ASSERT_EQ (Bs->InstallProtocolInterface (&Image, const_cast<EFI_GUID *>(&kGuidA), EFI_NATIVE_INTERFACE, &A), EFI_SUCCESS);
  // A handle takes a GUID once, even when the second interface is a different one.
  EXPECT_EQ (Bs->InstallProtocolInterface (&Image, const_cast<EFI_GUID *>(&kGuidA), EFI_NATIVE_INTERFACE, &B), EFI_INVALID_PARAMETER);
  // One pair clashes: the whole call is undone and the new handle goes away.
  EXPECT_EQ (Bs->InstallMultipleProtocolInterfaces (&Other, &kGuidB, &B, &kGuidB, &A, nullptr), EFI_INVALID_PARAMETER);
  // The handle made for the first pair must not be reported, as the next call relies on null to
  // get a new one.
  EXPECT_EQ (Other, nullptr);
  ASSERT_EQ (Bs->InstallMultipleProtocolInterfaces (&Other, &kGuidB, &B, &kGuidA, &B, nullptr), EFI_SUCCESS);
  EXPECT_EQ (Fw.CountOf (kGuidA), 2u);

  auto  OnImage = Fw.ProtocolsOn (Image);

  ASSERT_EQ (OnImage.size (), 2u);
  EXPECT_EQ (OnImage[0].Guid, gEfiLoadedImageProtocolGuid);
  EXPECT_EQ (OnImage[1].Guid, kGuidA);
  EXPECT_EQ (Fw.LoadedImage (Image)->SystemTable, Fw.SystemTable ());

  ASSERT_EQ (Bs->HandleProtocol (Image, const_cast<EFI_GUID *>(&kGuidA), &Found), EFI_SUCCESS);
  EXPECT_EQ (Found, &A);
  EXPECT_EQ (Bs->HandleProtocol (Image, const_cast<EFI_GUID *>(&kGuidB), &Found), EFI_UNSUPPORTED);
  ASSERT_EQ (Bs->LocateProtocol (const_cast<EFI_GUID *>(&kGuidB), nullptr, &Found), EFI_SUCCESS);
  EXPECT_EQ (Found, &B);
  ASSERT_EQ (Bs->LocateHandleBuffer (ByProtocol, const_cast<EFI_GUID *>(&kGuidA), nullptr, &Count, &Buffer), EFI_SUCCESS);
  // Handles come back in the order in which they were made. The buffer belongs to the caller, who
  // frees it with FreePool.
  EXPECT_EQ (std::vector<EFI_HANDLE>(Buffer, Buffer + Count), (std::vector<EFI_HANDLE> { Image, Other }));
  EXPECT_EQ (Bs->FreePool (Buffer), EFI_SUCCESS);

  // A wrong interface leaves everything installed; the right ones empty the handle.
  EXPECT_EQ (Bs->UninstallMultipleProtocolInterfaces (Other, &kGuidB, &B, &kGuidA, &A, nullptr), EFI_INVALID_PARAMETER);
  // The first pair matched and only the second was wrong, so a count of 2 shows that the first was
  // put back.
  EXPECT_EQ (Fw.ProtocolsOn (Other).size (), 2u);
  ASSERT_EQ (Bs->UninstallMultipleProtocolInterfaces (Other, &kGuidB, &B, &kGuidA, &B, nullptr), EFI_SUCCESS);
  EXPECT_FALSE (Fw.HandleExists (Other));
  // Other still holds the value of the removed handle. As it is not null, the call must refuse it
  // and not create a new handle.
  EXPECT_EQ (Bs->InstallProtocolInterface (&Other, const_cast<EFI_GUID *>(&kGuidA), EFI_NATIVE_INTERFACE, &A), EFI_INVALID_PARAMETER);
}

TEST_F (FirmwareModelTest, InjectedFailuresHaveNoSideEffects) {
  EFI_HANDLE            Handle  = nullptr;
  EFI_PHYSICAL_ADDRESS  Address = 0xFFFFFFFF;
  int                   A;

  // Without a count the failure applies to one call, so the second AllocatePages succeeds. kAlways
  // keeps the other service failing.
  Fw.Inject (Service::AllocatePages, EFI_OUT_OF_RESOURCES);
  Fw.Inject (Service::InstallMultipleProtocolInterfaces, EFI_DEVICE_ERROR, Firmware::kAlways);
  EXPECT_EQ (Bs->AllocatePages (AllocateMaxAddress, EfiACPIMemoryNVS, 65, &Address), EFI_OUT_OF_RESOURCES);
  // The limit is untouched after the failure, so the retry can pass Address as it is.
  EXPECT_EQ (Address, 0xFFFFFFFFu);
  EXPECT_TRUE (Fw.Allocations ().empty ());
  EXPECT_EQ (Bs->AllocatePages (AllocateMaxAddress, EfiACPIMemoryNVS, 65, &Address), EFI_SUCCESS);
  for (int Round = 0; Round < 2; Round++) {
    EXPECT_EQ (Bs->InstallMultipleProtocolInterfaces (&Handle, &kGuidA, &A, nullptr), EFI_DEVICE_ERROR);
  }

  EXPECT_EQ (Handle, nullptr);
  // Calls that end in an injected failure count as well.
  EXPECT_EQ (Fw.Calls (Service::AllocatePages), 2u);
  EXPECT_EQ (Fw.Calls (Service::InstallMultipleProtocolInterfaces), 2u);
}

TEST_F (FirmwareModelTest, TplCallsAreLoggedAndMisuseCounted) {
  Fw.SetTpl (TPL_CALLBACK);
  // RaiseTPL returns the level in force before the call, here the one given to SetTpl.
  EXPECT_EQ (Bs->RaiseTPL (TPL_HIGH_LEVEL), static_cast<EFI_TPL>(TPL_CALLBACK));
  EXPECT_EQ (Fw.Tpl (), static_cast<EFI_TPL>(TPL_HIGH_LEVEL));
  Bs->RestoreTPL (TPL_CALLBACK);
  EXPECT_EQ (Fw.TplViolations (), 0u);
  // TPL_APPLICATION lies below the current TPL_CALLBACK, so this raise would lower the level and
  // counts as misuse.
  Bs->RaiseTPL (TPL_APPLICATION);
  EXPECT_EQ (Fw.TplViolations (), 1u);
  // The misused call is logged too, while SetTpl leaves no entry.
  ASSERT_EQ (Fw.TplCalls ().size (), 3u);
  EXPECT_EQ (Fw.TplCalls ()[1].Which, Service::RestoreTPL);
  EXPECT_EQ (Fw.TplCalls ()[1].Before, static_cast<EFI_TPL>(TPL_HIGH_LEVEL));
}

TEST_F (FirmwareModelTest, GetVariableFollowsTheUefiContract) {
  static CHAR16  Name[]  = { 'E', 'F', 'I', 'D', 'e', 'b', 'u', 'g', 0 };
  static CHAR16  Other[] = { 'X', 0 };
  constexpr UINT32  kAttributes = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;

  // One GetVariable call: which arguments are null, the size passed in, and the status, size and
  // attributes expected afterwards.
  struct Case {
    const char    *What;
    CHAR16        *Name;
    bool          GuidNull;
    bool          AttributesNull;
    UINTN         DataSize;
    bool          DataNull;
    EFI_STATUS    Status;
    UINTN         DataSizeOut;
    UINT32        AttributesOut;
  };
  // A null buffer with size 0 asks for the size and gets EFI_BUFFER_TOO_SMALL with 4. With size 8
  // the data would fit, so the null buffer is an error and the size stays 8. A buffer that is too
  // small still yields the attributes. Where the attributes pointer is null, the expected 0 is
  // just the untouched local variable.
  const Case  Cases[] = {
    { "fits",             Name,    false, false, 8, false, EFI_SUCCESS,           4, kAttributes },
    { "no attributes",    Name,    false, true,  4, false, EFI_SUCCESS,           4, 0           },
    { "too small",        Name,    false, false, 3, false, EFI_BUFFER_TOO_SMALL,  4, kAttributes },
    { "size only",        Name,    false, true,  0, true,  EFI_BUFFER_TOO_SMALL,  4, 0           },
    { "no data buffer",   Name,    false, true,  8, true,  EFI_INVALID_PARAMETER, 8, 0           },
    { "unknown name",     Other,   false, false, 8, false, EFI_NOT_FOUND,         8, 0           },
    { "no name",          nullptr, false, false, 8, false, EFI_INVALID_PARAMETER, 8, 0           },
    { "no vendor",        Name,    true,  false, 8, false, EFI_INVALID_PARAMETER, 8, 0           },
  };

  Fw.SetVariable (u"EFIDebug", kGuidA, kAttributes, { 0x40, 0, 0, 0x80 });
  for (const Case &C : Cases) {
    SCOPED_TRACE (C.What);
    UINT8   Data[8]    = {};
    UINT32  Attributes = 0;
    UINTN   Size       = C.DataSize;

    EXPECT_EQ (
      Fw.RuntimeServices ()->GetVariable (
                               C.Name,
                               C.GuidNull ? nullptr : const_cast<EFI_GUID *>(&kGuidA),
                               C.AttributesNull ? nullptr : &Attributes,
                               &Size,
                               C.DataNull ? nullptr : Data
                               ),
      C.Status
      );
    EXPECT_EQ (Size, C.DataSizeOut);
    EXPECT_EQ (Attributes, C.AttributesOut);
    // The last of the four stored bytes is 0x80, so a partial copy shows up here, as does a write
    // to the buffer on a failed call.
    EXPECT_EQ (Data[3], C.Status == EFI_SUCCESS ? 0x80 : 0);
  }

  UINTN  Size = 8;

  EXPECT_EQ (Fw.RuntimeServices ()->GetVariable (Name, const_cast<EFI_GUID *>(&kGuidA), nullptr, nullptr, nullptr), EFI_INVALID_PARAMETER);
  // Null data with size 8 would give EFI_INVALID_PARAMETER, as in the "no data buffer" case, so
  // the injected status must win over the argument checks.
  Fw.Inject (Service::GetVariable, EFI_NOT_AVAILABLE_YET);
  EXPECT_EQ (Fw.RuntimeServices ()->GetVariable (Name, const_cast<EFI_GUID *>(&kGuidA), nullptr, &Size, nullptr), EFI_NOT_AVAILABLE_YET);
  EXPECT_EQ (Size, 8u);

  const VariableCall  &Last = Fw.VariableCalls ().back ();

  // The two extra entries are the call with a null size pointer and the injected failure, so
  // refused calls are recorded with the rest.
  ASSERT_EQ (Fw.VariableCalls ().size (), std::size (Cases) + 2);
  EXPECT_EQ (Last.Name, u"EFIDebug");
  EXPECT_EQ (Last.Guid, kGuidA);
  EXPECT_TRUE (Last.AttributesNull);
  EXPECT_EQ (Last.DataSizeIn, 8u);
  EXPECT_EQ (Last.Status, EFI_NOT_AVAILABLE_YET);
}

TEST_F (FirmwareModelTest, ConfigurationTableAndHobListLayout) {
  HobList  Hobs;

  EXPECT_EQ (Fw.SystemTable ()->NumberOfTableEntries, 0u);
  EXPECT_EQ (Fw.SystemTable ()->ConfigurationTable, nullptr);

  // With 8-byte headers the first HOB takes 8 + 48 = 56 bytes. The first GUID HOB takes 8 + 16 + 8
  // = 32, and the second needs 27, which is rounded up to 32. The offsets are therefore 0, 56, 88,
  // 120 and 128, and the whole list is 136 bytes.
  Hobs.Other (EFI_HOB_TYPE_HANDOFF, std::vector<UINT8>(48)).Guid (kGuidA, 0x8000000080000040ULL).Guid (kGuidB, { 1, 2, 3 }).Raw (0x0003, 0).End ();
  Fw.AddConfigurationTable (kGuidB, Fw.DxeServices ());
  Fw.AddConfigurationTable (kGuidA, Hobs.Data ());
  ASSERT_EQ (Fw.SystemTable ()->NumberOfTableEntries, 2u);
  // The table holds the address of the list itself, so Hobs must outlive its entry.
  EXPECT_EQ (Fw.SystemTable ()->ConfigurationTable[1].VendorTable, Hobs.Data ());

  const UINT8  *List = static_cast<const UINT8 *>(Hobs.Data ());
  auto         Hob   = [&](std::size_t Index) { return reinterpret_cast<const EFI_HOB_GENERIC_HEADER *>(List + Hobs.OffsetOf (Index)); };

  EXPECT_EQ (Hob (0)->HobLength, 56u);
  EXPECT_EQ (Hob (1)->HobType, EFI_HOB_TYPE_GUID_EXTENSION);
  EXPECT_EQ (Hob (1)->HobLength, 32u);
  EXPECT_EQ (reinterpret_cast<const EFI_HOB_GUID_TYPE *>(Hob (1))->Name, kGuidA);
  // The data follow the 8-byte header and the 16-byte GUID.
  EXPECT_EQ (*reinterpret_cast<const UINT64 *>(List + Hobs.OffsetOf (1) + 24), 0x8000000080000040ULL);
  EXPECT_EQ (Hob (2)->HobLength, 32u);
  // Raw stores the length as given, so a walker that steps by HobLength would not get past this
  // HOB. Its header still takes 8 bytes in the list.
  EXPECT_EQ (Hob (3)->HobLength, 0u);
  EXPECT_EQ (Hobs.OffsetOf (4), Hobs.OffsetOf (3) + 8);
  EXPECT_EQ (Hob (4)->HobType, EFI_HOB_TYPE_END_OF_HOB_LIST);
  EXPECT_EQ (Hobs.Size (), Hobs.OffsetOf (4) + 8);

  EXPECT_TRUE (Fw.RemoveConfigurationTable (kGuidB));
  // Removing the first entry moves the second one down to index 0.
  EXPECT_EQ (Fw.SystemTable ()->ConfigurationTable[0].VendorGuid, kGuidA);
  Fw.Reset ();
  EXPECT_EQ (Fw.SystemTable ()->ConfigurationTable, nullptr);
}

TEST_F (FirmwareModelTest, BreakpointCounterCountsAndResumes) {
  BreakpointCounter  Breakpoints;

  CpuBreakpoint ();
  // This call is reached only because the first one returned.
  CpuBreakpoint ();
  EXPECT_EQ (Breakpoints.Count (), 2u);
}

//
// SMRAM model: SmmIsBufferOutsideSmmValid's answers, faults included.
//
TEST_F (FirmwareModelTest, SmmBufferCheckFollowsSmmMemLib) {
  SmmMemory             &Smm = TheSmmMemory ();
  EFI_PHYSICAL_ADDRESS  Nvs  = 0xFFFFFFFF;
  EFI_PHYSICAL_ADDRESS  Reserved = 0xFFFFFFFF;
  EFI_PHYSICAL_ADDRESS  Data = 0xFFFFFFFF;
  EFI_PHYSICAL_ADDRESS  Late = 0xFFFFFFFF;
  constexpr UINT64      kMax = (UINT64 (1) << 36) - 1;

  // The fixture does not reset this model. An ASSERT that fails leaves the test before its closing
  // Reset, so the one here is needed as well.
  Smm.Reset ();
  Smm.SetAddressBits (36);
  // SMRAM covers 0x7F000000 to 0x7F7FFFFF.
  Smm.AddSmram (0x7F000000, SIZE_8MB);
  ASSERT_EQ (Bs->AllocatePages (AllocateMaxAddress, EfiACPIMemoryNVS, 65, &Nvs), EFI_SUCCESS);
  ASSERT_EQ (Bs->AllocatePages (AllocateMaxAddress, EfiReservedMemoryType, 2, &Reserved), EFI_SUCCESS);
  ASSERT_EQ (Bs->AllocatePages (AllocateMaxAddress, EfiBootServicesData, 1, &Data), EFI_SUCCESS);

  // Before the lock: everything but SMRAM and addresses past the width.
  EXPECT_TRUE (SmmIsBufferOutsideSmmValid (Data, EFI_PAGE_SIZE));
  EXPECT_TRUE (SmmIsBufferOutsideSmmValid (0x7F000000 - 16, 16));
  // The 16-byte buffer ends at 0x7EFFFFFF; one more byte reaches the first byte of SMRAM.
  EXPECT_FALSE (SmmIsBufferOutsideSmmValid (0x7F000000 - 16, 17));
  EXPECT_FALSE (SmmIsBufferOutsideSmmValid (0x7F7FFFFF, 1));
  // Neither end of this range, 0x70000000 to 0x8FFFFFFF, lies in SMRAM, but SMRAM lies inside it.
  EXPECT_FALSE (SmmIsBufferOutsideSmmValid (0x70000000, 0x20000000));
  EXPECT_TRUE (SmmIsBufferOutsideSmmValid (kMax, 1));
  // The last byte would be kMax + 1, one past the address width.
  EXPECT_FALSE (SmmIsBufferOutsideSmmValid (kMax - 2, 4));
  // In 64 bits this end wraps round to 0x1000, so a check on the plain sum could take the buffer
  // for a low one.
  EXPECT_FALSE (SmmIsBufferOutsideSmmValid (0xFFFFFFFFFFFFF000ULL, 0x2000));

  // After the lock: inside one reserved, runtime or ACPI NVS descriptor of
  // the map kept at SmmEndOfDxe, whichever it is.
  Smm.EndOfDxe ();
  // The type would qualify, but the block is made after the map was kept, so it is refused below.
  ASSERT_EQ (Bs->AllocatePages (AllocateMaxAddress, EfiACPIMemoryNVS, 1, &Late), EFI_SUCCESS);
  Smm.ReadyToLock ();
  // Drops the records made before the lock, so that the counts and indexes below start at zero.
  Smm.ClearChecks ();
  EXPECT_TRUE (SmmIsBufferOutsideSmmValid (Nvs, 65 * EFI_PAGE_SIZE));
  EXPECT_TRUE (SmmIsBufferOutsideSmmValid (Reserved + 8, 8));
  EXPECT_FALSE (SmmIsBufferOutsideSmmValid (Nvs, 65 * EFI_PAGE_SIZE + 1));
  EXPECT_FALSE (SmmIsBufferOutsideSmmValid (Data, 1));
  EXPECT_FALSE (SmmIsBufferOutsideSmmValid (Late, 1));
  EXPECT_EQ (Smm.Checks ().size (), 5u);
  EXPECT_EQ (Smm.Checks ()[2], (BufferCheck { Nvs, 65 * EFI_PAGE_SIZE + 1, false }));
  Smm.Reset ();
}

//
// ACPI table protocol model: a copy with its checksum, a key, and refusals
// that install nothing.
//
TEST_F (FirmwareModelTest, AcpiTableProtocolInstallsACheckedCopy) {
  AcpiTables                 &Acpi = TheAcpiTables ();
  EFI_ACPI_TABLE_PROTOCOL    *Protocol = Acpi.Protocol ();
  std::vector<std::uint8_t>  Table (40, 0x11);
  UINT32                     Length = 40;
  // Starts at a value no step expects, so the 0 found after the refused calls must have been
  // written by one of them.
  UINTN                      Key    = 99;
  std::uint8_t               Sum    = 0;

  Acpi.Reset ();
  // An ACPI header has its 32-bit table length at offset 4. The sizes passed to the install calls
  // are measured against it, which is why 39 is refused.
  std::memcpy (&Table[4], &Length, sizeof (Length));
  EXPECT_EQ (Protocol->InstallAcpiTable (Protocol, Table.data (), 39, &Key), EFI_INVALID_PARAMETER);
  EXPECT_EQ (Protocol->InstallAcpiTable (Protocol, Table.data (), 40, nullptr), EFI_INVALID_PARAMETER);
  Acpi.Inject (EFI_OUT_OF_RESOURCES);
  EXPECT_EQ (Protocol->InstallAcpiTable (Protocol, Table.data (), 40, &Key), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ (Key, 0u);
  EXPECT_TRUE (Acpi.Installed ().empty ());

  ASSERT_EQ (Protocol->InstallAcpiTable (Protocol, Table.data (), 40, &Key), EFI_SUCCESS);
  // Changes the caller's buffer after the install, to tell a copy from a kept pointer.
  Table[0] = 0;
  ASSERT_EQ (Acpi.Installed ().size (), 1u);
  EXPECT_EQ (Acpi.Installed ()[0].Key, Key);
  EXPECT_EQ (Acpi.Installed ()[0].Bytes[0], 0x11) << "a copy, not the caller's buffer";
  for (std::uint8_t Byte : Acpi.Installed ()[0].Bytes) {
    Sum = static_cast<std::uint8_t>(Sum + Byte);
  }

  // The table as filled in adds up to 36 * 0x11 + 40 = 652, which is 140 modulo 256. Zero is
  // reached only if the install worked out a checksum.
  EXPECT_EQ (Sum, 0);
  EXPECT_EQ (Protocol->UninstallAcpiTable (Protocol, Key + 1), EFI_NOT_FOUND);
  EXPECT_EQ (Protocol->UninstallAcpiTable (Protocol, Key), EFI_SUCCESS);
  EXPECT_TRUE (Acpi.Installed ().empty ());
  // The two refusals, the injected failure and the success all count; the uninstall calls do not.
  EXPECT_EQ (Acpi.InstallCalls (), 4u);
}

// InitGoogleTest takes its own options out of argc and argv and has to run before the tests. The
// result is nonzero when a test fails, which a calling script can rely on.
int
main (
  int   argc,
  char  *argv[]
  )
{
  testing::InitGoogleTest (&argc, argv);
  return RUN_ALL_TESTS ();
}
