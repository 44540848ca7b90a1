#include "platform/base/io.h"

#include <map>
#include <mutex>

#include "platform/base/text.h"

namespace plat {
namespace {
struct OpenerTable {
    std::mutex lock;
    std::map<std::wstring, DeviceOpener> openers;
};
OpenerTable& Openers() {
    static OpenerTable* table = new OpenerTable;
    return *table;
}
}  // namespace

void RegisterDeviceOpener(const std::wstring& prefix, DeviceOpener opener) {
    auto& t = Openers();
    std::lock_guard<std::mutex> guard(t.lock);
    t.openers[prefix] = opener;
}

DeviceOpener FindDeviceOpener(const std::wstring& path) {
    auto& t = Openers();
    std::lock_guard<std::mutex> guard(t.lock);
    DeviceOpener best = nullptr;
    size_t bestLength = 0;
    for (const auto& [prefix, opener] : t.openers) {
        if (prefix.size() <= path.size() && prefix.size() > bestLength &&
            CompareNoCaseAscii(std::wstring_view(path).substr(0, prefix.size()), prefix) == 0) {
            best = opener;
            bestLength = prefix.size();
        }
    }
    return best;
}

}  // namespace plat
