// A drive context as an operation left it, for comparing two calls made on contexts of their
// own: its bytes with each pointer it holds read as set or not.
#pragma once

#include <cstring>
#include <type_traits>
#include <vector>

#include "drivers/core/sff_context.h"

namespace drvtest {

inline std::vector<BYTE> ContextState(const DrvSffContext& ctx) {
    DrvSffContext copy;
    std::memcpy(&copy, &ctx, sizeof copy);
    auto mark = [](auto& pointer) {
        pointer = pointer ? reinterpret_cast<std::remove_reference_t<decltype(pointer)>>(1) : nullptr;
    };
    mark(copy.command.senseData);
    mark(copy.command.data);
    mark(copy.command.transport);
    mark(copy.writeDescription.cdTextPacks);
    mark(copy.writeDescription.cueSheetCopy);
    mark(copy.trackTable);
    mark(copy.workBuffer);
    mark(copy.messageModule);
    mark(copy.adviceModule);
    mark(copy.adapterModule);
    mark(copy.rawWriter);
    mark(copy.loopCallback);
    copy.loopUser = copy.loopUser ? 1 : 0;
    const BYTE* p = reinterpret_cast<const BYTE*>(&copy);
    return std::vector<BYTE>(p, p + sizeof copy);
}

}  // namespace drvtest
