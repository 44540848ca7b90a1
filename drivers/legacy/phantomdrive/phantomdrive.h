// phantomdrive's exports and its name matching, for the callers that bind them by ordinal
// or by name (the recording library's merge, the MMC drivers' alias look-up).
#pragma once

// Whether the table pair (first) matches the other pair: vendor prefix without regard to
// ASCII case, product prefix exactly. 1 or 0.
int FakeMatchName(const char* tableVendor, const char* vendor, const char* tableProduct, const char* product);
// 1 + the index of the first of `count` 364-byte model records that the row's real model
// matches, or 0.
int FakeFindLoadedModel(int row, const unsigned char* loaded, unsigned count);

int WEP(int);
int FakeGetCount();
int FakeGetDrive(int row, unsigned char* out, const unsigned char* loaded, unsigned count);
int FakeGetName(const char* vendor, const char* product, char* outVendor, char* outProduct);

// Signatures as bound through GetProcAddress.
typedef int (*FakeGetCountProc)();
typedef int (*FakeGetDriveProc)(int, unsigned char*, const unsigned char*, unsigned);
typedef int (*FakeGetNameProc)(const char*, const char*, char*, char*);
