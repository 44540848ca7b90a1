// The device service's shared-memory request handling and its rules: the input is a
// client's request section (header, CDB block, CDB, sense and data areas) served by the
// service module as a shared-memory session is, and the same bytes taken as a command record,
// a CDB and a client's identity by the policy checks. Requests that open a real drive,
// enable the virtual device or end the session are turned into unknown operations, so that
// no device is touched and the session stays the target's own.
#include <cstring>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/kernel/shm.h"
#include "platform/kernel/sync.h"
#include "service/devservice/kethservicemodule.h"
#include "service/devservice/policy.h"
#include "service/devservice/shmprotocol.h"
#include "service/protocol.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::Root();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace devsvc;
    std::vector<BYTE> bytes(data, data + size);
    if (bytes.size() >= 4) {
        const DWORD op = shm::Get32(bytes.data());
        if (op == shm::kOpDisconnect || op == shm::kOpOpenDrive || op == shm::kOpEnableVirtualDrive)
            shm::Put32(bytes.data(), 0x7F);
    }
    const DWORD index = 0x7E57;
    HANDLE section = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                        static_cast<DWORD>(std::max<size_t>(bytes.size(), 1)),
                                        shm::SectionName(index).c_str());
    if (section) {
        if (!bytes.empty()) plat::WriteFileMapping(section, 0, bytes.data(), bytes.size());
        CKethServiceModule& module = CKethServiceModule::Instance();
        {
            CShmSession session(&module, index, CreateEventW(nullptr, FALSE, FALSE, nullptr),
                                CreateEventW(nullptr, FALSE, FALSE, nullptr));
            module.OnShmRequest(&session);
            // The session's copy of the section is closed once the request is served.
            if (session.section) __builtin_trap();
        }
        CloseHandle(section);
    }

    // The rules on their own.
    ServiceCdbRecord record;
    if (DecodeCdbRecord(data, size, &record)) {
        for (DWORD maxTransfer : {0u, 65536u}) CheckCommandRecord(record, maxTransfer);
    }
    {
        // Root may send whatever a member may send.
        const DWORD cdbLength = static_cast<DWORD>(std::min<size_t>(size, kMaxCdbLength));
        for (bool sendsData : {false, true}) {
            const bool member = CommandAllowed(data, cdbLength, false, sendsData);
            if (member && !CommandAllowed(data, cdbLength, true, sendsData)) __builtin_trap();
        }
    }
    ClientIdentity client;
    PeerPolicy policy;
    if (size >= 12) {
        std::memcpy(&client.uid, data, 4);
        std::memcpy(&client.gid, data + 4, 4);
        std::memcpy(&policy.group, data + 8, 4);
        policy.hasGroup = data[0] & 1;
        for (size_t i = 12; i + 4 <= size && client.groups.size() < 64; i += 4) {
            gid_t g;
            std::memcpy(&g, data + i, 4);
            client.groups.push_back(g);
        }
    }
    PeerAllowed(client, policy);
    IsAdministrator(client);
    return 0;
}
