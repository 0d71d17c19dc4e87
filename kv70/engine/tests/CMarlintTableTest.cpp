/*
 * Checks that a table takes its element width from the type appended, grows by appending, and
 * copies its storage instead of sharing it.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "kv70/engine/CMarlintTable.h"

using Zh::VARN96::DSP::CMarlintTable;

TEST(CMarlintTable, setsItsWidthEvenWhenNothingIsAppended) {
    CMarlintTable table(5);
    EXPECT_EQ(table.elementWidth(), -1);
    // The width goes from -1 (unset) to 0 for 32-bit words even though a null source adds nothing;
    // 64-bit words give 1.
    table.append(static_cast<const std::int32_t*>(nullptr), 4);
    EXPECT_EQ(table.elementWidth(), 0);
    EXPECT_EQ(table.size(), 0);
    const std::int32_t words[] = {1, 2};
    table.append(words, 0);
    EXPECT_EQ(table.size(), 0);
    table.append(words, 2);
    table.append(words, 2);
    EXPECT_EQ(table.size(), 4);
    EXPECT_EQ(*static_cast<std::int32_t*>(table.element(3)), 2);
}

TEST(CMarlintTable, signExtendsIntoItsWideWords) {
    CMarlintTable table;
    const std::int64_t words[] = {0, 0};
    table.append(words, 2);
    // Zero extension of the 32-bit pattern would read back as 4294967293.
    table.setElement(1, -3);
    EXPECT_EQ(table.elementWidth(), 1);
    EXPECT_EQ(*static_cast<std::int64_t*>(table.element(1)), -3);
}

TEST(CMarlintTable, copiesDeeply) {
    CMarlintTable table(9);
    const std::int32_t words[] = {10, 20, 30};
    table.append(words, 3);
    CMarlintTable copy(table);
    CMarlintTable assigned;
    assigned.assign(table);
    // Changing the source after both copies shows that neither shares its storage.
    table.setElement(0, 99);
    for (const CMarlintTable* c : {&copy, &assigned}) {
        EXPECT_EQ(c->tableKind(), 9);
        EXPECT_EQ(c->size(), 3);
        EXPECT_EQ(c->words()[0], 10);
        EXPECT_NE(c->words(), table.words());
    }
}
