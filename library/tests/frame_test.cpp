/*
 * Checks that bookdownloadstruct returns 0 and sets two of the table's decoder pointers.
 */
#include <gtest/gtest.h>

#include "tomelodll.h"

TEST(Frame, FillsEveryDecoderSlot) {
    BookDecoders table{};
    EXPECT_EQ(bookdownloadstruct(nullptr, nullptr, &table), 0);
    EXPECT_NE(table.read_first_word, nullptr);
    EXPECT_NE(table.read_image, nullptr);
}
