// Older SCSI CD-R writer identities; see legacy_models.h.
#include "testing/recorder/legacy_models.h"

namespace emurec {

DriveProfile LegacyWriterProfile(const std::string& product) {
    DriveProfile p;
    p.vendor = "YAMAHA";
    p.product = product;
    p.revision = "1.0d";
    p.bus = plat::scsi::BusType::Scsi;
    p.reads = {MediumKind::CdRom, MediumKind::CdR};
    p.writes = {MediumKind::CdR};
    p.bufferKb = 512;
    p.cdReadX = 6;
    p.cdWriteX = {1, 2, 4};
    p.vendorCdda = true;  // READ CD-DA (D8h)
    if (product == "CRW4260") {
        p.reads.push_back(MediumKind::CdRw);
        p.writes.push_back(MediumKind::CdRw);
        p.bufferKb = 2048;
    } else if (product == "CDR200") {
        p.cdReadX = 4;
        p.cdWriteX = {1, 2};
    } else if (product == "MP6200S" || product == "MP6201S") {
        // The Ricoh CD-R/RW writers keep the 52-byte write parameters page.
        p.vendor = "RICOH";
        p.reads.push_back(MediumKind::CdRw);
        p.writes.push_back(MediumKind::CdRw);
        p.bufferKb = 1024;
    }
    return p;
}

std::unique_ptr<Drive> MakeLegacyWriter(const std::string& product) {
    auto drive = std::make_unique<Drive>(LegacyWriterProfile(product));
    if (product != "MP6200S" && product != "MP6201S") {
        std::vector<uint8_t> page(56, 0);
        page[0] = 0x05;
        page[2] = 0x01;  // track at once
        page[3] = 0x04;  // data track
        page[4] = 0x08;  // Mode 1, 2048 bytes
        page[15] = 150;  // audio pause
        drive->SetModePage(0x05, page);
    }
    // SEND DIAGNOSTIC: the self test passes.
    drive->SetVendorHandler(0x1D, [](Drive&, const plat::scsi::Request&, plat::scsi::Result&) { return true; });
    return drive;
}

}  // namespace emurec
