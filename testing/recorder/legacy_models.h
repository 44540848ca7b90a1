// Identities of older SCSI CD-R writers that answer the MMC writing commands but keep a
// 56-byte write parameters page (MODE SENSE(6) with a block descriptor gives a 68-byte list)
// and take SEND DIAGNOSTIC: the YAMAHA CDR400, CRW4260 (CD-RW) and CDR200; and the RICOH
// MP6200S and MP6201S (CD-RW), which keep the 52-byte page.
#pragma once

#include <memory>
#include <string>

#include "testing/recorder/recorder.h"

namespace emurec {

// The profile of a known older writer by its product ("CDR400", "CRW4260", "CDR200",
// "MP6200S", "MP6201S");
// an unknown product gives a CD-R writer of that name.
DriveProfile LegacyWriterProfile(const std::string& product);
// A drive with that profile, its 56-byte page 05h and SEND DIAGNOSTIC answered as passed.
std::unique_ptr<Drive> MakeLegacyWriter(const std::string& product);

}  // namespace emurec
