// Threads: CreateThread, _beginthreadex, ExitThread, exit codes, suspension at start,
// priorities, thread and process ids and the pseudo-handles of the calling thread and
// process. A thread handle is signalled when the thread has ended.
//
// Suspension: a thread created with CREATE_SUSPENDED does not run its function until
// ResumeThread brings its suspend count to zero. A thread that is already running cannot
// be stopped at an arbitrary point safely on this platform: SuspendThread on it fails
// with ERROR_NOT_SUPPORTED. TerminateThread likewise only ends a thread that has not yet
// started running (it then never runs); a running thread is left alone and the call
// fails with ERROR_NOT_SUPPORTED, since killing it would leave its locks held.
//
// Priorities are recorded and reported back; the scheduler's niceness of the thread
// follows where the process may change it (lowering always, raising only with the right
// to), and a refusal is not an error.
#pragma once

#include "platform/base/errors.h"
#include "platform/base/handles.h"
#include "platform/base/types.h"

#define CREATE_SUSPENDED 0x00000004u
#define STACK_SIZE_PARAM_IS_A_RESERVATION 0x00010000u

#define THREAD_PRIORITY_IDLE (-15)
#define THREAD_PRIORITY_LOWEST (-2)
#define THREAD_PRIORITY_BELOW_NORMAL (-1)
#define THREAD_PRIORITY_NORMAL 0
#define THREAD_PRIORITY_ABOVE_NORMAL 1
#define THREAD_PRIORITY_HIGHEST 2
#define THREAD_PRIORITY_TIME_CRITICAL 15
#define THREAD_PRIORITY_ERROR_RETURN 0x7FFFFFFF

typedef DWORD(WINAPI* PTHREAD_START_ROUTINE)(LPVOID parameter);
typedef PTHREAD_START_ROUTINE LPTHREAD_START_ROUTINE;

HANDLE CreateThread(LPSECURITY_ATTRIBUTES sa, SIZE_T stackSize, LPTHREAD_START_ROUTINE start, LPVOID parameter,
                    DWORD flags, LPDWORD threadId);
// The C runtime's form; returns the handle as an integer (0 on failure, errno set).
uintptr_t _beginthreadex(void* security, unsigned stackSize, unsigned(__stdcall* start)(void*), void* arg,
                         unsigned flags, unsigned* threadId);
[[noreturn]] void _endthreadex(unsigned exitCode);
[[noreturn]] void ExitThread(DWORD exitCode);
BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode);
BOOL TerminateThread(HANDLE thread, DWORD exitCode);
// Return the previous suspend count, or (DWORD)-1 with the last error set.
DWORD ResumeThread(HANDLE thread);
DWORD SuspendThread(HANDLE thread);
BOOL SetThreadPriority(HANDLE thread, int priority);
int GetThreadPriority(HANDLE thread);
DWORD GetCurrentThreadId();
DWORD GetThreadId(HANDLE thread);
HANDLE GetCurrentThread();   // pseudo-handle (HANDLE)-2
HANDLE GetCurrentProcess();  // pseudo-handle (HANDLE)-1
DWORD GetCurrentProcessId();
BOOL SwitchToThread();
