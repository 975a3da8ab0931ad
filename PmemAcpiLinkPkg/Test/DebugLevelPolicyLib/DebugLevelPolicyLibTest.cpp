/** @file
  Host tests of the debug level policy with the configured build settings
  (build level 0, preset word 0): the debug-level HOB, the "EFIDebug"
  variable, the CMOS level bytes, the TPL test, the debug-mask protocol and
  the constructor's and destructor's results.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "DebugLevelPolicyLibTest.h"

#include <functional>

using namespace DebugLevelPolicyTest;

namespace {
/// A GUID that names no HOB or table of the firmware.
constexpr EFI_GUID  kUnrelatedGuid = {
  0x2B1D4C5E, 0x6F70, 0x4A81, { 0x92, 0xA3, 0xB4, 0xC5, 0xD6, 0xE7, 0xF8, 0x09 }
};

// Copies the GUID as it lies in memory, 16 bytes, so that a HOB payload built by hand carries the
// name exactly where a GUID-extension HOB has it, right behind the 8-byte header.
std::vector<std::uint8_t>
GuidBytes (
  const EFI_GUID  &Guid
  )
{
  const auto  *First = reinterpret_cast<const std::uint8_t *>(&Guid);

  return std::vector<std::uint8_t>(First, First + sizeof (Guid));
}

// Joins two payload parts. First is taken by value, so the caller's vector stays as it was and the
// result is a new one: 16 name bytes plus 8 level bytes give a 24-byte payload.
std::vector<std::uint8_t>
operator+ (
  std::vector<std::uint8_t>        First,
  const std::vector<std::uint8_t>  &Second
  )
{
  First.insert (First.end (), Second.begin (), Second.end ());
  return First;
}

// Gives the unparameterised tests their suite name; all state and helpers come from the fixture.
class DebugLevelPolicy : public DebugLevelPolicyFixture {
};

TEST_F (DebugLevelPolicy, QueryBeforeConstructorReturnsBuildLevelAndChangesNothing) {
  // A level that differs from the build level 0 shows which of the two the query returns. No
  // constructor has run, so mDebugLevelSystemTable is still null from SetUp.
  mCurrentDebugLevel = DEBUG_INFO;

  EXPECT_EQ (GetDebugPrintErrorLevel (), 0u);
  EXPECT_EQ (mCurrentDebugLevel, UINT32 (DEBUG_INFO));
  EXPECT_FALSE (mDebugLevelSettled);
  EXPECT_TRUE (TheBus ().Log ().empty ());
  EXPECT_TRUE (Fw.CallLog ().empty ());
}

//
// The debug-level HOB. A HOB that settles the policy fixes the level with
// neither the variable nor CMOS read; otherwise the closing query takes the
// level from CMOS.
//
struct HobCase {
  const char                         *Name;
  std::function<void (HobList &)>    Build;
  bool                               Settles;
  // Compared when Settles is true. The other rows put 0 here, and the test expects kCmosLevel for
  // them.
  UINT32                             Level;
};

class DebugLevelHob : public DebugLevelPolicyFixture, public ::testing::WithParamInterface<HobCase> {
};

// Runs the constructor once over each list of kHobCases. No variable is stored, so a list that
// does not settle the policy leads through one failed variable read to the CMOS bytes, which SetUp
// filled with kCmosLevel.
TEST_P (DebugLevelHob, DecidesLevelOrPassesOnToCmos) {
  HobList  Hobs;

  // The list must be complete before it is published, because PublishHobList passes on Hobs.Data
  // () as it is at that call.
  GetParam ().Build (Hobs);
  PublishHobList (Hobs);

  EXPECT_EQ (Start (), EFI_SUCCESS);
  EXPECT_TRUE (mDebugLevelSettled);
  if (GetParam ().Settles) {
    EXPECT_EQ (mCurrentDebugLevel, GetParam ().Level);
    EXPECT_EQ (VariableReads (), 0u);
    EXPECT_TRUE (CmosAccesses ().empty ());
  } else {
    EXPECT_EQ (mCurrentDebugLevel, kCmosLevel);
    EXPECT_EQ (VariableReads (), 1u);
    EXPECT_EQ (CmosAccesses ().size (), kCmosLevelReadAccesses);
  }
}

const HobCase  kHobCases[] = {
  { "HighBitsOfLevelWordIgnored",            [](HobList &H) {
      // The payload word is 0xFFFFFFFF80000040 and the level expected is 0x80000040, its low half.
      // The handoff HOB in front makes the walk step over a foreign entry first.
      H.Other (EFI_HOB_TYPE_HANDOFF, std::vector<std::uint8_t>(48)).Guid (gEfiGenericVariableGuid, 0xFFFFFFFF00000000ULL | DEBUG_ERROR | DEBUG_INFO).End ();
    }, true, DEBUG_ERROR | DEBUG_INFO },
  { "FirstOfTwoDebugLevelHobsWins",          [](HobList &H) {
      // The two levels differ, so the result tells which HOB was taken.
      H.Guid (gEfiGenericVariableGuid, UINT64 (DEBUG_INFO)).Guid (gEfiGenericVariableGuid, UINT64 (DEBUG_ERROR)).End ();
    }, true, DEBUG_INFO },
  { "ZeroLevelSettlesAtZero",                [](HobList &H) {
      // Settling does not depend on the level being non-zero: a HOB that says 0 silences output
      // and keeps CMOS unread, whereas a zero "EFIDebug" goes on to CMOS.
      H.Guid (gEfiGenericVariableGuid, UINT64 (0)).End ();
    }, true, 0 },
  { "LongerDebugLevelHobTakesFirstWord",     [](HobList &H) {
      // With 16 bytes of data instead of 8, bytes 0 to 7 give the level and bytes 8 to 15 are left
      // alone.
      H.Guid (gEfiGenericVariableGuid, LittleEndian64 (DEBUG_INFO) + LittleEndian64 (DEBUG_ERROR)).End ();
    }, true, DEBUG_INFO },
  { "OtherTypeWithOurNameSkipped",           [](HobList &H) {
      // The payload has the name and a level at the same offsets as a real debug-level HOB, so the
      // HOB type is all that tells them apart.
      H.Other (EFI_HOB_TYPE_RESOURCE_DESCRIPTOR, GuidBytes (gEfiGenericVariableGuid) + LittleEndian64 (DEBUG_ERROR))
       .Guid (gEfiGenericVariableGuid, UINT64 (DEBUG_INFO)).End ();
    }, true, DEBUG_INFO },
  { "GuidHobWithOtherNameSkipped",           [](HobList &H) {
      H.Guid (kUnrelatedGuid, UINT64 (DEBUG_ERROR)).Guid (gEfiGenericVariableGuid, UINT64 (DEBUG_INFO)).End ();
    }, true, DEBUG_INFO },
  { "ShortDebugLevelHobSkipped",             [](HobList &H) {
      // Length 24 is the 8-byte header plus the 16-byte name, with no room for a level. The HOB is
      // well formed, so the walk steps over it and takes the next one.
      H.Raw (EFI_HOB_TYPE_GUID_EXTENSION, 24, GuidBytes (gEfiGenericVariableGuid))
       .Guid (gEfiGenericVariableGuid, UINT64 (DEBUG_INFO)).End ();
    }, true, DEBUG_INFO },
  { "NoDebugLevelHob",                       [](HobList &H) {
      H.Other (EFI_HOB_TYPE_HANDOFF, std::vector<std::uint8_t>(48)).Guid (kUnrelatedGuid, UINT64 (DEBUG_INFO)).End ();
    }, false, 0 },
  { "EmptyList",                             [](HobList &H) {
      H.End ();
    }, false, 0 },
  //
  // A GUID-extension HOB too short for a name, last before the end of the
  // list: reading a name there would run past the list's memory.
  //
  { "GuidHobTooShortForNameNotRead",         [](HobList &H) {
      // Length 8 is the bare header.
      H.Raw (EFI_HOB_TYPE_GUID_EXTENSION, 8).End ();
    }, false, 0 },
  //
  // A damaged list ends the walk: the debug-level HOB behind the damage is
  // not taken.
  //
  { "ZeroLengthEndsWalk",                    [](HobList &H) {
      // The next HOB is found by adding the length, so a length of 0 would keep the walk on this
      // HOB for ever.
      H.Raw (EFI_HOB_TYPE_RESOURCE_DESCRIPTOR, 0, std::vector<std::uint8_t>(40))
       .Guid (gEfiGenericVariableGuid, UINT64 (DEBUG_INFO)).End ();
    }, false, 0 },
  { "LengthNotMultipleOf8EndsWalk",          [](HobList &H) {
      // HOB lengths are multiples of 8, and 36 is not. This HOB has the right name and holds
      // DEBUG_INFO, yet neither its level nor the one behind it is taken: the length is checked
      // before the contents count.
      H.Raw (EFI_HOB_TYPE_GUID_EXTENSION, 36, GuidBytes (gEfiGenericVariableGuid) + LittleEndian64 (DEBUG_INFO))
       .Guid (gEfiGenericVariableGuid, UINT64 (DEBUG_ERROR)).End ();
    }, false, 0 },
};

// The lambda names each test after its row, as in
// Walk/DebugLevelHob.DecidesLevelOrPassesOnToCmos/EmptyList. GoogleTest wants these names unique
// and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P (
  Walk,
  DebugLevelHob,
  ::testing::ValuesIn (kHobCases),
  [](const ::testing::TestParamInfo<HobCase> &Info) { return std::string (Info.param.Name); }
  );

TEST_F (DebugLevelPolicy, FirstHobListEntryOfConfigurationTableIsWalked) {
  HobList  First;
  HobList  Second;

  First.Guid (gEfiGenericVariableGuid, UINT64 (DEBUG_INFO)).End ();
  Second.Guid (gEfiGenericVariableGuid, UINT64 (DEBUG_ERROR)).End ();
  // An entry with another GUID goes in first, so the search has to pass it before it meets the two
  // HOB lists.
  PublishDxeServicesOnly ();
  PublishHobList (First);
  PublishHobList (Second);

  EXPECT_EQ (Start (), EFI_SUCCESS);
  EXPECT_EQ (mCurrentDebugLevel, UINT32 (DEBUG_INFO));
}

TEST_F (DebugLevelPolicy, WithoutHobListCmosBytesAreReadLittleEndianInIndexOrder) {
  PublishDxeServicesOnly ();
  // The level 0x80000040 is stored as 0x40, 0x00, 0x00, 0x80 at CMOS indexes 0x7A to 0x7D. Its
  // outer bytes differ, so a read in the wrong byte order would give another level.
  SetCmosLevel (DEBUG_ERROR | DEBUG_INFO);

  EXPECT_EQ (Start (), EFI_SUCCESS);

  EXPECT_TRUE (mDebugLevelSettled);
  EXPECT_EQ (mCurrentDebugLevel, 0x80000040u);
  // Each byte takes an index write to port 0x70 followed by a data read from port 0x71. Four such
  // pairs make the 8 accesses of kCmosLevelReadAccesses.
  EXPECT_EQ (
    CmosAccesses (),
    (std::vector<Access> {
    IoW (0x70, 0x7A), IoR (0x71, 0x40), IoW (0x70, 0x7B), IoR (0x71, 0x00),
    IoW (0x70, 0x7C), IoR (0x71, 0x00), IoW (0x70, 0x7D), IoR (0x71, 0x80)
  })
    );
}

//
// The TPL test of the constructor's closing query: the caller's TPL is
// learnt by a raise to TPL_HIGH_LEVEL undone at once, and only at or below
// TPL_CALLBACK are the variable and CMOS read.
//
struct TplCase {
  const char    *Name;
  EFI_TPL       CallerTpl;
  bool          ReadsSources;
};

class ClosingQueryTpl : public DebugLevelPolicyFixture, public ::testing::WithParamInterface<TplCase> {
};

// Checks the raise and restore pair for every caller TPL, then whether the sources were read.
// Where they were not, the policy stays unsettled at level 0, to be decided by a later query.
TEST_P (ClosingQueryTpl, ReadsSourcesOnlyAtOrBelowCallback) {
  const EFI_TPL  Caller = GetParam ().CallerTpl;

  Fw.SetTpl (Caller);
  EXPECT_EQ (Start (), EFI_SUCCESS);

  // Exactly one raise and one restore are expected. This has to be an ASSERT, as the lines below
  // index both entries.
  ASSERT_EQ (Fw.TplCalls ().size (), 2u);
  EXPECT_EQ (Fw.TplCalls ()[0].Which, Service::RaiseTPL);
  EXPECT_EQ (Fw.TplCalls ()[0].Argument, EFI_TPL (TPL_HIGH_LEVEL));
  EXPECT_EQ (Fw.TplCalls ()[1].Which, Service::RestoreTPL);
  // The restore must hand back the TPL that the raise returned; any other value would leave the
  // caller running at the wrong level.
  EXPECT_EQ (Fw.TplCalls ()[1].Argument, Caller);
  EXPECT_EQ (Fw.Tpl (), Caller);
  EXPECT_EQ (Fw.TplViolations (), 0u);

  EXPECT_EQ (mDebugLevelSettled, GetParam ().ReadsSources);
  EXPECT_EQ (mCurrentDebugLevel, GetParam ().ReadsSources ? kCmosLevel : 0u);
  EXPECT_EQ (VariableReads (), GetParam ().ReadsSources ? 1u : 0u);
  EXPECT_EQ (CmosAccesses ().size (), GetParam ().ReadsSources ? kCmosLevelReadAccesses : 0u);
}

// The limit lies between rows two and three: TPL_CALLBACK is 8 and still reads, 9 no longer does.
const TplCase  kTplCases[] = {
  { "Application",    TPL_APPLICATION,  true  },
  { "Callback",       TPL_CALLBACK,     true  },
  { "AboveCallback",  TPL_CALLBACK + 1, false },
  { "Notify",         TPL_NOTIFY,       false },
  { "HighLevel",      TPL_HIGH_LEVEL,   false },
};

INSTANTIATE_TEST_SUITE_P (
  Caller,
  ClosingQueryTpl,
  ::testing::ValuesIn (kTplCases),
  [](const ::testing::TestParamInfo<TplCase> &Info) { return std::string (Info.param.Name); }
  );

TEST_F (DebugLevelPolicy, UnsettledPolicySettlesAtFirstQueryAtCallbackThenStopsCallingFirmware) {
  // The constructor's closing query runs at TPL_NOTIFY here and so leaves the policy unsettled,
  // with both sources unread.
  Fw.SetTpl (TPL_NOTIFY);
  EXPECT_EQ (Start (), EFI_SUCCESS);
  EXPECT_EQ (GetDebugPrintErrorLevel (), 0u);
  EXPECT_FALSE (mDebugLevelSettled);
  EXPECT_EQ (VariableReads (), 0u);
  EXPECT_TRUE (CmosAccesses ().empty ());

  Fw.SetTpl (TPL_CALLBACK);
  EXPECT_EQ (GetDebugPrintErrorLevel (), kCmosLevel);
  EXPECT_TRUE (mDebugLevelSettled);
  EXPECT_EQ (VariableReads (), 1u);
  EXPECT_EQ (CmosAccesses ().size (), kCmosLevelReadAccesses);

  // Taken after the settling query, so any firmware call the next query makes would show as
  // growth.
  const std::size_t  CallsWhenSettled = Fw.CallLog ().size ();

  TheBus ().ClearLog ();
  // The TPL would allow a read here, so it is the settled flag alone that keeps the query off the
  // variable and CMOS.
  Fw.SetTpl (TPL_APPLICATION);
  EXPECT_EQ (GetDebugPrintErrorLevel (), kCmosLevel);
  EXPECT_EQ (Fw.CallLog ().size (), CallsWhenSettled);
  EXPECT_TRUE (TheBus ().Log ().empty ());
}

//
// "EFIDebug": its result is honoured. A successful read gives the level and
// a non-zero one leaves CMOS unread; EFI_NOT_AVAILABLE_YET leaves the policy
// unsettled; every other result settles it without a level.
//
struct VariableCase {
  const char                        *Name;
  // Puts the variable and any injected failure in place; it runs before the constructor, whose
  // closing query makes the one read that is checked.
  std::function<void (Firmware &)>  Arrange;
  UINT32                            Level;
  // Kept apart from Level, since a level can come from CMOS while the policy stays unsettled.
  bool                              Settled;
};

class DebugMaskVariable : public DebugLevelPolicyFixture, public ::testing::WithParamInterface<VariableCase> {
};

TEST_P (DebugMaskVariable, ResultDecidesLevelAndSettling) {
  GetParam ().Arrange (Fw);

  EXPECT_EQ (Start (), EFI_SUCCESS);

  EXPECT_EQ (mCurrentDebugLevel, GetParam ().Level);
  EXPECT_EQ (mDebugLevelSettled, GetParam ().Settled);
  // The expected count follows from the level: no row's variable holds kCmosLevel, so that level
  // means the four CMOS bytes were read.
  EXPECT_EQ (CmosAccesses ().size (), GetParam ().Level == kCmosLevel ? kCmosLevelReadAccesses : 0u);
  ASSERT_EQ (Fw.VariableCalls ().size (), 1u);

  const VariableCall  &Call = Fw.VariableCalls ()[0];

  EXPECT_EQ (Call.Name, u"EFIDebug");
  EXPECT_FALSE (Call.GuidNull);
  EXPECT_TRUE (Call.Guid == gEfiGenericVariableGuid);
  EXPECT_TRUE (Call.AttributesNull);
  // The buffer offered has 8 bytes although the level has 4. Values of 1, 2, 4 and 8 bytes
  // therefore fit, and the 16-byte one below does not.
  EXPECT_EQ (Call.DataSizeIn, 8u);
  EXPECT_FALSE (Call.DataNull);
}

const VariableCase  kVariableCases[] = {
  { "ValueBits31To0TakenAndCmosUnread",     [](Firmware &Fw) {
      // Stored as 40 00 00 80 FF FF FF FF; the level is the first four bytes, 0x80000040.
      SetEfiDebug (Fw, LittleEndian64 (0xFFFFFFFF00000000ULL | DEBUG_ERROR | DEBUG_INFO));
    }, DEBUG_ERROR | DEBUG_INFO, true },
  { "ZeroValueFallsThroughToCmos",          [](Firmware &Fw) {
      // The read succeeds and settles the policy, but a level of 0 still sends the query on to
      // CMOS.
      SetEfiDebug (Fw, LittleEndian64 (0));
    }, kCmosLevel, true },
  { "FourByteValueTaken",                   [](Firmware &Fw) {
      SetEfiDebug (Fw, { 0x40, 0x00, 0x00, 0x80 });
    }, DEBUG_ERROR | DEBUG_INFO, true },
  //
  // A variable shorter than the level leaves bytes of it to the buffer: they
  // read zero whatever the buffer held before.
  //
  { "OneByteValueZeroExtended",             [](Firmware &Fw) {
      SetEfiDebug (Fw, { 0x40 });
    }, DEBUG_INFO, true },
  { "TwoByteValueZeroExtended",             [](Firmware &Fw) {
      // Little-endian: 0x40 + (0x80 << 8) = 0x8040, with bits 31 to 16 zero.
      SetEfiDebug (Fw, { 0x40, 0x80 });
    }, 0x8040, true },
  { "LargerThanBufferGivesNoLevel",         [](Firmware &Fw) {
      // 16 bytes do not fit the 8-byte buffer, so the read fails. That settles the policy, and the
      // level comes from CMOS rather than from the first bytes of the value.
      SetEfiDebug (Fw, LittleEndian64 (DEBUG_INFO) + LittleEndian64 (DEBUG_INFO));
    }, kCmosLevel, true },
  { "MissingFallsThroughToCmos",            [](Firmware &) {
    }, kCmosLevel, true },
  { "DeviceErrorFallsThroughToCmos",        [](Firmware &Fw) {
      // A usable value is stored as well, so a level of DEBUG_INFO would show that the failed
      // status had been ignored.
      SetEfiDebug (Fw, LittleEndian64 (DEBUG_INFO));
      Fw.Inject (Service::GetVariable, EFI_DEVICE_ERROR);
    }, kCmosLevel, true },
  { "NotAvailableYetLeavesPolicyUnsettled", [](Firmware &Fw) {
      // The level is taken from CMOS for now, but the policy stays open so that a later query can
      // try the variable again.
      SetEfiDebug (Fw, LittleEndian64 (DEBUG_INFO));
      Fw.Inject (Service::GetVariable, EFI_NOT_AVAILABLE_YET);
    }, kCmosLevel, false },
};

INSTANTIATE_TEST_SUITE_P (
  Read,
  DebugMaskVariable,
  ::testing::ValuesIn (kVariableCases),
  [](const ::testing::TestParamInfo<VariableCase> &Info) { return std::string (Info.param.Name); }
  );

TEST_F (DebugLevelPolicy, VariableNotAvailableYetIsReadAgainByLaterQueries) {
  // CMOS is read while the level is 0. With its bytes at 0 the level stays 0, so the second query
  // reads CMOS again and the repeat can be counted.
  SetCmosLevel (0);
  // The two failures serve the constructor's closing query and the first explicit query; the third
  // read reaches the stored variable.
  Fw.Inject (Service::GetVariable, EFI_NOT_AVAILABLE_YET, 2);

  EXPECT_EQ (Start (), EFI_SUCCESS);
  EXPECT_FALSE (mDebugLevelSettled);
  EXPECT_EQ (GetDebugPrintErrorLevel (), 0u);
  EXPECT_FALSE (mDebugLevelSettled);
  EXPECT_EQ (VariableReads (), 2u);
  EXPECT_EQ (CmosAccesses ().size (), 2 * kCmosLevelReadAccesses);

  //
  // The variable service is up now: its value settles the policy, and with a
  // non-zero level CMOS is left alone.
  //
  TheBus ().ClearLog ();
  SetEfiDebug (Fw, LittleEndian64 (DEBUG_ERROR));
  EXPECT_EQ (GetDebugPrintErrorLevel (), UINT32 (DEBUG_ERROR));
  EXPECT_TRUE (mDebugLevelSettled);
  EXPECT_EQ (VariableReads (), 3u);
  EXPECT_TRUE (CmosAccesses ().empty ());

  // Once settled, the next query answers from the stored level, so the read count stays at 3.
  EXPECT_EQ (GetDebugPrintErrorLevel (), UINT32 (DEBUG_ERROR));
  EXPECT_EQ (VariableReads (), 3u);
}

TEST_F (DebugLevelPolicy, StartInstallsDebugMaskProtocolOnceOnImageHandle) {
  EXPECT_EQ (Start (), EFI_SUCCESS);

  const std::vector<ProtocolEntry>  Protocols = Fw.ProtocolsOn (Image);

  // The image handle carries the loaded-image protocol first, and the constructor adds the
  // debug-mask protocol to that same handle instead of making a new one.
  ASSERT_EQ (Protocols.size (), 2u);
  EXPECT_TRUE (Protocols[0].Guid == gEfiLoadedImageProtocolGuid);
  EXPECT_TRUE (Protocols[1].Guid == gEfiDebugMaskProtocolGuid);
  EXPECT_EQ (Fw.CountOf (gEfiDebugMaskProtocolGuid), 1u);
  EXPECT_EQ (Fw.Calls (Service::InstallMultipleProtocolInterfaces), 1u);

  const auto  *Mask = static_cast<EFI_DEBUG_MASK_PROTOCOL *>(Protocols[1].Interface);

  // The interface is the module's own static instance, so it has to be removed before the image's
  // memory goes away.
  ASSERT_EQ (Mask, &mDebugMaskInstance);
  EXPECT_EQ (Mask->Revision, 0x00010000);
  EXPECT_NE (Mask->GetDebugMask, nullptr);
  EXPECT_NE (Mask->SetDebugMask, nullptr);
}

TEST_F (DebugLevelPolicy, FailedInstallationIsReturnedAndLevelStillDecided) {
  // The failed installation becomes the constructor's result but does not cut it short: the system
  // table is still kept and the closing query still settles the level.
  Fw.Inject (Service::InstallMultipleProtocolInterfaces, EFI_OUT_OF_RESOURCES);

  EXPECT_EQ (Start (), EFI_OUT_OF_RESOURCES);

  EXPECT_EQ (Fw.CountOf (gEfiDebugMaskProtocolGuid), 0u);
  EXPECT_EQ (mDebugLevelSystemTable, Fw.SystemTable ());
  EXPECT_TRUE (mDebugLevelSettled);
  EXPECT_EQ (GetDebugPrintErrorLevel (), kCmosLevel);
}

TEST_F (DebugLevelPolicy, DestructorReturnsRemovalStatusAndKeepsLevel) {
  ASSERT_EQ (Start (), EFI_SUCCESS);

  // The refusal serves one call. The destructor passes it on as its result, and the second call
  // below then removes the protocol.
  Fw.Inject (Service::UninstallMultipleProtocolInterfaces, EFI_ACCESS_DENIED);
  EXPECT_EQ (DebugLevelPolicyDestructor (Image, Fw.SystemTable ()), EFI_ACCESS_DENIED);

  EXPECT_EQ (DebugLevelPolicyDestructor (Image, Fw.SystemTable ()), EFI_SUCCESS);
  EXPECT_EQ (Fw.CountOf (gEfiDebugMaskProtocolGuid), 0u);
  // The loaded-image protocol is still on the handle; a handle disappears when its last protocol
  // is removed.
  EXPECT_TRUE (Fw.HandleExists (Image));
  EXPECT_TRUE (mDebugLevelSettled);
  EXPECT_EQ (mDebugLevelSystemTable, Fw.SystemTable ());
  // Messages printed after the destructor still get the decided level, since neither the level nor
  // the settled flag is reset.
  EXPECT_EQ (GetDebugPrintErrorLevel (), kCmosLevel);
}

TEST_F (DebugLevelPolicy, DebugMaskProtocolReportsAndReplacesLevel) {
  ASSERT_EQ (Start (), EFI_SUCCESS);

  auto   *Mask = static_cast<EFI_DEBUG_MASK_PROTOCOL *>(Fw.InterfaceOn (Image, gEfiDebugMaskProtocolGuid));
  UINTN  Reported;

  ASSERT_NE (Mask, nullptr);
  EXPECT_EQ (Mask->GetDebugMask (Mask, nullptr), EFI_INVALID_PARAMETER);
  // Starts with all bits set, so a report that wrote just the low 32 bits would leave the high
  // ones standing and fail the comparison.
  Reported = ~UINTN (0);
  EXPECT_EQ (Mask->GetDebugMask (Mask, &Reported), EFI_SUCCESS);
  EXPECT_EQ (Reported, UINTN (kCmosLevel));

  // The mask is 64 bits wide and the level 32: 0xFFFFFFFF80000040 is stored as 0x80000040, and
  // both the protocol and the library query return that.
  EXPECT_EQ (Mask->SetDebugMask (Mask, 0xFFFFFFFF00000000ULL | DEBUG_ERROR | DEBUG_INFO), EFI_SUCCESS);
  Reported = ~UINTN (0);
  EXPECT_EQ (Mask->GetDebugMask (Mask, &Reported), EFI_SUCCESS);
  EXPECT_EQ (Reported, UINTN (DEBUG_ERROR | DEBUG_INFO));
  EXPECT_EQ (GetDebugPrintErrorLevel (), UINT32 (DEBUG_ERROR | DEBUG_INFO));

  //
  // Silenced after settling: the level stays 0 and CMOS is not read again.
  //
  const std::size_t  CallsBefore = Fw.CallLog ().size ();

  TheBus ().ClearLog ();
  EXPECT_EQ (Mask->SetDebugMask (Mask, 0), EFI_SUCCESS);
  EXPECT_EQ (GetDebugPrintErrorLevel (), 0u);
  EXPECT_EQ (GetDebugPrintErrorLevel (), 0u);
  EXPECT_TRUE (TheBus ().Log ().empty ());
  EXPECT_EQ (Fw.CallLog ().size (), CallsBefore);
  EXPECT_TRUE (mDebugLevelSettled);

  // The library call and the protocol change the same level, so a policy silenced through one can
  // be switched on again through the other.
  EXPECT_TRUE (SetDebugPrintErrorLevel (DEBUG_ERROR));
  EXPECT_EQ (GetDebugPrintErrorLevel (), UINT32 (DEBUG_ERROR));
}

//
// A level set before the policy has settled does not settle it: the first
// query at or below TPL_CALLBACK still reads "EFIDebug", and CMOS while the
// level is 0, and takes what they give.
//
struct UnsettledSetCase {
  const char    *Name;
  bool          ThroughProtocol;  ///< SetDebugMask, else SetDebugPrintErrorLevel
  UINT32        NewLevel;
  bool          WithVariable;     ///< "EFIDebug" holds DEBUG_INFO
  // The level expected from the first query at TPL_CALLBACK, not the one in force right after the
  // set.
  UINT32        Level;
};

class SetBeforeSettling : public DebugLevelPolicyFixture, public ::testing::WithParamInterface<UnsettledSetCase> {
};

// Leaves the policy unsettled, sets a level by one of the two routes, then lowers the TPL and
// checks what the next query makes of that level.
TEST_P (SetBeforeSettling, LaterQueryStillReadsVariableAndCmos) {
  const UnsettledSetCase  &C = GetParam ();

  // At TPL_NOTIFY the constructor reads neither source, so the one variable read counted at the
  // end belongs to the later query.
  Fw.SetTpl (TPL_NOTIFY);
  ASSERT_EQ (Start (), EFI_SUCCESS);
  ASSERT_FALSE (mDebugLevelSettled);
  if (C.WithVariable) {
    SetEfiDebug (Fw, LittleEndian64 (DEBUG_INFO));
  }

  if (C.ThroughProtocol) {
    auto  *Mask = static_cast<EFI_DEBUG_MASK_PROTOCOL *>(Fw.InterfaceOn (Image, gEfiDebugMaskProtocolGuid));

    ASSERT_NE (Mask, nullptr);
    EXPECT_EQ (Mask->SetDebugMask (Mask, C.NewLevel), EFI_SUCCESS);
  } else {
    EXPECT_TRUE (SetDebugPrintErrorLevel (C.NewLevel));
  }

  EXPECT_FALSE (mDebugLevelSettled);

  Fw.SetTpl (TPL_CALLBACK);
  EXPECT_EQ (GetDebugPrintErrorLevel (), C.Level);
  EXPECT_TRUE (mDebugLevelSettled);
  EXPECT_EQ (VariableReads (), 1u);
  // CMOS is read in the row whose level is still 0 after the variable; a non-zero level, set or
  // read, leaves it alone.
  EXPECT_EQ (CmosAccesses ().size (), C.Level == kCmosLevel ? kCmosLevelReadAccesses : 0u);
}

// In the third row the variable is missing, so DEBUG_ERROR stays, and being non-zero it also keeps
// CMOS unread. In the second the level is 0 and no variable exists, so CMOS supplies DEBUG_WARN.
const UnsettledSetCase  kUnsettledSetCases[] = {
  { "VariableReplacesMask",              true,  DEBUG_ERROR, true,  DEBUG_INFO  },
  { "ZeroMaskLeavesLevelToCmos",         true,  0,           false, kCmosLevel  },
  { "MaskKeptWithoutVariable",           true,  DEBUG_ERROR, false, DEBUG_ERROR },
  { "LibraryClassSetReplacedByVariable", false, DEBUG_ERROR, true,  DEBUG_INFO  },
};

INSTANTIATE_TEST_SUITE_P (
  Unsettled,
  SetBeforeSettling,
  ::testing::ValuesIn (kUnsettledSetCases),
  [](const ::testing::TestParamInfo<UnsettledSetCase> &Info) { return std::string (Info.param.Name); }
  );

//
// Above TPL_CALLBACK an unsettled policy answers with the level as it
// stands, here one a component set through the protocol, not the build
// level; and it still reads neither source.
//
TEST_F (DebugLevelPolicy, UnsettledQueryAboveCallbackReturnsTheLevelSetThroughTheProtocol) {
  Fw.SetTpl (TPL_NOTIFY);
  ASSERT_EQ (Start (), EFI_SUCCESS);

  auto  *Mask = static_cast<EFI_DEBUG_MASK_PROTOCOL *>(Fw.InterfaceOn (Image, gEfiDebugMaskProtocolGuid));

  ASSERT_NE (Mask, nullptr);
  ASSERT_EQ (Mask->SetDebugMask (Mask, DEBUG_ERROR | DEBUG_INFO), EFI_SUCCESS);
  // Holds a level used nowhere else in this test, so a query that read the variable would give
  // itself away by its result.
  SetEfiDebug (Fw, LittleEndian64 (DEBUG_VERBOSE));
  TheBus ().ClearLog ();

  for (EFI_TPL Tpl : { EFI_TPL (TPL_CALLBACK + 1), EFI_TPL (TPL_NOTIFY), EFI_TPL (TPL_HIGH_LEVEL) }) {
    // Adds the TPL to any failure message, as the same check runs for three levels.
    SCOPED_TRACE (Tpl);
    Fw.SetTpl (Tpl);
    EXPECT_EQ (GetDebugPrintErrorLevel (), UINT32 (DEBUG_ERROR | DEBUG_INFO));
  }

  EXPECT_FALSE (mDebugLevelSettled);
  EXPECT_EQ (VariableReads (), 0u);
  EXPECT_TRUE (CmosAccesses ().empty ());
}

TEST_F (DebugLevelPolicy, GetDebugMaskOnUnsettledPolicyReadsLevelOnly) {
  Fw.SetTpl (TPL_NOTIFY);
  ASSERT_EQ (Start (), EFI_SUCCESS);

  auto  *Mask = static_cast<EFI_DEBUG_MASK_PROTOCOL *>(Fw.InterfaceOn (Image, gEfiDebugMaskProtocolGuid));

  ASSERT_NE (Mask, nullptr);
  // Sets a level that differs from the variable's DEBUG_INFO and from kCmosLevel, so the reported
  // mask shows where it came from.
  ASSERT_EQ (Mask->SetDebugMask (Mask, DEBUG_ERROR), EFI_SUCCESS);

  //
  // At TPL_APPLICATION a query would read both sources; the mask read must
  // not run one.
  //
  const std::size_t  CallsBefore    = Fw.CallLog ().size ();
  // Counted separately because a query starts with a raise and a restore, even when it then reads
  // nothing.
  const std::size_t  TplCallsBefore = Fw.TplCalls ().size ();
  UINTN              Reported       = 0;

  SetEfiDebug (Fw, LittleEndian64 (DEBUG_INFO));
  Fw.SetTpl (TPL_APPLICATION);
  TheBus ().ClearLog ();
  EXPECT_EQ (Mask->GetDebugMask (Mask, &Reported), EFI_SUCCESS);

  EXPECT_EQ (Reported, UINTN (DEBUG_ERROR));
  EXPECT_EQ (Fw.CallLog ().size (), CallsBefore);
  EXPECT_EQ (Fw.TplCalls ().size (), TplCallsBefore);
  EXPECT_EQ (VariableReads (), 0u);
  EXPECT_TRUE (TheBus ().Log ().empty ());
  EXPECT_FALSE (mDebugLevelSettled);
}

//
// Boot services of a table the constructor is given, whose removal service
// refuses and counts its calls.
//
std::size_t  mRefusedRemovals;

// Stands in for UninstallMultipleProtocolInterfaces and so needs its variadic signature and EFIAPI
// calling convention. The protocol and interface pairs are not looked at, and the counter is a
// namespace variable because a plain function pointer carries no context.
EFI_STATUS
EFIAPI
RefuseRemoval (
  IN EFI_HANDLE  Handle,
  ...
  )
{
  mRefusedRemovals++;
  return EFI_ACCESS_DENIED;
}

// Constructor and destructor get different tables. If removal went through the table kept in
// mDebugLevelSystemTable, RefuseRemoval would count a call and the result would be
// EFI_ACCESS_DENIED.
TEST_F (DebugLevelPolicy, DestructorRemovesThroughTheTableItIsGiven) {
  EFI_BOOT_SERVICES  SavedBootServices = *Fw.BootServices ();
  EFI_SYSTEM_TABLE   SavedTable        = *Fw.SystemTable ();

  // Just the removal service is replaced. The copy's other pointers still lead to the model, so
  // the installation through SavedTable lands in the same protocol database that CountOf inspects.
  SavedBootServices.UninstallMultipleProtocolInterfaces = RefuseRemoval;
  SavedTable.BootServices                               = &SavedBootServices;
  // The fixture does not reset this counter, so the test does it itself.
  mRefusedRemovals                                      = 0;
  ASSERT_EQ (Start (&SavedTable), EFI_SUCCESS);
  ASSERT_EQ (mDebugLevelSystemTable, &SavedTable);
  ASSERT_EQ (Fw.CountOf (gEfiDebugMaskProtocolGuid), 1u);

  EXPECT_EQ (DebugLevelPolicyDestructor (Image, Fw.SystemTable ()), EFI_SUCCESS);

  EXPECT_EQ (mRefusedRemovals, 0u);
  EXPECT_EQ (Fw.Calls (Service::UninstallMultipleProtocolInterfaces), 1u);
  EXPECT_EQ (Fw.CountOf (gEfiDebugMaskProtocolGuid), 0u);
}

//
// Without a system table, or with one that has no boot services, nothing is
// installed and no firmware is called; the level steps treat a missing table
// like one without configuration entries, and queries stay clear of the
// variable and CMOS, having no way to learn the caller's TPL.
//
struct MissingServicesCase {
  const char    *Name;
  bool          NullTable;
  bool          WithDebugLevelHob;
  UINT32        Level;
  // Can be true without boot services, because a HOB list is found through the configuration table
  // and needs no service call.
  bool          Settled;
};

class MissingServices : public DebugLevelPolicyFixture, public ::testing::WithParamInterface<MissingServicesCase> {
};

TEST_P (MissingServices, NothingInstalledOrCalledAndNoPortTouched) {
  HobList           Hobs;
  EFI_SYSTEM_TABLE  WithoutBootServices;
  EFI_SYSTEM_TABLE  *Table;

  if (GetParam ().WithDebugLevelHob) {
    Hobs.Guid (gEfiGenericVariableGuid, UINT64 (DEBUG_INFO)).End ();
    PublishHobList (Hobs);
  }

  // Copied after the HOB list is published, so that the copy has the configuration table and its
  // entry count with that entry in it.
  WithoutBootServices              = *Fw.SystemTable ();
  WithoutBootServices.BootServices = nullptr;
  Table                            = GetParam ().NullTable ? nullptr : &WithoutBootServices;
  // The lowest TPL of the boot phase, so that a query which stays off the sources does so for want
  // of boot services and not because of the TPL.
  Fw.SetTpl (TPL_APPLICATION);

  EXPECT_EQ (Start (Table), EFI_INVALID_PARAMETER);
  EXPECT_EQ (GetDebugPrintErrorLevel (), GetParam ().Level);
  EXPECT_EQ (mDebugLevelSettled, GetParam ().Settled);
  // The destructor reports the missing table or services in the same way as the constructor,
  // instead of calling through a null pointer.
  EXPECT_EQ (DebugLevelPolicyDestructor (Image, Table), EFI_INVALID_PARAMETER);

  EXPECT_TRUE (Fw.CallLog ().empty ());
  EXPECT_TRUE (TheBus ().Log ().empty ());
  EXPECT_EQ (Fw.CountOf (gEfiDebugMaskProtocolGuid), 0u);
}

// The first two rows have no configured source to settle them and stay at the build level 0; the
// third settles at DEBUG_INFO from its HOB, even though the constructor returns
// EFI_INVALID_PARAMETER.
const MissingServicesCase  kMissingServicesCases[] = {
  { "NullSystemTable",                true,  false, 0,          false },
  { "NoBootServicesNoHobList",        false, false, 0,          false },
  { "NoBootServicesDebugLevelHob",    false, true,  DEBUG_INFO, true  },
};

INSTANTIATE_TEST_SUITE_P (
  Start,
  MissingServices,
  ::testing::ValuesIn (kMissingServicesCases),
  [](const ::testing::TestParamInfo<MissingServicesCase> &Info) { return std::string (Info.param.Name); }
  );
}  // namespace

int
main (
  int   argc,
  char  *argv[]
  )
{
  // Must come before RUN_ALL_TESTS: it takes GoogleTest's own options, such as a test filter, out
  // of argc and argv.
  testing::InitGoogleTest (&argc, argv);
  return RUN_ALL_TESTS ();
}
