// What the drivereply target and the program that writes its seeds share: the drivers (the
// MMC core linked here, each MMC build's plug-in and each legacy writer plug-in) with the drive
// models each is given, a drive on a scripted device whose commands a function answers, the
// queries each kind of driver runs, and the form in which the input holds the drive's answers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "drivers/core/sff_context.h"
#include "drivers/mmc/transport/sff_device_transport.h"
#include "platform/kernel/module.h"
#include "testing/scripted/scripted_device.h"

namespace drivereply {

// The drive's answers, one command after the other, each opened by a control byte:
//   00-3F  data in: as many bytes as the command asks for, from the input
//   40-7F  data in: ((control & 3F) << 8 | next byte) bytes from the input, the rest zero
//   80-DF  data in: control - 80 bytes from the input (a drive answering less), the rest zero
//   E0-EF  the command fails at the adapter
//   F0-FF  CHECK CONDITION with sense key (control & 0F), the ASC and ASCQ of the next bytes
// A command without data in takes its control byte alone; past the input's end every byte is 0.
class Replies {
public:
    Replies(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    void Answer(const plat::scsi::Request& request, plat::scsi::Result& result);

private:
    uint8_t Next() { return pos_ < size_ ? data_[pos_++] : 0; }
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};
// Appends one command's answer in that form (data in trimmed of its zero tail, and of what
// lies beyond `mostData` bytes).
void AppendReply(std::vector<uint8_t>& input, const plat::scsi::Request& request, const plat::scsi::Result& result,
                 size_t mostData);

// Commands a drive answers before every further one fails at the adapter.
inline constexpr unsigned kCommandBound = 4000;

struct Model {
    const char* vendor;
    const char* product;
};

enum class Kind { MmcCore, MmcPlugin, MmccdrPlugin, LegacyPlugin };

struct Driver {
    Kind kind;
    const char* file;  // the plug-in; none for the core linked here
    std::vector<Model> models;
    // The session record (ordinal 33) is asked for by session number (the Y1 set).
    bool sessionByNumber = false;
    HMODULE module = nullptr;
};

// Every driver; the input's first byte picks one (its value modulo their count) and the model
// (the quotient, modulo the driver's model count).
std::vector<Driver>& Drivers();
// Loads the plug-ins from `folder` once and keeps them; false when one cannot be loaded.
bool LoadDrivers(const char* folder);
// The legacy writers and mmccdr's SCSI writers sit on a SCSI bus, the other drives on ATAPI.
bool OnScsiBus(Kind kind);

// A drive of the model on a scripted device whose first kCommandBound commands `answer`
// answers, and a context on it prepared as the recording library prepares one.
struct Drive {
    Drive(scripted::Step::Answerer answer, const Model& model, bool scsiBus);
    DrvSffContext* get() { return ctx.get(); }
    std::shared_ptr<scripted::ScriptedDevice> device;
    std::unique_ptr<SffDeviceTransport> transport;
    std::unique_ptr<DrvSffContext> ctx;
    std::vector<BYTE> work;
};

// Starts the driver on the drive and asks it everything it reads from a drive.
void RunQueries(const Driver& driver, DrvSffContext* ctx);

}  // namespace drivereply
