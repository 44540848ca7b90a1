// Whether every row of a build's DVD parameter tables is reached by its own product: a drive
// whose INQUIRY product is the row's product is identified through the build's model table
// and then looks up its DVD row.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "drivers/mmc/core/sff_dvdwrite.h"
#include "drivers/mmc/tests/test_support.h"

namespace mmctest {

// A drive identified by `product` through the build's model table (no command is sent).
inline std::unique_ptr<DrvSffContext> IdentifiedDrive(const char* product) {
    auto ctx = NewContext(nullptr);
    SetIdentity(ctx.get(), "VENDOR", product);
    SffIdentifyDrive(ctx.get());
    return ctx;
}

// Checks every row of `table`: its product gives its type and reaches the row itself. A row
// named in `shadowed` stands behind an earlier row of the same table whose product begins its
// own (the table's order, or the same product twice); it reaches that earlier row. Returns the
// rows reached themselves.
inline size_t ExpectRowsReachedByTheirProducts(const SffDvdTable& table, const std::set<std::string>& shadowed) {
    size_t reached = 0;
    for (size_t i = 0; i < table.count; ++i) {
        const SffDvdParamRow& row = table.rows[i];
        SCOPED_TRACE(std::string("\"") + row.product + "\" type " + std::to_string(row.driveType));
        auto ctx = IdentifiedDrive(row.product);
        EXPECT_EQ(ctx->driveType, row.driveType);
        const SffDvdParamRow* found = SffFindDvdParamRow(ctx.get());
        if (found == &row) {
            ++reached;
            continue;
        }
        if (!found) {
            ADD_FAILURE() << "no row";
            continue;
        }
        EXPECT_EQ(shadowed.count(row.product), 1u) << "reaches \"" << found->product << "\"";
        EXPECT_TRUE(found >= table.rows && found < &row) << "an earlier row of the table";
        EXPECT_EQ(std::strncmp(found->product, row.product, std::strlen(found->product)), 0);
        EXPECT_EQ(found->driveType, row.driveType);
    }
    return reached;
}

}  // namespace mmctest
