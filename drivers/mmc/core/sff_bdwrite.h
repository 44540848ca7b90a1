// BD recording for the builds with a BD path (profile switch `bdWriting`): the BD speed
// records and the medium fit of a requested speed, SET STREAMING for BD ranges, BD-R and BD-RE
// sessions, tracks and writes on 32-block boundaries, session closing, the bounded completion
// wait, BD-RE erasing and the packet test.
#pragma once

#include "drivers/mmc/core/sff_driver.h"

// Bound of the BD completion and format waits: rounds of 2 or 3 seconds (over an hour), after
// which the wait ends with the last error the drive gave.
inline constexpr DWORD kSffBdWaitMaxRounds = 1800;

// ---- Speeds ---------------------------------------------------------------------------------------

const SffBdRecord* SffFindBdRow(const DrvSffContext* ctx);
DWORD DrvSFFGetBDPerfNum(DrvSffContext* ctx, DWORD* count);
DWORD DrvSFFGetBDPerf(DrvSffContext* ctx, DWORD index, DWORD* speed);
DWORD DrvSFFSetBDPerf(DrvSffContext* ctx, DWORD speed);
DWORD DrvSFFMediaAdaptabilityBD(DrvSffContext* ctx, DWORD requested, DWORD* result);
DWORD DrvSFFSetSpeedMax(DrvSffContext* ctx);
DWORD SffBdUsesPerfReport(const DrvSffContext* ctx);
DWORD SffBdAsksFiftyDescriptors(const DrvSffContext* ctx);
// 0: the drive could not be asked (the caller keeps the requested speed); 1: the working
// record's match list holds what the drive reported, or the table's list.
DWORD SffBdReadPerfSpeeds(DrvSffContext* ctx, SffBdRecord* working);
DWORD SffBdReadCapPageSpeeds(DrvSffContext* ctx, SffBdRecord* working);
DWORD SffSetStreamingForBd(DrvSffContext* ctx, DWORD speed, DWORD start, DWORD end);
DWORD SffBdSetStreamingRange(DrvSffContext* ctx, DWORD readSize, DWORD writeSize, DWORD start, DWORD end);

// ---- Writing ---------------------------------------------------------------------------------------

// The session start of the writing operations: with the profile's BD path and a BD in the
// drive, starts the BD session, stores its result and returns true.
bool SffStartBdSessionIfBd(DrvSffContext* ctx, DWORD* rc);
DWORD SffIsBdR(DrvSffContext* ctx);
DWORD SffStartSessionBd(DrvSffContext* ctx);
DWORD SffStartSessionBdR(DrvSffContext* ctx);
DWORD SffBeginTrackBd(DrvSffContext* ctx);
DWORD SffBeginTrackBdR(DrvSffContext* ctx);
DWORD SffWriteBlocksBd(DrvSffContext* ctx, WORD count, BYTE* buffer);
DWORD SffWriteBlocksBdR(DrvSffContext* ctx, WORD count, BYTE* buffer);
DWORD SffEndTrackBd(DrvSffContext* ctx);
DWORD SffEndTrackBdR(DrvSffContext* ctx);
DWORD SffEndSessionBd(DrvSffContext* ctx);
DWORD SffEndSessionBdR(DrvSffContext* ctx);
DWORD SffBdNeedsSessionClose(const DrvSffContext* ctx);
DWORD SffBdUsesWrite10(const DrvSffContext* ctx);
DWORD SffWaitBdDone(DrvSffContext* ctx);
DWORD SffCmdWrite12Flag40(SffCommandBlock* block, DWORD address, DWORD blocks, BYTE* data);
DWORD SffCmdReadDiscStructureBd(SffCommandBlock* block, BYTE* data, WORD length);
// The run of a BD-RE or BD-R write with the command the drive and the run call for, retried
// while the drive reports it is still busy (2/04h/07h or 08h).
DWORD SffWriteBdRun(DrvSffContext* ctx, WORD count, BYTE* buffer, bool mayUseWrite10);

// ---- Erasing and measuring -----------------------------------------------------------------------

DWORD SffBlankBdRe(DrvSffContext* ctx, DWORD type);
DWORD SffBdReZeroFill16(DrvSffContext* ctx, DWORD limit);
DWORD SffBdReZeroFill32(DrvSffContext* ctx, DWORD limit);
DWORD DrvSFFIsPacketBD(DrvSffContext* ctx, WORD* flag);
